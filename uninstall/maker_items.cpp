#include "uninstall/maker_items.h"

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/path_rules.h"
#include "base/text_rules.h"
#include "log/log.h"
#include "uninstall/file_ops.h"
#include "uninstall/folder_guard.h"
#include "uninstall/maker_rules.h"
#include "uninstall/registry_ops.h"

static const wchar_t kMakerKey[] = L"Software\\Tavrin";
static const int kAppDataChars = 256;
static const size_t kFolderChars = 260;
static const int kLogPathBytes = 2 * 261;

// What a folder holds, as far as the decisions here need it.
struct FolderContents {
    bool isFolder;  // exists, is a folder and no link
    int entries;    // counted up to 2
    WIN32_FIND_DATAW first;
};

static FolderContents Examine(const wchar_t* path) {
    FolderContents c = {};
    DWORD a = GetFileAttributesW(path);
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
        return c;
    wchar_t pattern[kFolderChars + 2];
    if (!CopyText(pattern, kFolderChars + 2, path) || !AppendText(pattern, kFolderChars + 2, L"\\*")) return c;
    WIN32_FIND_DATAW found;
    ScopedFind listing(FindFirstFileW(pattern, &found));
    if (!listing.IsSet()) return c;
    c.isFolder = true;
    do {
        if (IsDotEntry(found.cFileName)) continue;
        if (c.entries == 0) c.first = found;
        c.entries++;
    } while (c.entries < 2 && FindNextFileW(listing.Get(), &found));
    return c;
}

bool FolderHoldsOnly(const wchar_t* path, const wchar_t* name) {
    FolderContents c = Examine(path);
    return c.isFolder && c.entries == 1 && lstrcmpiW(c.first.cFileName, name) == 0;
}

// Removes the folder when it is empty, after the guard; the removal itself
// refuses a folder that has gained an entry meanwhile, or has been replaced
// by a link.
static void RemoveIfEmpty(const wchar_t* path) {
    FolderContents c = Examine(path);
    if (!c.isFolder || c.entries != 0) return;
    if (!FolderGuardAllows(path) || !RemoveEmptyFolder(path)) return;
    char narrow[kLogPathBytes] = {};
    WideToAnsi(path, narrow, kLogPathBytes);
    LogInfo(kTagSequence, kLogMakerFolderRemoved, narrow);
}

// The install directory's own name: its last component.
static const wchar_t* LastComponent(const wchar_t* path, wchar_t* buffer) {
    if (!CopyText(buffer, kFolderChars, path)) return NULL;
    size_t n = TextLength(buffer);
    if (HasTrailingBackslash(buffer)) buffer[--n] = 0;
    while (n > 0 && buffer[n - 1] != L'\\') n--;
    return buffer + n;
}

static void HandleInstallParent(const wchar_t* installDir, bool installDirAtRestart, RestartLog* log) {
    wchar_t parent[kFolderChars];
    if (!MakerParentFolder(installDir, parent, kFolderChars)) return;
    wchar_t buffer[kFolderChars];
    const wchar_t* name = LastComponent(installDir, buffer);
    if (installDirAtRestart && name && FolderHoldsOnly(parent, name)) {
        // At restart the install directory goes first; then this folder is
        // empty, unless something new has come, and the system leaves it.
        ScheduleRemovalAtRestart(parent, log);
        return;
    }
    RemoveIfEmpty(parent);
}

static void HandleAppDataFolder() {
    wchar_t appData[kAppDataChars] = {};
    DWORD n = GetEnvironmentVariableW(L"APPDATA", appData, kAppDataChars);
    if (n == 0 || n >= (DWORD)kAppDataChars) return;
    wchar_t folder[kFolderChars];
    if (!ComposeMakerAppDataFolder(appData, folder, kFolderChars)) return;
    RemoveIfEmpty(folder);
}

// Deletes root\Software\Tavrin when it has neither subkeys nor values. The
// key is opened as itself and deleted through that handle: a link is never
// empty (it holds its target) and what it leads to is never looked at.
void RemoveEmptyMakerKey(HKEY root, const char* label) {
    ScopedKey key;
    if (RegOpenKeyExW(root, kMakerKey, REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | DELETE, key.Receive()) !=
        ERROR_SUCCESS)
        return;
    if (DeleteHeldKeyIfEmpty(key.Get())) LogInfo(kTagSequence, kLogMakerKeyRemoved, label);
}

void RemoveEmptyMakerItems(const wchar_t* installDir, bool installDirAtRestart, RestartLog* log) {
    HandleInstallParent(installDir, installDirAtRestart, log);
    HandleAppDataFolder();
    RemoveEmptyMakerKey(HKEY_LOCAL_MACHINE, "HKLM\\Software\\Tavrin");
    RemoveEmptyMakerKey(HKEY_CURRENT_USER, "HKCU\\Software\\Tavrin");
}
