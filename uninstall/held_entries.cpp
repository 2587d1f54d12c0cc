/*
 * Looks up four ntdll functions at run time and uses them to list, open, rename and delete the
 * entries of a folder through handles instead of paths. OpenEntry resolves a name against the
 * parent's handle, and the handle it returns then goes to the delete, attribute and rename calls,
 * which all end in SetInformation. A listing runs from StartListing through repeated NextListed
 * calls, which refill one heap buffer when its records are used up, to EndListing, which frees it.
 * Native status codes become Win32 errors on the way out.
 */
#include "uninstall/held_entries.h"

#include <cstring>

#include "base/path_rules.h"
#include "base/text_rules.h"
#include "uninstall/listing_rules.h"

// The native structures, as ntdll takes them (32-bit and 64-bit alike).
struct NativeString {
    USHORT length;  // in bytes
    USHORT capacity;
    const wchar_t* text;
};

// Field order and sizes must match what ntdll reads. With root set, name is taken relative to that
// open folder.
struct NativeObject {
    ULONG size;
    HANDLE root;
    NativeString* name;
    ULONG attributes;
    void* security;
    void* quality;
};

// status is pointer-sized, so that information lies at the offset ntdll writes to in 64-bit builds
// too.
struct IoStatus {
    ULONG_PTR status;
    ULONG_PTR information;
};

// GetProcAddress gives an untyped pointer, so nothing checks these signatures: a wrong argument or
// calling convention shows only at run time.
typedef LONG(WINAPI* CreateFileFn)(HANDLE*, DWORD, NativeObject*, IoStatus*, LARGE_INTEGER*, ULONG, ULONG, ULONG,
                                   ULONG, void*, ULONG);
typedef LONG(WINAPI* QueryDirectoryFn)(HANDLE, HANDLE, void*, void*, IoStatus*, void*, ULONG, int, BOOLEAN,
                                       NativeString*, BOOLEAN);
typedef LONG(WINAPI* SetInformationFn)(HANDLE, IoStatus*, void*, ULONG, int);
typedef ULONG(WINAPI* StatusToErrorFn)(LONG);

struct Native {
    CreateFileFn createFile;
    QueryDirectoryFn queryDirectory;
    SetInformationFn setInformation;
    StatusToErrorFn statusToError;
};

// Looked up once; every entry is NULL where ntdll lacks it.
static const Native* NativeCalls() {
    static Native calls;
    static bool looked = false;
    if (!looked) {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll) {
            calls.createFile = (CreateFileFn)(void*)GetProcAddress(ntdll, "NtCreateFile");
            calls.queryDirectory = (QueryDirectoryFn)(void*)GetProcAddress(ntdll, "NtQueryDirectoryFile");
            calls.setInformation = (SetInformationFn)(void*)GetProcAddress(ntdll, "NtSetInformationFile");
            calls.statusToError = (StatusToErrorFn)(void*)GetProcAddress(ntdll, "RtlNtStatusToDosError");
        }
        // Set even when ntdll or a function was not found, so a failed lookup is not repeated;
        // callers test the pointer they need.
        looked = true;
    }
    return &calls;
}

static DWORD ErrorOf(LONG status) {
    const Native* n = NativeCalls();
    DWORD error = n->statusToError ? n->statusToError(status) : 0;
    // A failure must not come out as error 0: Refill and NextListed's callers take 0 to mean that
    // nothing broke off.
    return error ? error : ERROR_GEN_FAILURE;
}

static void Report(DWORD* error, DWORD value) {
    if (error) *error = value;
}

static const ULONG kObjCaseInsensitive = 0x40;
static const ULONG kFileOpen = 1;
// Makes calls on the handle finish before they return, so their status is the final one; it needs
// the SYNCHRONIZE access OpenEntry adds.
static const ULONG kSynchronousIo = 0x20;
static const ULONG kCompleteIfOplocked = 0x100;
static const ULONG kBackupIntent = 0x4000;
// Opens a link itself, so that a later delete or rename acts on the link and not on its target.
static const ULONG kOpenReparsePoint = 0x200000;

