#!/bin/bash
# The release's signing round trip: a throwaway code-signing certificate,
# tools/sign.sh on a copy of the built cleanup.exe, osslsigncode's check of
# the signature (SHA-256, the file's digest as signed), and one end-to-end
# run of the signed program (the Windows XP case: a whole uninstall).
# usage: check_signing.sh <build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/cleanup-sign.XXXXXX)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tavrin test signing/O=Tavrin" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
signed=$work/cleanup.exe
bash "$here/sign.sh" -o "$signed" "$build/bin/cleanup.exe" "$work/cert.pem" "$work/key.pem"

status=0
fail() { echo "FAIL: $*"; status=1; }
verify=$(osslsigncode verify -in "$signed" -CAfile "$work/cert.pem" 2>&1) || true
grep -q "^Signature verification: ok" <<< "$verify" || fail "the signature does not verify"
grep -qi "Message digest algorithm *: SHA256" <<< "$verify" || fail "the digest is not SHA-256"
current=$(grep -i "Current message digest" <<< "$verify" | awk '{print $NF}')
calculated=$(grep -i "Calculated message digest" <<< "$verify" | awk '{print $NF}')
[ -n "$current" ] && [ "$current" = "$calculated" ] || fail "the file's digest is not the signed one"
grep -q "CN=Tavrin test signing" <<< "$verify" || fail "the signer is not the given certificate"
# A changed byte breaks the signature.
cp "$signed" "$work/changed.exe"
printf 'X' | dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc status=none
if osslsigncode verify -in "$work/changed.exe" -CAfile "$work/cert.pem" 2>&1 |
   grep -q "^Signature verification: ok"; then
  fail "a changed file still verifies"
fi
[ $status = 0 ] || { echo "$verify"; exit 1; }
echo "check_signing: signed $(stat -c %s "$build/bin/cleanup.exe") -> $(stat -c %s "$signed") bytes, verified"

/usr/bin/python3 "$here/../tests/e2e/window.py" "$build" winxp --exe "$signed" signed
