// Files reached relative to a folder the caller holds open, through ntdll:
// NtCreateFile with the folder's handle as root directory and
// NtQueryDirectoryFile, there since Windows NT and looked up at run time,
// as a program imports none of them on Windows XP. A path is read again at
// every step, and a folder on it that became a link meanwhile would take
// the step elsewhere; a held folder's handle keeps naming the folder that
// was checked. Here, in the bottom layer, so that the log reaches its file
// so too (uninstall/held_entries.h builds on it).
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

// The native structures, as ntdll takes them (32-bit and 64-bit alike).
struct NativeString {
    USHORT length;  // in bytes
    USHORT capacity;
    const wchar_t* text;
};

struct NativeObject {
    ULONG size;
    HANDLE root;
    NativeString* name;
    ULONG attributes;
    void* security;
    void* quality;
};

struct IoStatus {
    ULONG_PTR status;
    ULONG_PTR information;
};

typedef LONG(WINAPI* CreateFileFn)(HANDLE*, DWORD, NativeObject*, IoStatus*, LARGE_INTEGER*, ULONG, ULONG, ULONG,
                                   ULONG, void*, ULONG);
typedef LONG(WINAPI* QueryDirectoryFn)(HANDLE, HANDLE, void*, void*, IoStatus*, void*, ULONG, int, BOOLEAN,
                                       NativeString*, BOOLEAN);
typedef LONG(WINAPI* SetInformationFn)(HANDLE, IoStatus*, void*, ULONG, int);
typedef ULONG(WINAPI* StatusToErrorFn)(LONG);

struct NativeFileCalls {
    CreateFileFn createFile;
    QueryDirectoryFn queryDirectory;
    SetInformationFn setInformation;
    StatusToErrorFn statusToError;
};

// Looked up once; every entry is NULL where ntdll lacks it.
const NativeFileCalls* NativeFiles();
// The Win32 error of a failed call's status (ERROR_GEN_FAILURE when unknown).
DWORD NativeError(LONG status);

// NtCreateFile's dispositions and options used here.
const ULONG kNativeOpen = 1;    // FILE_OPEN
const ULONG kNativeCreate = 2;  // FILE_CREATE: only what was not there
const ULONG kNativeOpenIf = 3;  // FILE_OPEN_IF
const ULONG kNativeDirectory = 0x1;
const ULONG kNativeSynchronousIo = 0x20;
const ULONG kNativeNotDirectory = 0x40;
const ULONG kNativeCompleteIfOplocked = 0x100;
const ULONG kNativeDeleteOnClose = 0x1000;
const ULONG kNativeBackupIntent = 0x4000;
const ULONG kNativeOpenReparsePoint = 0x200000;  // the entry itself, never what a link leads to

// Opens or creates (disposition) the entry name, chars characters, of the
// held folder, for access (SYNCHRONIZE is added) with the given sharing
// and options. NULL on failure, *error (optional) then gives the Win32 error.
HANDLE OpenInFolder(HANDLE folder, const wchar_t* name, size_t chars, DWORD access, DWORD share, ULONG disposition,
                    ULONG options, DWORD* error);

// What the listing of the held folder (opened with FILE_LIST_DIRECTORY,
// synchronous) shows of the entry name: its attributes and file id (0 when
// the file system gives none). kNameNotListed when it has no such entry,
// kNameListingFailed (with *error) when it can't be read. The listing is asked
// for that one name: it is read once per handle, the first time.
enum ListedName { kNameListed, kNameNotListed, kNameListingFailed };
ListedName ListName(HANDLE folder, const wchar_t* name, size_t chars, DWORD* attributes, uint64_t* fileId,
                    DWORD* error);
