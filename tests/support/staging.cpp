/*
 * Builds an installed product for the uninstall tests out of registry entries, files, shortcuts
 * and running fixture programs, together with neighbouring items that have to survive.
 * StageProduct clears earlier leftovers, resolves the paths into g_paths, then stages the
 * registry, the files and the programs in that order. The item functions look at the machine
 * afresh on each call, using g_paths and the flags, so StageProduct or AdoptStaging must have
 * filled those first. UnstageProduct ends the programs before deleting the rest, and ForgetStaging
 * drops the bookkeeping without touching the machine.
 */
#include "staging.h"

#include <shlobj.h>

#include <cstring>

#include "base/holders.h"
#include "files.h"
#include "processes.h"
#include "registry.h"
#include "ui/ui_language.h"
#include "ui/uninstall_worker.h"
#include "uninstall/install_record.h"

namespace ts {

static const wchar_t kOtherMakerKey[] = L"Software\\Tavrin\\Other";
static const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
static const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane";
static const wchar_t kOtherUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OtherProduct";
static const wchar_t kTrayTitle[] = L"Orvanta Tray";
// Holds the tray count file, the locked program and the old main program's folder, so removing
// this one tree clears them together.
static const wchar_t kScratch[] = L"C:\\scratch\\staging";
static const wchar_t kLockedFolder[] = L"C:\\scratch\\staging\\locked";
static const wchar_t kOldMainFolder[] = L"C:\\scratch\\staging\\old";
// With an empty application data path, appending "\Tavrin\Lumivane" gives a path on the root of
// the current drive, which on drive C is this folder. A deletion that goes wrong that way shows up
// as a missing canary.
static const wchar_t kRootCanary[] = L"C:\\Tavrin\\Lumivane";
static const wchar_t kOtherName[] = L"Other Product";
static const wchar_t kDefaultInstallDir[] = L"C:\\Program Files\\Orvanta";
static const wchar_t* const kProgramNames[] = {L"Orvanta.exe", L"OrvantaUdp.exe", L"Lumivane.exe",
                                               L"Wlanbox32.exe", L"Wlanbox64.exe"};

// Describes the current or latest staging. UnstageProduct leaves it filled, so the item functions
// can still be asked afterwards what remains; ForgetStaging empties it.
static StagedPaths g_paths;
// Tells UnstageProduct that g_paths names places to clean besides those of the default options.
static bool g_staged = false;
// Set when a tray window was staged or adopted; ProductChecks lists the window only then.
static bool g_tray = false;
static bool g_makerBystanders = true;
// Owned handles of the programs started through StartKept. UnstageProduct terminates the programs
// and closes the handles, while ForgetStaging just closes them.
static std::vector<HANDLE> g_processes;

// ---- names and paths ----

// On a thread of its own, as the worker does it.
static DWORD WINAPI LoadDisplayNameOnThread(LPVOID out) {
    ApplyUiLanguage();
    wchar_t name[kDisplayNameChars] = {};
    LoadDisplayName(GetModuleHandleW(NULL), name, kDisplayNameChars);
    *(std::wstring*)out = name;
    return 0;
}

// Never returns an empty name, which the shortcut paths rely on. When the thread cannot be made or
// loads nothing, the fallback picks the Chinese name only if both the system language and the
// user's interface language are PRC Chinese, and "Orvanta" otherwise.
std::wstring ProductDisplayName() {
    std::wstring name;
    ScopedHandle thread(CreateThread(NULL, 0, LoadDisplayNameOnThread, &name, 0, NULL));
    // The wait has no limit because the thread writes into this function's local string.
    if (thread.IsSet()) WaitForSingleObject(thread.Get(), INFINITE);
    if (name.empty()) {
        name = GetSystemDefaultLangID() == kLangChinesePrc && GetUserDefaultUILanguage() == kLangChinesePrc
                   ? L"\u5965\u4E07\u5854"
                   : L"Orvanta";
    }
    return name;
}

// CSIDL_FLAG_CREATE makes a missing folder, so a path returned here can be written to at once.
// Failure gives an empty string, which StageFiles and RemoveShortcuts test for.
static std::wstring SpecialFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(NULL, csidl | CSIDL_FLAG_CREATE, NULL, 0, path))) return std::wstring();
    return path;
}

// Turns the options into concrete paths without staging anything; the special folders are the
// exception, as looking them up may create them. UnstageProduct also calls this with default
// options, to find what a default staging would have used.
static StagedPaths ResolvePaths(const ProductStaging& o) {
    StagedPaths p;
    p.shortcutName = ProductDisplayName();
    p.installDir = o.installDir;
    p.appData = o.appDataRoot.empty() ? GetEnv(L"APPDATA") : o.appDataRoot;
    // Stays empty when there is no application data path; joining anyway would name a folder on
    // the drive root.
    p.appDataFolder = p.appData.empty() ? std::wstring() : p.appData + L"\\Tavrin\\Lumivane";
    p.userDesktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    p.commonDesktop = SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    p.userPrograms = SpecialFolder(CSIDL_PROGRAMS);
    p.commonPrograms = SpecialFolder(CSIDL_COMMON_PROGRAMS);
    p.trayCountFile = std::wstring(kScratch) + L"\\tray.count";
    p.oldMainFolder = o.oldMainOutside ? kOldMainFolder : o.installDir;
    p.extraPrograms = o.extraPrograms;
    p.bystanderProgram = o.bystanderProgram;
    return p;
}

