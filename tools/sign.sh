#!/bin/bash
# Signs a built cleanup.exe (Authenticode, SHA-256) with a code-signing
# certificate and its private key, and prints the signed file's SHA-256.
#
# usage: sign.sh [-t <time-stamp URL>] [-o <signed.exe>] [-p <key password file>]
#                <cleanup.exe> <certificate.pem> <key.pem>
#
# The certificate file may hold the chain after the certificate itself (PEM
# or DER); the key is PEM or DER. Without -o the file is signed in place.
# With -t an RFC 3161 time-stamp server counter-signs, so that the signature
# stays valid after the certificate expires. The signature's description is
# "Orvanta Uninstaller", which the elevation prompt shows as the program's name.
set -euo pipefail
usage() { sed -n '5,6p' "$0" | sed 's/^# //' >&2; exit 2; }
timestamp="" out="" pass=""
while getopts "t:o:p:" opt; do
  case $opt in
    t) timestamp=$OPTARG ;;
    o) out=$OPTARG ;;
    p) pass=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# = 3 ] || usage
exe=$1 cert=$2 key=$3
out=${out:-$exe}
command -v osslsigncode >/dev/null || { echo "sign.sh: osslsigncode missing (tools/setup.sh installs it)" >&2; exit 1; }
for f in "$exe" "$cert" "$key"; do [ -f "$f" ] || { echo "sign.sh: no file $f" >&2; exit 1; }; done

args=(sign -h sha256 -certs "$cert" -key "$key" -n "Orvanta Uninstaller")
[ -n "$pass" ] && args+=(-readpass "$pass")
[ -n "$timestamp" ] && args+=(-ts "$timestamp")
tmp=$(mktemp "$(dirname "$out")/.sign.XXXXXX")
trap 'rm -f "$tmp"' EXIT
# osslsigncode refuses an existing output file: it writes a fresh one.
rm -f "$tmp"
osslsigncode "${args[@]}" -in "$exe" -out "$tmp" >/dev/null
mv "$tmp" "$out"
trap - EXIT
sha256sum "$out"
