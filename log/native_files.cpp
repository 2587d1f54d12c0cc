#include "log/native_files.h"

#include <cstring>

const NativeFileCalls* NativeFiles() {
    static NativeFileCalls calls;
    static bool looked = false;
    if (!looked) {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (ntdll) {
            calls.createFile = (CreateFileFn)(void*)GetProcAddress(ntdll, "NtCreateFile");
            calls.queryDirectory = (QueryDirectoryFn)(void*)GetProcAddress(ntdll, "NtQueryDirectoryFile");
            calls.setInformation = (SetInformationFn)(void*)GetProcAddress(ntdll, "NtSetInformationFile");
            calls.statusToError = (StatusToErrorFn)(void*)GetProcAddress(ntdll, "RtlNtStatusToDosError");
        }
        looked = true;
    }
    return &calls;
}

DWORD NativeError(LONG status) {
    const NativeFileCalls* n = NativeFiles();
    DWORD error = n->statusToError ? n->statusToError(status) : 0;
    return error ? error : ERROR_GEN_FAILURE;
}

static const ULONG kObjCaseInsensitive = 0x40;

HANDLE OpenInFolder(HANDLE folder, const wchar_t* name, size_t chars, DWORD access, DWORD share, ULONG disposition,
                    ULONG options, DWORD* error) {
    const NativeFileCalls* n = NativeFiles();
    if (!n->createFile || chars == 0 || chars > 255) {
        if (error) *error = ERROR_INVALID_NAME;
        return NULL;
    }
    NativeString text = {(USHORT)(chars * sizeof(wchar_t)), (USHORT)(chars * sizeof(wchar_t)), name};
    NativeObject object = {sizeof(NativeObject), folder, &text, kObjCaseInsensitive, NULL, NULL};
    IoStatus io = {};
    HANDLE entry = NULL;
    LONG status = n->createFile(&entry, access | SYNCHRONIZE, &object, &io, NULL, FILE_ATTRIBUTE_NORMAL, share,
                                disposition, options, NULL, 0);
    if (status < 0) {
        if (error) *error = NativeError(status);
        return NULL;
    }
    return entry;
}

// FILE_ID_BOTH_DIR_INFORMATION: where its fields lie (FILE_BOTH_DIR_INFORMATION
// is the same up to its short name, without the file id).
static const int kFileIdBothDirectoryInformation = 37;
static const int kFileBothDirectoryInformation = 3;
static const size_t kAttributesAt = 56;
static const size_t kFileIdAt = 96;
static const size_t kNameAt = 104;  // then at most 255 characters

ListedName ListName(HANDLE folder, const wchar_t* name, size_t chars, DWORD* attributes, uint64_t* fileId,
                    DWORD* error) {
    const NativeFileCalls* n = NativeFiles();
    *error = 0;
    if (!n->queryDirectory || chars == 0 || chars > 255) {
        *error = ERROR_INVALID_FUNCTION;
        return kNameListingFailed;
    }
    // One record with a name of 255 characters, aligned as the call wants.
    ULONGLONG record[(kNameAt + 512) / 8];
    NativeString mask = {(USHORT)(chars * sizeof(wchar_t)), (USHORT)(chars * sizeof(wchar_t)), name};
    IoStatus io = {};
    LONG status = n->queryDirectory(folder, NULL, NULL, NULL, &io, record, sizeof(record),
                                    kFileIdBothDirectoryInformation, TRUE, &mask, TRUE);
    // A file system without file ids in its listings (a share of an older
    // server) gives the record without one: the same attributes, id 0.
    static const LONG kInvalidInfoClass = (LONG)0xC0000003;
    static const LONG kInvalidParameter = (LONG)0xC000000D;
    static const LONG kNotSupported = (LONG)0xC00000BB;
    bool withoutIds = status == kInvalidInfoClass || status == kInvalidParameter || status == kNotSupported;
    if (withoutIds)
        status = n->queryDirectory(folder, NULL, NULL, NULL, &io, record, sizeof(record),
                                   kFileBothDirectoryInformation, TRUE, &mask, TRUE);
    static const LONG kNoSuchFile = (LONG)0xC000000F;
    static const LONG kNoMoreFiles = (LONG)0x80000006;
    if (status == kNoSuchFile || status == kNoMoreFiles) return kNameNotListed;
    if (status < 0 || io.information < (withoutIds ? kAttributesAt + 4 : kFileIdAt + 8)) {
        *error = status < 0 ? NativeError(status) : ERROR_INVALID_DATA;
        return kNameListingFailed;
    }
    const BYTE* at = (const BYTE*)record;
    memcpy(attributes, at + kAttributesAt, sizeof(DWORD));
    *fileId = 0;
    if (!withoutIds) memcpy(fileId, at + kFileIdAt, sizeof(uint64_t));
    return kNameListed;
}