// Names the neighbour folder: "C:\Apps\Orvanta\" becomes "C:\Apps\Orvanta Tools". Without the
// trimming, the result would be a folder " Tools" inside the install directory. The neighbour's
// path begins with the whole install path, so a comparison of prefixes that ignores the separator
// would take it for part of the product.
static std::wstring Sibling(const std::wstring& installDir) {
    std::wstring dir = installDir;
    while (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
    return dir + L" Tools";
}

// Drops trailing backslashes but stops at three characters, so "C:\" keeps the one that makes it a
// root.
static std::wstring Trimmed(const std::wstring& dir) {
    std::wstring d = dir;
    while (d.size() > 3 && d.back() == L'\\') d.pop_back();
    return d;
}

// ---- processes ----

bool ProgramRuns(const wchar_t* exeName) { return !ProcessIds(exeName).empty(); }

// How long an ended fixture may take to be gone (the emulator makes it slow).
static const DWORD kEndWaitMs = 15000;

// SYNCHRONIZE is asked for because the wait needs it. A process that cannot be opened is passed
// over here; UnstageProduct looks again by name afterwards and reports what still runs.
static void EndProcess(DWORD id) {
    ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process.IsSet()) return;
    TerminateProcess(process.Get(), 9);
    WaitForSingleObject(process.Get(), kEndWaitMs);
}

static const wchar_t kBystanderProgram[] = L"Tools.exe";

// Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so a bare name comes back
// whole.
static std::wstring FileNameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// Reaches programs for which g_processes has no handle, such as those an earlier test program left
// running. It goes by file name alone, so a process of that name is ended wherever its executable
// lies.
static void EndProgramsByName() {
    for (const wchar_t* name : kProgramNames) {
        for (DWORD id : ProcessIds(name)) EndProcess(id);
    }
    for (const std::wstring& extra : g_paths.extraPrograms)
        for (DWORD id : ProcessIds(FileNameOf(extra).c_str())) EndProcess(id);
    for (DWORD id : ProcessIds(kBystanderProgram)) EndProcess(id);
}

// Several windows may carry the title, so it ends one owner and searches again, for at most 20
// rounds.
static void EndTrayWindows() {
    for (int i = 0; i < 20; i++) {
        HWND tray = FindWindowW(NULL, kTrayTitle);
        if (!tray) return;
        DWORD id = 0;
        GetWindowThreadProcessId(tray, &id);
        // Ending the owner of this window would end the test program itself.
        if (id == GetCurrentProcessId()) return;
        EndProcess(id);
        Sleep(50);
    }
}

// Starts a program with the full-access handle of its creation kept for the
// unstaging, which can end it even when nobody else may.
static bool StartKept(const std::wstring& exe, const std::wstring& arguments, const std::wstring& workDir,
                      DWORD* processId) {
    // The quotes keep a path with spaces in one piece: C:\a b\x.exe with the argument /tray
    // becomes "C:\a b\x.exe" /tray.
    std::wstring commandLine = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    DWORD id = 0;
    HANDLE process = Start(commandLine, workDir.c_str(), &id);
    if (!process) return false;
    g_processes.push_back(process);
    if (processId) *processId = id;
    return true;
}

// How long a started fixture may take to show itself. Only a bound: the wait
// ends as soon as it has. Generous, as Wine may run 32-bit programs under an
// emulator, where starting one takes seconds.
static const DWORD kStartWaitMs = 60000;

// A started copy of the product_proc fixture and the event it sets once it
// has written its start-up files (into its own folder among others): a
// program seen in the process list may still be seconds away from them, and
// whoever removes or checks that folder next must not race it.
struct StartedProgram {
    HANDLE process;  // owned by g_processes
    HANDLE ready;
};

// Starts the fixture and prepares the event it reports on, without waiting, so that several
// programs can start side by side. On success the caller must pass started to WaitUntilReady,
// which closes the event.
static bool StartProductProgram(const std::wstring& exe, const std::wstring& arguments, const std::wstring& workDir,
                                StartedProgram* started) {
    DWORD id = 0;
    if (!StartKept(exe, arguments, workDir, &id)) return false;
    wchar_t name[64];
    swprintf(name, 64, L"FixtureReady.%lu", id);
    started->process = g_processes.back();
    // The name holds the process id, for example FixtureReady.1234 for process 1234. CreateEventW
    // opens the event if the program has already made it, so it does not matter which side comes
    // first. Being a manual-reset event, it stays set until someone waits on it.
    started->ready = CreateEventW(NULL, TRUE, FALSE, name);
    return started->ready != NULL;
}

// Waits for the program's start-up files and closes the event; false when
// it ended first or did not get there in time.
static bool WaitUntilReady(StartedProgram* started) {
    // The event comes first because the lowest signalled index is reported: a program that got
    // ready and then ended still counts as ready.
    HANDLE both[2] = {started->ready, started->process};
    bool ready = WaitForMultipleObjects(2, both, FALSE, kStartWaitMs) == WAIT_OBJECT_0;
    CloseHandle(started->ready);
    started->ready = NULL;
    return ready;
}

// Polls ready every 20 ms and tests it before the clock, so a condition that already holds
// succeeds even with a timeout of 0. The unsigned subtraction survives the wrap of GetTickCount:
// from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
static bool WaitFor(bool (*ready)(const void*), const void* context, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!ready(context)) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

