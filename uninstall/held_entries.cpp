#include "uninstall/held_entries.h"

#include <cstring>

#include "base/path_rules.h"
#include "base/text_rules.h"
#include "log/native_files.h"
#include "uninstall/listing_rules.h"

static void Report(DWORD* error, DWORD value) {
    if (error) *error = value;
}

HANDLE OpenEntry(HANDLE parent, const wchar_t* name, DWORD access, DWORD share, DWORD* error) {
    // Another program's opportunistic lock on the entry would hold the open
    // until that program lets go; with FILE_COMPLETE_IF_OPLOCKED the open
    // completes at once (STATUS_OPLOCK_BREAK_IN_PROGRESS, a success).
    return OpenInFolder(parent, name, TextLength(name), access, share, kNativeOpen,
                        kNativeSynchronousIo | kNativeCompleteIfOplocked | kNativeBackupIntent |
                            kNativeOpenReparsePoint,
                        error);
}

static bool SetInformation(HANDLE handle, void* data, ULONG size, int infoClass, DWORD* error) {
    const NativeFileCalls* n = NativeFiles();
    if (!n->setInformation) {
        Report(error, ERROR_INVALID_FUNCTION);
        return false;
    }
    IoStatus io = {};
    LONG status = n->setInformation(handle, &io, data, size, infoClass);
    if (status < 0) {
        Report(error, NativeError(status));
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
    const NativeFileCalls* n = NativeFiles();
    if (!listing->buffer || listing->error) return false;
    if (!n->queryDirectory) {
        listing->error = ERROR_INVALID_FUNCTION;
        return false;
    }
    IoStatus io = {};
    LONG status = n->queryDirectory(listing->folder, NULL, NULL, NULL, &io, listing->buffer, kListingBytes,
                                    kFileIdBothDirectoryInformation, FALSE, NULL, listing->first ? TRUE : FALSE);
    listing->first = false;
    static const LONG kNoMoreFiles = (LONG)0x80000006;
    if (status == kNoMoreFiles) return false;
    if (status < 0 || io.information == 0) {
        if (status < 0) listing->error = NativeError(status);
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