HANDLE OpenEntry(HANDLE parent, const wchar_t* name, DWORD access, DWORD share, DWORD* error) {
    const Native* n = NativeCalls();
    size_t chars = TextLength(name);
    // An empty name would open the parent folder itself. The limit of 255 characters also keeps
    // the byte length, at most 510, within a USHORT.
    if (!n->createFile || chars == 0 || chars > 255) {
        Report(error, ERROR_INVALID_NAME);
        return NULL;
    }
    NativeString text = {(USHORT)(chars * sizeof(wchar_t)), (USHORT)(chars * sizeof(wchar_t)), name};
    NativeObject object = {sizeof(NativeObject), parent, &text, kObjCaseInsensitive, NULL, NULL};
    IoStatus io = {};
    HANDLE entry = NULL;
    // Another program's opportunistic lock on the entry would hold the open
    // until that program lets go; with FILE_COMPLETE_IF_OPLOCKED the open
    // completes at once (STATUS_OPLOCK_BREAK_IN_PROGRESS, a success).
    LONG status = n->createFile(&entry, access | SYNCHRONIZE, &object, &io, NULL, 0, share, kFileOpen,
                                kSynchronousIo | kCompleteIfOplocked | kBackupIntent | kOpenReparsePoint, NULL, 0);
    if (status < 0) {
        Report(error, ErrorOf(status));
        return NULL;
    }
    return entry;
}

static bool SetInformation(HANDLE handle, void* data, ULONG size, int infoClass, DWORD* error) {
    const Native* n = NativeCalls();
    if (!n->setInformation) {
        Report(error, ERROR_INVALID_FUNCTION);
        return false;
    }
    IoStatus io = {};
    LONG status = n->setInformation(handle, &io, data, size, infoClass);
    // Negative values are the warnings and errors; success and informational codes are zero or
    // above.
    if (status < 0) {
        Report(error, ErrorOf(status));
        return false;
    }
    return true;
}

static const int kFileBasicInformation = 4;
static const int kFileRenameInformation = 10;
static const int kFileDispositionInformation = 13;

bool MarkDeleted(HANDLE entry, DWORD* error) {
    BOOLEAN deleteFile = TRUE;
    return SetInformation(entry, &deleteFile, sizeof(deleteFile), kFileDispositionInformation, error);
}

// FILE_BASIC_INFORMATION: times of 0 stay as they are.
struct BasicInformation {
    LARGE_INTEGER creation, lastAccess, lastWrite, change;
    ULONG attributes;
};

bool SetEntryAttributes(HANDLE entry, DWORD attributes) {
    BasicInformation info = {};
    // As with the times, 0 leaves the attributes unchanged; clearing them all takes
    // FILE_ATTRIBUTE_NORMAL.
    info.attributes = attributes;
    return SetInformation(entry, &info, sizeof(info), kFileBasicInformation, NULL);
}

// FILE_RENAME_INFORMATION with room for a name of 255 characters.
struct RenameInformation {
    BOOLEAN replace;
    HANDLE root;
    ULONG nameBytes;
    wchar_t name[256];
};

bool RenameEntry(HANDLE entry, HANDLE parent, const wchar_t* newName, DWORD* error) {
    RenameInformation info = {};
    size_t chars = TextLength(newName);
    if (chars == 0 || chars > 255) {
        Report(error, ERROR_INVALID_NAME);
        return false;
    }
    info.replace = FALSE;
    info.root = parent;
    // The length counts bytes without a NUL: "abc" gives 6. The whole structure is passed, but
    // only this many bytes of name are used.
    info.nameBytes = (ULONG)(chars * sizeof(wchar_t));
    memcpy(info.name, newName, chars * sizeof(wchar_t));
    return SetInformation(entry, &info, sizeof(info), kFileRenameInformation, error);
}