static bool NameRuns(const void* name) { return ProgramRuns((const wchar_t*)name); }

static bool TrayShown(const void*) { return FindWindowW(NULL, kTrayTitle) != NULL; }
// Tries a fresh open for termination and takes a refusal as the sign that the program has locked
// itself. The handle StartKept holds keeps its rights, since access is checked when a handle is
// opened.
static bool OthersLockedOut(const void* id) {
    ScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, *(const DWORD*)id));
    return !process.IsSet();
}

// ---- files and keys ----

static bool WriteText(const std::wstring& path, const char* text, bool readOnly = false) {
    size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos && !MakeDirs(path.substr(0, slash))) return false;
    // A read-only file from an earlier staging would refuse to be overwritten. For a file that
    // does not exist yet the call fails without consequence.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!WriteBytes(path, text)) return false;
    return !readOnly || SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

// DeleteFileW refuses read-only files, and some staged files are read-only, so the attributes are
// cleared first.
static void RemoveFile(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

// Contains NUL bytes, so it must be passed on with its size; taken as a C string it would end
// after the first letter.
static const char kLinkBytes[] = "L\0\0\0shortcut stand-in";

// ---- items ----

enum ItemKind { kPath, kKey, kValue, kProcess, kWindow };

// One thing to look for, read by Present according to kind. A key uses root and path, and a value
// uses the value field as well. Files, processes and windows use path alone, which for a window
// holds its title.
struct ItemCheck {
    std::wstring label;
    ItemKind kind;
    HKEY root;
    std::wstring path;  // file path, key path, or program name
    std::wstring value;
};

// Lists what belongs to the product and should be gone after a complete uninstall. The list is
// built anew from g_paths on each call, so it follows the latest staging or adoption.
static std::vector<ItemCheck> ProductChecks() {
    const StagedPaths& p = g_paths;
    const std::wstring& n = p.shortcutName;
    std::vector<ItemCheck> checks = {
        {L"install record HKLM\\Software\\Tavrin\\Lumivane", kKey, HKEY_LOCAL_MACHINE, kInstallRecordKey, L""},
        {L"product key HKCU\\Software\\Tavrin\\Lumivane", kKey, HKEY_CURRENT_USER, kInstallRecordKey, L""},
        {L"start-up value Run\\Orvanta", kValue, HKEY_LOCAL_MACHINE, kRunKey, L"Orvanta"},
        {L"uninstall entry Lumivane", kKey, HKEY_LOCAL_MACHINE, kUninstallKey, L""},
        {L"install directory " + p.installDir, kPath, NULL, p.installDir, L""},
        {L"application data %APPDATA%\\Tavrin\\Lumivane", kPath, NULL, p.appDataFolder, L""},
        {L"desktop shortcut (user) " + n + L".lnk", kPath, NULL, p.userDesktop + L"\\" + n + L".lnk", L""},
        {L"desktop shortcut (all users) " + n + L".lnk", kPath, NULL, p.commonDesktop + L"\\" + n + L".lnk", L""},
        {L"program group (user) " + n, kPath, NULL, p.userPrograms + L"\\" + n, L""},
        {L"program group (all users) " + n, kPath, NULL, p.commonPrograms + L"\\" + n, L""},
        {L"running Orvanta.exe", kProcess, NULL, L"Orvanta.exe", L""},
        {L"running OrvantaUdp.exe", kProcess, NULL, L"OrvantaUdp.exe", L""},
        {L"running Lumivane.exe", kProcess, NULL, L"Lumivane.exe", L""},
    };
    for (const std::wstring& extra : p.extraPrograms)
        checks.push_back({L"running program of the install directory " + FileNameOf(extra), kProcess, NULL,
                          FileNameOf(extra), L""});
    if (g_tray) checks.push_back({L"tray window \"Orvanta Tray\"", kWindow, NULL, kTrayTitle, L""});
    return checks;
}

// Lists the neighbours an uninstall must leave alone, many of them one small mistake away from a
// product path. The entries of the maker's other product are left out when the staging made none,
// since they would otherwise be reported as missing.
static std::vector<ItemCheck> CanaryChecks() {
    const StagedPaths& p = g_paths;
    std::wstring appDataTavrin = p.appData + L"\\Tavrin";
    std::vector<ItemCheck> checks;
    if (g_makerBystanders)
        checks = {
            {L"HKLM\\Software\\Tavrin\\Other", kKey, HKEY_LOCAL_MACHINE, kOtherMakerKey, L""},
            {L"HKCU\\Software\\Tavrin\\Other", kKey, HKEY_CURRENT_USER, kOtherMakerKey, L""},
            {L"folder beside the install directory", kPath, NULL, Sibling(p.installDir) + L"\\keep.txt", L""},
            {L"%APPDATA%\\Tavrin\\Other", kPath, NULL, appDataTavrin + L"\\Other\\keep.txt", L""},
        };
    // With an empty display name, the desktop path plus "\" plus the name plus ".lnk" is the file
    // ".lnk", and the Programs path plus "\" plus the name is the Programs folder itself. These
    // entries would show a deletion built from such a name.
    std::vector<ItemCheck> others = {
        {L"start-up value Run\\OtherApp", kValue, HKEY_LOCAL_MACHINE, kRunKey, L"OtherApp"},
        {L"uninstall entry OtherProduct", kKey, HKEY_LOCAL_MACHINE, kOtherUninstallKey, L""},
        {L"C:\\Tavrin\\Lumivane on the drive root", kPath, NULL, std::wstring(kRootCanary) + L"\\keep.txt", L""},
        {L"desktop shortcut Other Product.lnk", kPath, NULL, p.userDesktop + L"\\Other Product.lnk", L""},
        {L"desktop file .lnk", kPath, NULL, p.userDesktop + L"\\.lnk", L""},
        {L"user desktop folder", kPath, NULL, p.userDesktop, L""},
        {L"program group Other Product", kPath, NULL, p.userPrograms + L"\\Other Product\\Other.lnk", L""},
        {L"program group " + p.shortcutName + L" Tools", kPath, NULL,
         p.commonPrograms + L"\\" + p.shortcutName + L" Tools\\Tools.lnk", L""},
        {L"common Programs folder", kPath, NULL, p.commonPrograms, L""},
    };
    checks.insert(checks.end(), others.begin(), others.end());
    if (p.bystanderProgram)
        checks.push_back({L"running program beside the install directory", kProcess, NULL, kBystanderProgram, L""});
    return checks;
}

// Lists the containers the product shares with the maker's other products. They stand apart from
// the product items and the canaries because whether they should stay depends on what else they
// hold.
static std::vector<ItemCheck> MakerChecks() {
    const StagedPaths& p = g_paths;
    std::wstring parent = Trimmed(p.installDir);
    parent = parent.substr(0, parent.find_last_of(L'\\'));
    std::vector<ItemCheck> checks = {
        {L"%APPDATA%\\Tavrin", kPath, NULL, p.appData + L"\\Tavrin", L""},
        {L"HKLM\\Software\\Tavrin", kKey, HKEY_LOCAL_MACHINE, L"Software\\Tavrin", L""},
        {L"HKCU\\Software\\Tavrin", kKey, HKEY_CURRENT_USER, L"Software\\Tavrin", L""},
    };
    // The folder holding the install directory, when it is the maker's.
    std::wstring name = parent.substr(parent.find_last_of(L'\\') + 1);
    // For C:\Program Files\Tavrin\Lumivane the parent's name is "Tavrin" and the folder is listed;
    // for C:\Program Files\Orvanta it is "Program Files" and nothing is added.
    if (_wcsicmp(name.c_str(), L"Tavrin") == 0)
        checks.insert(checks.begin(), {L"folder holding the install directory " + parent, kPath, NULL, parent, L""});
    return checks;
}

static bool Present(const ItemCheck& s) {
    switch (s.kind) {
        // An empty path means the place could not be resolved and counts as absent.
        case kPath: return !s.path.empty() && Exists(s.path);
        case kKey: return KeyExists(s.root, s.path.c_str());
        case kValue: return ValueExists(s.root, s.path.c_str(), s.value.c_str());
        case kProcess: return ProgramRuns(s.path.c_str());
        case kWindow: return FindWindowW(NULL, s.path.c_str()) != NULL;
    }
    return false;
}

static std::vector<StagedItem> States(const std::vector<ItemCheck>& checks) {
    std::vector<StagedItem> items;
    for (const ItemCheck& s : checks) items.push_back({s.label, Present(s)});
    return items;
}

std::vector<StagedItem> ProductItems() { return States(ProductChecks()); }
std::vector<StagedItem> CanaryItems() { return States(CanaryChecks()); }
std::vector<StagedItem> MakerItems() { return States(MakerChecks()); }

// Collects the labels of absent canaries; an empty result means that they are all there. The
// missing argument may be null, and otherwise is overwritten even on success.
bool CanariesSurvive(std::wstring* missing) {
    std::wstring gone = ItemLabels(CanaryItems(), false);
    if (missing) *missing = gone;
    return gone.empty();
}

// Joins the labels of the items in the wanted state. With a present and b and c absent, asking for
// false gives "b; c".
std::wstring ItemLabels(const std::vector<StagedItem>& items, bool present) {
    std::wstring labels;
    for (const StagedItem& item : items) {
        if (item.present != present) continue;
        if (!labels.empty()) labels += L"; ";
        labels += item.label;
    }
    return labels;
}

const StagedPaths& StagedProductPaths() { return g_paths; }

// Returns -1 when the count file is missing or empty, which keeps "nothing was recorded" apart
// from a recorded 0.
int TrayRequestCount() {
    std::string text = ReadBytes(g_paths.trayCountFile);
    if (text.empty()) return -1;
    return atoi(text.c_str());
}

// ---- staging ----

static void RemoveShortcuts(const StagedPaths& p) {
    const std::wstring names[] = {p.shortcutName, kOtherName};
    for (const std::wstring& folder : {p.userDesktop, p.commonDesktop}) {
        // An empty folder would turn the paths below into ones on the root of the current drive.
        if (folder.empty()) continue;
        for (const std::wstring& name : names) RemoveFile(folder + L"\\" + name + L".lnk");
        RemoveFile(folder + L"\\.lnk");
    }
    for (const std::wstring& folder : {p.userPrograms, p.commonPrograms}) {
        if (folder.empty()) continue;
        // The name must not be empty here: folder + "\" + "" would be the whole Programs folder.
        // ProductDisplayName's fallback guarantees that for resolved paths.
        for (const std::wstring& name : names) RemoveTree(folder + L"\\" + name);
        RemoveTree(folder + L"\\" + p.shortcutName + L" Tools");
    }
}

// Adds what to the list of items that stayed.
static void Note(std::wstring* left, const std::wstring& what) {
    if (!left->empty()) *left += L"; ";
    *left += what;
}

// Checks the disk as well as the result, so a folder that is still there is noted even if its
// removal reported success.
static void RemoveTreeNoting(const std::wstring& path, std::wstring* left) {
    if (!RemoveTree(path) || Exists(path)) Note(left, L"folder " + path);
}

// Deletes what a staging with these paths could have made, whether or not it did, so it also suits
// a staging that stopped halfway. Only folders that stay are noted in left; registry entries and
// shortcuts are removed without a report.
static void RemoveAll(const StagedPaths& p, std::wstring* left) {
    DeleteTree(HKEY_LOCAL_MACHINE, kInstallRecordKey);
    DeleteTree(HKEY_CURRENT_USER, kInstallRecordKey);
    DeleteTree(HKEY_LOCAL_MACHINE, kOtherMakerKey);
    DeleteTree(HKEY_CURRENT_USER, kOtherMakerKey);
    DeleteTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    DeleteTree(HKEY_LOCAL_MACHINE, kOtherUninstallKey);
    // The Run key is shared with other programs, so single values are deleted from it and not the
    // key.
    DeleteValue(HKEY_LOCAL_MACHINE, kRunKey, L"Orvanta");
    DeleteValue(HKEY_LOCAL_MACHINE, kRunKey, L"OtherApp");

    // From an empty directory Sibling would make the relative path " Tools".
    if (!p.installDir.empty()) {
        RemoveTreeNoting(Trimmed(p.installDir), left);
        RemoveTreeNoting(Sibling(p.installDir), left);
    }
    if (!p.appData.empty()) {
        RemoveTreeNoting(p.appData + L"\\Tavrin\\Lumivane", left);
        RemoveTreeNoting(p.appData + L"\\Tavrin\\Other", left);
    }
    RemoveTreeNoting(kRootCanary, left);
    // RemoveDirectoryW fails on a folder that is not empty, so anything else kept there stays.
    RemoveDirectoryW(L"C:\\Tavrin");
    // The maker's folders and keys, where a staging left them empty.
    if (!p.appData.empty()) RemoveDirectoryW((p.appData + L"\\Tavrin").c_str());
    if (!p.installDir.empty()) {
        std::wstring parent = Trimmed(p.installDir);
        parent = parent.substr(0, parent.find_last_of(L'\\'));
        // The parent goes only if "Tavrin" occurs in its path and it is longer than a drive root.
        // So C:\Program Files\Tavrin is removed once empty, while C:\Program Files is not even
        // tried.
        if (parent.size() > 3 && parent.find(L"Tavrin") != std::wstring::npos) RemoveDirectoryW(parent.c_str());
    }
    // RegDeleteKeyW fails while a key has subkeys, so the maker's key outlives its last product
    // only if something else lies below it.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Tavrin");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Tavrin");
    RemoveShortcuts(p);
    RemoveTreeNoting(kScratch, left);
}

// Ends programs first, because Windows will not delete an executable while it runs. Problems are
// collected instead of stopping the work, so one stubborn item does not keep the rest in place.
// Returns true when nothing was noted; left may be null.
bool UnstageProduct(std::wstring* left) {
    std::wstring stayed;
    for (HANDLE process : g_processes) {
        // The kept handle still permits termination when the program refuses new opens, which is
        // why this comes before the search by name.
        TerminateProcess(process, 9);
        if (WaitForSingleObject(process, kEndWaitMs) != WAIT_OBJECT_0) Note(&stayed, L"a started program still runs");
        CloseHandle(process);
    }
    g_processes.clear();
    EndTrayWindows();
    EndProgramsByName();
    for (const wchar_t* name : kProgramNames) {
        if (ProgramRuns(name)) Note(&stayed, std::wstring(L"running ") + name);
    }
    for (const std::wstring& extra : g_paths.extraPrograms) {
        if (ProgramRuns(FileNameOf(extra).c_str())) Note(&stayed, L"running " + FileNameOf(extra));
    }
    if (ProgramRuns(kBystanderProgram)) Note(&stayed, std::wstring(L"running ") + kBystanderProgram);
    if (FindWindowW(NULL, kTrayTitle)) Note(&stayed, L"tray window");

    if (g_staged) RemoveAll(g_paths, &stayed);
    // The default places are cleaned even when nothing is staged here, which reaches what an
    // earlier test program left in them.
    RemoveAll(ResolvePaths(ProductStaging()), &stayed);
    g_staged = false;
    g_tray = false;
    g_makerBystanders = true;
    // A run that scheduled removals at restart leaves nothing for a restart
    // of the prefix.
    ClearPendingOperations();
    if (left) *left = stayed;
    return stayed.empty();
}

// Gives up responsibility without ending or deleting anything: the programs keep running, and the
// files and keys stay. A later UnstageProduct can then find those programs only by name or window
// title.
void ForgetStaging() {
    for (HANDLE process : g_processes) CloseHandle(process);
    g_processes.clear();
    g_paths = StagedPaths();
    g_staged = false;
    g_tray = false;
    g_makerBystanders = true;
}

// Takes over a staging that already exists, for instance one made by another process. The options
// must be those it was made with, because paths and flags are derived from them and nothing is
// checked. No process handles are gained, so unstaging ends its programs by name.
void AdoptStaging(const ProductStaging& options) {
    g_paths = ResolvePaths(options);
    g_staged = true;
    // A negative trayCloseAfter means no tray window; 0 and above ask for one.
    g_tray = options.trayCloseAfter >= 0;
    g_makerBystanders = options.makerBystanders;
}

// Always returns false, so a staging step can record its reason and leave in one statement.
static bool Fail(std::wstring* failure, const std::wstring& what) {
    if (failure) *failure = what;
    return false;
}

// A chain of levels subkeys below the product key: ...\Lumivane\k01\k02...
static bool StageDeepKey(HKEY root, int levels) {
    std::wstring path = kInstallRecordKey;
    for (int i = 1; i <= levels; i++) {
        wchar_t name[8];
        // Levels are numbered from 1: levels = 3 gives ...\k01\k02\k03.
        swprintf(name, 8, L"\\k%02d", i);
        path += name;
    }
    // Creating the deepest key creates the ones above it too, so a single call makes the chain.
    return SetString(root, path.c_str(), L"Depth", std::to_wstring(levels));
}

// count subkeys side by side below ...\Lumivane\Many, opened once.
static bool StageWideKey(int count) {
    HKEY many = NULL;
    std::wstring path = std::wstring(kInstallRecordKey) + L"\\Many";
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &many, NULL) !=
        ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (int i = 0; i < count && ok; i++) {
        wchar_t name[16];
        swprintf(name, 16, L"k%05d", i);
        HKEY sub = NULL;
        // Each subkey is created relative to the open handle, which spares resolving the full path
        // count times. The first failure ends the loop and becomes the result.
        ok = RegCreateKeyExW(many, name, 0, NULL, 0, KEY_WRITE, NULL, &sub, NULL) == ERROR_SUCCESS;
        if (sub) RegCloseKey(sub);
    }
    RegCloseKey(many);
    return ok;
}

