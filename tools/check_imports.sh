#!/bin/bash
# Checks that a Windows program imports only system DLLs that Windows XP has,
# and none of the functions that arrived after Windows XP; with a byte limit,
# also that the program is no larger than that.
# usage: check_imports.sh <program.exe> [most bytes]
set -euo pipefail
exe=$1
max_bytes=${2:-}
# The program may run as administrator from a folder an ordinary user can
# write to: it imports only known DLLs, which Windows always takes from the
# system folder. msvcrt is listed as one on current Windows; on XP it is not
# listed but is a dependency of listed ones, which the system loads with them.
# GDI+ and the common controls are not known DLLs on XP (comctl32 nowhere):
# the program loads them at run time by full path.
allowed_dlls="advapi32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll shell32.dll user32.dll"
# Functions of these DLLs that Windows XP lacks and that compilers' run-time
# libraries or careless code tend to pull in.
post_xp="GetTickCount64 InitializeCriticalSectionEx InitOnceExecuteOnce InitOnceBeginInitialize
CreateEventExW CreateMutexExW CreateSemaphoreExW GetFileInformationByHandleEx SetFileInformationByHandle
SetThreadStackGuarantee FlsAlloc FlsFree FlsGetValue FlsSetValue InitializeSRWLock AcquireSRWLockExclusive
AcquireSRWLockShared ReleaseSRWLockExclusive ReleaseSRWLockShared TryAcquireSRWLockExclusive
InitializeConditionVariable SleepConditionVariableCS SleepConditionVariableSRW WakeConditionVariable
WakeAllConditionVariable CreateSymbolicLinkW CreateSymbolicLinkA GetFinalPathNameByHandleW
QueryFullProcessImageNameW QueryFullProcessImageNameA CompareStringEx CompareStringOrdinal LCIDToLocaleName
LocaleNameToLCID GetUserDefaultLocaleName GetSystemDefaultLocaleName RegDeleteKeyExW RegDeleteTreeW RegGetValueW
RegSetKeyValueW SetThreadUILanguage GetThreadUILanguage GetThreadPreferredUILanguages GetThreadId GetProcessIdOfThread
GetErrorMode CancelIoEx GetCurrentProcessorNumber GetSystemTimePreciseAsFileTime IsWow64Process SHGetKnownFolderPath
SHCreateItemFromParsingName TaskDialog TaskDialogIndirect ChangeWindowMessageFilter SetProcessDPIAware
IsProcessDPIAware InitializeProcThreadAttributeList GetLocaleInfoEx GetDateFormatEx GetTimeFormatEx
WerRegisterRuntimeExceptionModule AddDllDirectory SetDefaultDllDirectories CreateBoundaryDescriptorW
CreateBoundaryDescriptorA AddSIDToBoundaryDescriptor DeleteBoundaryDescriptor CreatePrivateNamespaceW
CreatePrivateNamespaceA OpenPrivateNamespaceW OpenPrivateNamespaceA ClosePrivateNamespace"
status=0
# The file's own import table and header, read with pefile (Debian's module,
# for /usr/bin/python3), not from a tool's printed layout, which changes
# between binutils versions: one "<dll> <function>" line per import by name
# ("<dll> #<n>" by ordinal), then "header <field> <value>" lines.
pe_facts=$(/usr/bin/python3 - "$exe" <<'PY'
import sys
import pefile
pe = pefile.PE(sys.argv[1], fast_load=True)
pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
    dll = entry.dll.decode("ascii", "replace").lower()
    for imp in entry.imports:
        print(dll, imp.name.decode("ascii", "replace") if imp.name else "#%d" % imp.ordinal)
opt = pe.OPTIONAL_HEADER
print("header magic %#x" % opt.Magic)
print("header machine %#x" % pe.FILE_HEADER.Machine)
print("header subsystem %d" % opt.Subsystem)
print("header subsystem-version %d.%d" % (opt.MajorSubsystemVersion, opt.MinorSubsystemVersion))
PY
) || { echo "check_imports: pefile could not read $exe" >&2; exit 1; }
imports=$(grep -v '^header ' <<< "$pe_facts" || true)
header() { awk -v f="$1" '$1 == "header" && $2 == f { print $3 }' <<< "$pe_facts"; }
if [ -z "$imports" ]; then echo "check_imports: no imports read from $exe" >&2; exit 1; fi
for dll in $(echo "$imports" | awk '{print $1}' | sort -u); do
  case " $allowed_dlls " in *" $dll "*) ;; *) echo "not a Windows XP system DLL: $dll"; status=1 ;; esac
done
for fn in $post_xp; do
  if grep -qx "$fn" <<< "$(awk '{print $2}' <<< "$imports")"; then
    echo "imports $fn, which Windows XP lacks"; status=1
  fi
done
[ "$(header subsystem-version)" = "5.1" ] || { echo "subsystem version is $(header subsystem-version), not 5.1"; status=1; }
[ "$(header subsystem)" = "2" ] || { echo "not a GUI program (subsystem $(header subsystem))"; status=1; }
# PE32 (not PE32+), for the i386.
[ "$(header magic)" = "0x10b" ] && [ "$(header machine)" = "0x14c" ] || { echo "not a PE32 program"; status=1; }
size=$(stat -c %s "$exe")
if [ -n "$max_bytes" ] && [ "$size" -gt "$max_bytes" ]; then
  echo "$(basename "$exe") is $size bytes, more than the $max_bytes allowed"; status=1
fi
if [ $status = 0 ]; then
  echo "check_imports: $(echo "$imports" | wc -l) imports from $(echo "$imports" | awk '{print $1}' | sort -u | tr '\n' ' ')- all present on Windows XP; $size bytes${max_bytes:+ (at most $max_bytes)}"
fi
exit $status