// FILE_ID_BOTH_DIR_INFORMATION records, read by uninstall/listing_rules.h.
static const int kFileIdBothDirectoryInformation = 37;
static const ULONG kListingBytes = 16384;
// Can't be a real offset, as those stay below kListingBytes.
static const ULONG kListingDone = 0xFFFFFFFF;

void StartListing(FolderListing* listing, HANDLE folder) {
    listing->folder = folder;
    listing->buffer = (BYTE*)HeapAlloc(GetProcessHeap(), 0, kListingBytes);
    listing->filled = 0;
    // Makes the first NextListed call fill the buffer. A failed allocation is kept in error, and
    // that call then returns false.
    listing->offset = kListingDone;
    listing->first = true;
    listing->error = listing->buffer ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

void EndListing(FolderListing* listing) {
    if (listing->buffer) HeapFree(GetProcessHeap(), 0, listing->buffer);
    listing->buffer = NULL;
}

// Fills the buffer with the next records; false at the listing's end (or
// once it broke off).
static bool Refill(FolderListing* listing) {
    const Native* n = NativeCalls();
    if (!listing->buffer || listing->error) return false;
    if (!n->queryDirectory) {
        listing->error = ERROR_INVALID_FUNCTION;
        return false;
    }
    IoStatus io = {};
    LONG status = n->queryDirectory(listing->folder, NULL, NULL, NULL, &io, listing->buffer, kListingBytes,
                                    kFileIdBothDirectoryInformation, FALSE, NULL, listing->first ? TRUE : FALSE);
    // Only the first query restarts the scan, so a handle listed before begins again at the top;
    // restarting each time would return the same records forever.
    listing->first = false;
    static const LONG kNoMoreFiles = (LONG)0x80000006;
    // This code is negative too, so it is tested before the general failure check; otherwise a
    // normal end would be reported as an error.
    if (status == kNoMoreFiles) return false;
    if (status < 0 || io.information == 0) {
        if (status < 0) listing->error = ErrorOf(status);
        return false;
    }
    // Checked against the buffer by each record's reading.
    listing->filled = io.information;
    listing->offset = 0;
    return true;
}

bool NextListed(FolderListing* listing, ListedEntry* entry) {
    for (;;) {
        if (listing->offset == kListingDone && !Refill(listing)) return false;
        ListingRecord record;
        if (!ReadListingRecord(listing->buffer, kListingBytes, listing->filled, listing->offset, &record)) {
            // A record that claims more than the call returned: the listing
            // breaks off there, nothing of it is read.
            listing->offset = kListingDone;
            // The error also stops later calls, since Refill refuses once it is set.
            listing->error = ERROR_INVALID_DATA;
            return false;
        }
        // Moved on before the skips below, so that continue goes to the next record and not to the
        // same one again.
        listing->offset = record.next ? (ULONG)record.next : kListingDone;
        if (record.nameChars == 0) continue;
        memcpy(entry->name, record.name, (record.nameChars + 1) * sizeof(wchar_t));
        if (IsDotEntry(entry->name)) continue;
        entry->attributes = record.attributes;
        entry->fileId.QuadPart = record.fileId;
        return true;
    }
}

// NULL until set, so a caller must test it first; NextListed does not call it.
void (*g_entryListedHook)(const wchar_t* entry) = NULL;

// FILE_DISPOSITION_INFORMATION_EX: its flags.
static const int kFileDispositionInformationEx = 64;
static const ULONG kDispositionDelete = 0x1;
static const ULONG kDispositionIgnoreReadOnly = 0x10;

bool MarkDeletedKeepingAttributes(HANDLE entry, DWORD* error) {
    // Where the system does not know this information class, the call fails and SetInformation
    // returns false.
    ULONG flags = kDispositionDelete | kDispositionIgnoreReadOnly;
    return SetInformation(entry, &flags, sizeof(flags), kFileDispositionInformationEx, error);
}