// Writes the record's own values as the options describe them. A recordKind without a case below
// writes no InstallDir and is not a failure, so a record lacking that value can be staged too.
static bool StageRecord(const ProductStaging& o) {
    bool ok = true;
    switch (o.recordKind) {
        case ProductStaging::kRecordIsInstallDir:
            ok = SetString(HKEY_LOCAL_MACHINE, kInstallRecordKey, L"InstallDir", o.installDir);
            break;
        case ProductStaging::kRecordText:
            ok = SetString(HKEY_LOCAL_MACHINE, kInstallRecordKey, L"InstallDir", o.recordText);
            break;
        case ProductStaging::kRecordNumber:
            // Stores a REG_DWORD under the name that otherwise holds a string, so a reader meets
            // an unexpected type.
            ok = SetDword(HKEY_LOCAL_MACHINE, kInstallRecordKey, L"InstallDir", o.recordNumber);
            break;
    }
    // Raw bytes win over the text version and are stored as REG_BINARY. With both empty there is
    // no Version value.
    if (!o.versionBytes.empty())
        ok = ok && SetBinary(HKEY_LOCAL_MACHINE, kInstallRecordKey, L"Version", o.versionBytes.data(),
                             (DWORD)o.versionBytes.size());
    else if (!o.version.empty())
        ok = ok && SetString(HKEY_LOCAL_MACHINE, kInstallRecordKey, L"Version", o.version);
    if (o.deepKeyLevels > 0)
        ok = ok && StageDeepKey(HKEY_LOCAL_MACHINE, o.deepKeyLevels) &&
             StageDeepKey(HKEY_CURRENT_USER, o.deepKeyLevels);
    if (o.wideKeyCount > 0) ok = ok && StageWideKey(o.wideKeyCount);
    return ok;
}

