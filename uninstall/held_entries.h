// Work on the entries of a folder the caller holds open: each entry is
// listed, opened, renamed and deleted relative to that folder's handle,
// never by a path. A path is read again at every step, and a folder on it
// that became a link meanwhile would take the step elsewhere; a held
// folder's handle keeps naming the folder that was checked. The calls are
// ntdll's (NtCreateFile with the folder's handle as root directory,
// NtQueryDirectoryFile, NtSetInformationFile), there since Windows NT and
// looked up at run time, as a program imports none of them on Windows XP
// (log/native_files.h, which the log's own way uses too).
#pragma once
#include <windows.h>

// One entry of a listing: its name and what the listing says of it (which
// may be stale by the time the entry is opened).
struct ListedEntry {
    wchar_t name[MAX_PATH];  // at most 255 characters and the NUL
    DWORD attributes;
    LARGE_INTEGER fileId;  // 0 when the file system gives none
};

// The running listing of a held folder (opened with FILE_LIST_DIRECTORY,
// synchronous, as CreateFileW and OpenEntry open folders).
struct FolderListing {
    HANDLE folder;
    BYTE* buffer;   // from the process heap
    size_t filled;  // bytes of buffer the last call returned
    ULONG offset;   // of the next record in buffer; kListingDone when none is left
    bool first;
    DWORD error;    // why the listing ended early; 0 when it reached its end
};

void StartListing(FolderListing* listing, HANDLE folder);
// The next entry other than "." and ".."; false at the end (listing->error
// then says whether it broke off: ERROR_INVALID_DATA for a record that
// claims more than the call returned, which is never read).
bool NextListed(FolderListing* listing, ListedEntry* entry);
void EndListing(FolderListing* listing);

// Opens the entry name of the held folder parent as itself (a link is not
// followed), for access (SYNCHRONIZE is added) with the given sharing.
// NULL on failure, *error (optional) then gives the Win32 error.
HANDLE OpenEntry(HANDLE parent, const wchar_t* name, DWORD access, DWORD share, DWORD* error);

// Through the entry's own handle (opened with DELETE): marks it deleted
// (it goes when its last handle closes); false with *error (optional).
bool MarkDeleted(HANDLE entry, DWORD* error);
// Through the entry's own handle (opened with FILE_WRITE_ATTRIBUTES).
bool SetEntryAttributes(HANDLE entry, DWORD attributes);
// Renames the entry (opened with DELETE) to newName in the held folder
// parent, without replacing anything; false with *error (optional).
bool RenameEntry(HANDLE entry, HANDLE parent, const wchar_t* newName, DWORD* error);

// Marks a read-only entry deleted without clearing its read-only bit
// (FILE_DISPOSITION_IGNORE_READONLY_ATTRIBUTE, Windows 10 1809 and later);
// false where the system does not offer that.
bool MarkDeletedKeepingAttributes(HANDLE entry, DWORD* error);

// Called, when set, each time a walk (the tree deletion, the sweep of
// folder links, the restart scheduling) has listed an entry and is about to
// open it: the moment at which someone could swap the entry for another or
// for a link (the tests do). Not set by the program.
extern void (*g_entryListedHook)(const wchar_t* entry);