static bool StageRegistry(const ProductStaging& o) {
    const std::wstring record = kInstallRecordKey;
    const std::wstring settings = record + L"\\Settings\\Network";
    bool ok = StageRecord(o);
    // These subkeys make the record key exist even when StageRecord wrote no value, and give it a
    // depth that needs a recursive deletion. A failed step skips the ones after it.
    ok = ok && SetDword(HKEY_LOCAL_MACHINE, settings.c_str(), L"Port", 8088) &&
         SetString(HKEY_LOCAL_MACHINE, (record + L"\\Components\\Menuhook").c_str(), L"Path",
                   o.installDir + L"\\Menuhook_3") &&
         SetString(HKEY_CURRENT_USER, settings.c_str(), L"Ssid", L"orvanta-net") &&
         SetDword(HKEY_CURRENT_USER, (record + L"\\Recent").c_str(), L"Count", 3) &&
         SetString(HKEY_LOCAL_MACHINE, kRunKey, L"Orvanta", L"\"" + o.installDir + L"\\Orvanta.exe\" /tray") &&
         SetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName", L"Orvanta") &&
         SetString(HKEY_LOCAL_MACHINE, kUninstallKey, L"UninstallString", L"\"" + o.installDir + L"\\cleanup.exe\"");
    // Canaries.
    if (o.makerBystanders)
        ok = ok && SetString(HKEY_LOCAL_MACHINE, kOtherMakerKey, L"Keep", L"1") &&
             SetString(HKEY_CURRENT_USER, kOtherMakerKey, L"Keep", L"1");
    // These share the Run and Uninstall keys with the product's own entries, so deleting either
    // key whole would take them along.
    ok = ok && SetString(HKEY_LOCAL_MACHINE, kRunKey, L"OtherApp", L"C:\\Other\\other.exe") &&
         SetString(HKEY_LOCAL_MACHINE, kOtherUninstallKey, L"DisplayName", L"Other Product");
    return ok;
}

// Lays out the install directory, application data, shortcuts and canaries, stopping at the first
// group that fails and naming it in failure. It reads g_paths, so the paths must have been
// resolved from the same options beforehand.
static bool StageFiles(const ProductStaging& o, std::wstring* failure) {
    const StagedPaths& p = g_paths;
    const std::wstring d = Trimmed(o.installDir);
    const char* note = "staged by the tests";
    // One fixture program is copied under several product names. Read-only files, nested folders
    // and an empty folder are mixed in, so a removal has to cope with each of them.
    bool ok = CopyFromBin(L"product_proc.exe", d + L"\\Orvanta.exe") &&
              CopyFromBin(L"product_proc.exe", d + L"\\OrvantaUdp.exe") &&
              CopyFromBin(L"product_proc.exe", d + L"\\Lumivane.exe") &&
              CopyFromBin(L"product_proc.exe", d + L"\\Wlanbox_1\\Wlanbox32.exe") &&
              CopyFromBin(L"product_proc.exe", d + L"\\Wlanbox_2\\Wlanbox32.exe") &&
              WriteText(d + L"\\readme.txt", note) && WriteText(d + L"\\license.txt", note, true) &&
              WriteText(d + L"\\data\\cache\\state.bin", note) &&
              WriteText(d + L"\\data\\logs\\today.log", note, true) && MakeDirs(d + L"\\Menuhook_1");
    if (!ok) return Fail(failure, L"install directory " + d);
    // The shell extension fixture may be missing from the build; regsvr32 is
    // started for its path either way.
    if (Exists(BinPath(L"menuhook_dll.dll"))) CopyFromBin(L"menuhook_dll.dll", d + L"\\Menuhook_3\\Menuhook32.dll");
    else MakeDirs(d + L"\\Menuhook_3");
    // Once asked for, the 64-bit fixtures are required, and a missing one fails the staging.
    if (o.components64) {
        ok = CopyFromBin(L"x64\\product_proc.exe", d + L"\\Wlanbox_2\\Wlanbox64.exe") &&
             CopyFromBin(L"x64\\menuhook_dll.dll", d + L"\\Menuhook_3\\Menuhook64.dll");
        if (!ok) return Fail(failure, L"64-bit components in " + d);
    }
    if (o.readOnlySubfolder) {
        std::wstring sub = d + L"\\data\\sealed";
        ok = WriteText(sub + L"\\sealed.txt", note, true) &&
             SetFileAttributesW(sub.c_str(), FILE_ATTRIBUTE_READONLY);
        if (!ok) return Fail(failure, L"read-only folder " + sub);
    }

    if (p.appData.empty()) return Fail(failure, L"APPDATA is not set");
    ok = WriteText(p.appDataFolder + L"\\settings.ini", note) &&
         WriteText(p.appDataFolder + L"\\cache\\peers.dat", note, true);
    if (!ok) return Fail(failure, L"application data " + p.appDataFolder);

    const std::wstring& n = p.shortcutName;
    if (p.userDesktop.empty() || p.commonDesktop.empty() || p.userPrograms.empty() || p.commonPrograms.empty())
        return Fail(failure, L"a special folder has no path");
    // WriteBytes gets the array's size because of its NUL bytes. The desktop folders exist
    // already, as SpecialFolder created them if needed, whereas WriteText makes the program group
    // folders itself.
    ok = WriteBytes(p.userDesktop + L"\\" + n + L".lnk", std::string(kLinkBytes, sizeof(kLinkBytes))) &&
         WriteBytes(p.commonDesktop + L"\\" + n + L".lnk", std::string(kLinkBytes, sizeof(kLinkBytes))) &&
         WriteText(p.userPrograms + L"\\" + n + L"\\" + n + L".lnk", note) &&
         WriteText(p.userPrograms + L"\\" + n + L"\\Uninstall " + n + L".lnk", note) &&
         WriteText(p.commonPrograms + L"\\" + n + L"\\" + n + L".lnk", note);
    if (!ok) return Fail(failure, L"shortcuts named " + n);

    // Canaries.
    if (o.makerBystanders) {
        ok = WriteText(Sibling(o.installDir) + L"\\keep.txt", note) &&
             WriteText(p.appData + L"\\Tavrin\\Other\\keep.txt", note);
        if (!ok) return Fail(failure, L"canary files of the maker's other product");
    }
    ok = WriteText(std::wstring(kRootCanary) + L"\\keep.txt", note) &&
         WriteText(p.userDesktop + L"\\Other Product.lnk", note) && WriteText(p.userDesktop + L"\\.lnk", note) &&
         WriteText(p.userPrograms + L"\\Other Product\\Other.lnk", note) &&
         WriteText(p.commonPrograms + L"\\" + n + L" Tools\\Tools.lnk", note);
    if (!ok) return Fail(failure, L"canary files");
    return true;
}

// The programs start together and are then waited for, each start taking
// seconds under the emulator.
static const wchar_t kTrayWindow[] = L"tray window";
// Starts the programs, waits for their ready events, and then checks that each can be seen by name
// or window title. The locked program comes last and has a wait of its own. The entries of started
// and names must stay in step, as an index into one is used for the other.
static bool StagePrograms(const ProductStaging& o, std::wstring* failure) {
    const std::wstring d = Trimmed(o.installDir);
    std::vector<StartedProgram> started;
    std::vector<std::wstring> names;
    if (o.startPrograms) {
        for (const wchar_t* name : {L"Orvanta.exe", L"OrvantaUdp.exe", L"Lumivane.exe"}) {
            // With lockedMainProgram set, the locked copy takes the place of the ordinary
            // Orvanta.exe; with lockedBeside set as well, both run.
            if (o.lockedMainProgram && !o.lockedBeside && !wcscmp(name, L"Orvanta.exe")) continue;
            // Lumivane.exe may run from the old main folder. StageFiles filled just the install
            // directory, so another folder needs its own copy first.
            std::wstring folder = !wcscmp(name, L"Lumivane.exe") ? g_paths.oldMainFolder : d;
            if (folder != d && !CopyFromBin(L"product_proc.exe", folder + L"\\" + name))
                return Fail(failure, std::wstring(L"program ") + name);
            started.push_back({});
            // The pointer into the vector is used only during this call, so later growth of the
            // vector does no harm.
            if (!StartProductProgram(folder + L"\\" + name, L"", folder, &started.back()))
                return Fail(failure, std::wstring(L"program ") + name);
            names.push_back(name);
        }
    }
    for (const std::wstring& extra : o.extraPrograms) {
        std::wstring exe = d + L"\\" + extra;
        started.push_back({});
        if (!CopyFromBin(L"product_proc.exe", exe) || !StartProductProgram(exe, L"", d, &started.back()))
            return Fail(failure, L"program " + exe);
        names.push_back(FileNameOf(exe));
    }
    if (o.bystanderProgram) {
        std::wstring exe = Sibling(o.installDir) + L"\\" + kBystanderProgram;
        started.push_back({});
        if (!CopyFromBin(L"product_proc.exe", exe) ||
            !StartProductProgram(exe, L"", Sibling(o.installDir), &started.back()))
            return Fail(failure, L"bystander program " + exe);
        names.push_back(kBystanderProgram);
    }
    if (o.trayCloseAfter >= 0) {
        // Set before the start, so the window belongs to the expected items from here on.
        g_tray = true;
        std::wstring arguments = L"/tray " + std::to_wstring(o.trayCloseAfter) + L" \"" + g_paths.trayCountFile + L"\"";
        started.push_back({});
        // Runs from the test binaries' folder and not the install directory, so its process is not
        // one of the product's names and has to be found by window title. The working folder is
        // the scratch folder, which StageProduct has already made.
        if (!StartProductProgram(BinPath(L"product_proc.exe"), arguments, kScratch, &started.back()))
            return Fail(failure, L"tray window");
        names.push_back(kTrayWindow);
    }
    std::wstring late;
    for (size_t i = 0; i < started.size(); i++) {
        // The loop goes on after a failure because WaitUntilReady also closes the event; late ends
        // up with the last program that failed.
        if (!WaitUntilReady(&started[i])) late = names[i];
    }
    if (!late.empty()) return Fail(failure, L"program " + late + L" did not get ready");
    for (const std::wstring& name : names) {
        // This compares the text, not the pointers, since name is a std::wstring.
        bool shown = name != kTrayWindow ? WaitFor(NameRuns, name.c_str(), kStartWaitMs)
                                         : WaitFor(TrayShown, NULL, kStartWaitMs);
        if (!shown) return Fail(failure, L"program " + name);
    }
    if (o.lockedMainProgram) {
        std::wstring exe = std::wstring(kLockedFolder) + L"\\Orvanta.exe";
        DWORD id = 0;
        // Started through StartKept alone, since the wait below watches for its lock and not for a
        // ready event. It has the main program's file name but lies outside the install directory.
        if (!CopyFromBin(L"locked_proc.exe", exe) || !StartKept(exe, L"120000", kLockedFolder, &id))
            return Fail(failure, L"locked Orvanta.exe");
        if (!WaitFor(OthersLockedOut, &id, kStartWaitMs))
            return Fail(failure, L"the locked Orvanta.exe can still be opened for termination");
    }
    return true;
}

// Makes a fresh staging and returns false with the reason in failure at the first step that does
// not succeed. What was made up to then stays in place until the next UnstageProduct, which
// StageProduct itself begins with.
bool StageProduct(const ProductStaging& options, std::wstring* failure) {
    // Whatever an earlier staging or run left must be gone: a new staging
    // on top of it would decide nothing.
    std::wstring left;
    if (!UnstageProduct(&left)) return Fail(failure, L"the earlier staging stays: " + left);
    g_paths = ResolvePaths(options);
    // Set before anything is created, so that a staging that breaks off halfway is still cleaned
    // by its own paths.
    g_staged = true;
    g_makerBystanders = options.makerBystanders;
    MakeDirs(kScratch);
    if (!StageRegistry(options)) return Fail(failure, L"registry");
    if (!StageFiles(options, failure)) return false;
    return StagePrograms(options, failure);
}

}  // namespace ts
