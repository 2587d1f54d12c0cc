// The product's items of the PC's other users: profiles staged in the
// profile list with a hive file each (saved with RegSaveKeyW from a scratch
// key), loaded by the test under HKEY_USERS\<sid> for a signed-in user or
// left for the run to load. Wine does not write an unloaded hive back to its
// file, so the product key's removal is looked at while the hive is loaded,
// through the hook the steps call before the unload.
#include <doctest/doctest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "files.h"
#include "log_capture.h"
#include "registry.h"
#include "trust_stand_in.h"
#include "base/trust.h"
#include "uninstall/file_ops.h"
#include "uninstall/folder_guard.h"
#include "uninstall/held_entries.h"
#include "uninstall/other_users.h"

static const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
static const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
static const wchar_t kRoot[] = L"C:\\scratch\\other-users";
static const wchar_t kChinese[] = L"\u5965\u4E07\u5854";

enum HiveKind { kHiveUnloaded, kHiveLoaded, kHiveDamaged };

struct StagedUser {
    std::wstring sid;
    std::wstring profile;
    std::wstring appData;  // where the items of application data are
};

// The profile-list entries of this file's users, which an earlier program
// may have left behind (the registry outlives it while the prefix's server
// lives).
static void DropStagedProfiles() {
    HKEY list = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileList, 0, KEY_READ, &list) != ERROR_SUCCESS) return;
    std::vector<std::wstring> ours;
    for (DWORD i = 0;; i++) {
        wchar_t name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(list, i, name, &chars, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        if (wcsncmp(name, L"S-1-5-21-1111-2222-3333-", 24) == 0) ours.push_back(name);
    }
    RegCloseKey(list);
    for (const std::wstring& sid : ours) {
        RegUnLoadKeyW(HKEY_USERS, sid.c_str());
        ts::DeleteTree(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + sid).c_str());
    }
}

static void WriteItem(const std::wstring& path) {
    REQUIRE(ts::MakeDirs(path.substr(0, path.rfind(L'\\'))));
    REQUIRE(ts::WriteBytes(path, "item\n"));
}

// A user with the product's four items (the shortcut and group under both
// names) and bystanders beside each; appDataValue, when given, is their
// AppData setting, and stageAt where the application-data items are put
// (the setting's value itself when not given).
static StagedUser StageUser(const wchar_t* sid, HiveKind hive, const std::wstring& appDataValue = L"",
                            const std::wstring& stageAt = L"") {
    StagedUser u;
    u.sid = sid;
    RegUnLoadKeyW(HKEY_USERS, sid);  // an earlier run's, while the same wineserver lives
    u.profile = std::wstring(kRoot) + L"\\" + sid;
    std::wstring roaming = u.profile + L"\\AppData\\Roaming";
    u.appData = !stageAt.empty() ? stageAt : appDataValue.empty() ? roaming : appDataValue;
    REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + sid).c_str(), L"ProfileImagePath",
                          u.profile));
    WriteItem(u.appData + L"\\Tavrin\\Lumivane\\cache\\data.txt");
    WriteItem(u.appData + L"\\Tavrin\\Other\\keep.txt");
    WriteItem(u.profile + L"\\Desktop\\Orvanta.lnk");
    WriteItem(u.profile + L"\\Desktop\\" + kChinese + L".lnk");
    WriteItem(u.profile + L"\\Desktop\\Other.lnk");
    std::wstring programs = roaming + L"\\Microsoft\\Windows\\Start Menu\\Programs";
    WriteItem(programs + L"\\Orvanta\\Orvanta.lnk");
    WriteItem(programs + L"\\" + kChinese + L"\\Orvanta.lnk");
    WriteItem(programs + L"\\Other Product\\Other.lnk");

    std::wstring file = u.profile + L"\\NTUSER.DAT";
    DeleteFileW(file.c_str());
    if (hive == kHiveDamaged) {
        REQUIRE(ts::WriteBytes(file, std::string(8192, 'Z')));
        return u;
    }
    REQUIRE(ts::SaveHive(file, [&](HKEY key) {
        return ts::SetString(key, L"Software\\Tavrin\\Lumivane\\Settings", L"Theme", L"dark") &&
               ts::SetString(key, L"Software\\Tavrin\\Other", L"Keep", L"yes") &&
               ts::SetString(key, L"Software\\Bystander", L"Keep", L"yes") &&
               (appDataValue.empty() || ts::SetString(key, kShellFolders, L"AppData", appDataValue));
    }) == ERROR_SUCCESS);
    if (hive == kHiveLoaded) REQUIRE(ts::LoadHive(sid, file) == ERROR_SUCCESS);
    return u;
}

static void Unstage(const StagedUser& u) {
    RegUnLoadKeyW(HKEY_USERS, u.sid.c_str());
    ts::DeleteTree(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + u.sid).c_str());
}

// What the hook saw inside each user's registry while it was loaded.
struct Seen {
    std::wstring sid;
    bool productKey;
    bool otherProductKey;
    bool bystanderKey;
    bool underSid;  // reached as HKEY_USERS\<sid> rather than a key of the run's own
};
static std::vector<Seen> g_seen;

static void LookInside(HKEY hive, const wchar_t* sid) {
    HKEY direct = NULL;
    bool underSid = RegOpenKeyExW(HKEY_USERS, sid, 0, KEY_READ, &direct) == ERROR_SUCCESS;
    if (direct) RegCloseKey(direct);
    g_seen.push_back({sid, ts::KeyExists(hive, L"Software\\Tavrin\\Lumivane"), ts::KeyExists(hive, L"Software\\Tavrin\\Other"),
                      ts::KeyExists(hive, L"Software\\Bystander"), underSid});
}

static std::vector<std::wstring> UsersKeys() {
    std::vector<std::wstring> names;
    for (DWORD i = 0;; i++) {
        wchar_t name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(HKEY_USERS, i, name, &chars, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    return names;
}

static bool FilesOfUserGone(const StagedUser& u) {
    std::wstring programs = u.profile + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    return !ts::Exists(u.appData + L"\\Tavrin\\Lumivane") && !ts::Exists(u.profile + L"\\Desktop\\Orvanta.lnk") &&
           !ts::Exists(u.profile + L"\\Desktop\\" + kChinese + L".lnk") && !ts::Exists(programs + L"\\Orvanta") &&
           !ts::Exists(programs + L"\\" + kChinese);
}

static bool BystandersOfUserStay(const StagedUser& u) {
    std::wstring programs = u.profile + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    return ts::Exists(u.appData + L"\\Tavrin\\Other\\keep.txt") && ts::Exists(u.profile + L"\\Desktop\\Other.lnk") &&
           ts::Exists(programs + L"\\Other Product\\Other.lnk");
}

static bool ProductFilesOfUserStay(const StagedUser& u) {
    std::wstring programs = u.profile + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    return ts::Exists(u.appData + L"\\Tavrin\\Lumivane\\cache\\data.txt") &&
           ts::Exists(u.profile + L"\\Desktop\\Orvanta.lnk") &&
           ts::Exists(u.profile + L"\\Desktop\\" + kChinese + L".lnk") &&
           ts::Exists(programs + L"\\Orvanta\\Orvanta.lnk") && ts::Exists(programs + L"\\" + kChinese);
}

// A run of the steps for every other user, on a thread of its own: a run
// that hangs fails its case by name within the bound instead of the whole
// test program at CTest's timeout. Never freed: a run that did not end may
// still use it.
struct BoundedRun {
    bool keepUserData;
    int left;
    DWORD took;
};

static DWORD WINAPI RunOtherUsers(void* param) {
    BoundedRun* run = (BoundedRun*)param;
    DWORD start = GetTickCount();
    run->left = RemoveOtherUsersItems(run->keepUserData);
    run->took = GetTickCount() - start;
    return 0;
}

// Starts the run and waits up to ms for it; null when it did not end.
static const BoundedRun* RunOtherUsersWithin(DWORD ms, bool keepUserData = false) {
    BoundedRun* run = new BoundedRun{keepUserData, -1, 0};
    HANDLE thread = CreateThread(NULL, 0, RunOtherUsers, run, 0, NULL);
    REQUIRE(thread != NULL);
    bool ended = WaitForSingleObject(thread, ms) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended ? run : NULL;
}

// The backup and restore privileges as a token holds them: how many of the
// two are enabled.
static int HivePrivilegesOn(HANDLE token) {
    union {
        TOKEN_PRIVILEGES privileges;
        BYTE room[4096];
    } got;
    DWORD bytes = 0;
    if (!GetTokenInformation(token, TokenPrivileges, &got, sizeof(got), &bytes)) return -2;
    LUID backup = {}, restore = {};
    REQUIRE(LookupPrivilegeValueW(NULL, SE_BACKUP_NAME, &backup));
    REQUIRE(LookupPrivilegeValueW(NULL, SE_RESTORE_NAME, &restore));
    int on = 0;
    for (DWORD i = 0; i < got.privileges.PrivilegeCount; i++) {
        const LUID_AND_ATTRIBUTES& p = got.privileges.Privileges[i];
        bool hive = (p.Luid.LowPart == backup.LowPart && p.Luid.HighPart == backup.HighPart) ||
                    (p.Luid.LowPart == restore.LowPart && p.Luid.HighPart == restore.HighPart);
        if (hive && (p.Attributes & SE_PRIVILEGE_ENABLED)) on++;
    }
    return on;
}

static int ProcessHivePrivileges() {
    HANDLE token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return -2;
    int on = HivePrivilegesOn(token);
    CloseHandle(token);
    return on;
}

// The calling thread's own token: -1 when it has none (it acts with the
// process's).
static int ThreadHivePrivileges() {
    HANDLE token = NULL;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return GetLastError() == ERROR_NO_TOKEN ? -1 : -2;
    int on = HivePrivilegesOn(token);
    CloseHandle(token);
    return on;
}

// What the thread acts with: its own token, else the process's.
static int EffectiveHivePrivileges() {
    int own = ThreadHivePrivileges();
    return own == -1 ? ProcessHivePrivileges() : own;
}

static void SetProcessHivePrivileges(bool on) {
    HANDLE token = NULL;
    REQUIRE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    const wchar_t* names[2] = {SE_BACKUP_NAME, SE_RESTORE_NAME};
    for (const wchar_t* name : names) {
        TOKEN_PRIVILEGES p = {};
        p.PrivilegeCount = 1;
        p.Privileges[0].Attributes = on ? SE_PRIVILEGE_ENABLED : 0;
        REQUIRE(LookupPrivilegeValueW(NULL, name, &p.Privileges[0].Luid));
        REQUIRE(AdjustTokenPrivileges(token, FALSE, &p, 0, NULL, NULL));
    }
    CloseHandle(token);
    REQUIRE(ProcessHivePrivileges() == (on ? 2 : 0));
}

TEST_CASE("every other user's items go: a signed-in user's hive where it is, another's loaded from its file") {
    ts::EnableHivePrivileges();
    DropStagedProfiles();
    ts::RemoveTree(kRoot);
    struct Case {
        const char* what;
        HiveKind first;
        HiveKind second;
    } cases[] = {
        {"both signed out", kHiveUnloaded, kHiveUnloaded},
        {"the first signed in", kHiveLoaded, kHiveUnloaded},
        {"the first's hive damaged: the second still cleaned", kHiveDamaged, kHiveUnloaded},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        StagedUser a = StageUser(L"S-1-5-21-1111-2222-3333-1001", c.first);
        StagedUser b = StageUser(L"S-1-5-21-1111-2222-3333-1002", c.second);
        // The system's accounts are no one's: never looked at.
        REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\S-1-5-18").c_str(),
                              L"ProfileImagePath", L"C:\\windows\\system32\\config\\systemprofile"));
        g_seen.clear();
        std::vector<std::wstring> before = UsersKeys();
        g_userHiveHook = LookInside;
        ts::LogCapture capture(std::wstring(kRoot) + L"\\run.log");
        TakeProtectedIdentities();  // as the run does at its start
        int left = RemoveOtherUsersItems();
        g_userHiveHook = NULL;
        std::vector<std::string> lines;
        for (const ts::LogEntry& l : capture.Entries()) lines.push_back(l.level + "|" + l.message);
        INFO("lines: ", ts::Join(lines));

        CHECK(left == (c.first == kHiveDamaged ? 1 : 0));
        REQUIRE(g_seen.size() == (c.first == kHiveDamaged ? 1u : 2u));
        for (const Seen& s : g_seen) {
            CAPTURE(ts::Narrow(s.sid));
            CHECK_FALSE(s.productKey);
            CHECK(s.otherProductKey);
            CHECK(s.bystanderKey);
            CHECK(s.underSid == (s.sid == a.sid && c.first == kHiveLoaded));
        }
        // No hive of the run's own stays loaded; a signed-in user's stays.
        for (const std::wstring& name : UsersKeys()) {
            bool earlier = false;
            for (const std::wstring& b : before) earlier = earlier || b == name;
            CAPTURE(ts::Narrow(name));
            CHECK((earlier || name.find(L"Tavrin.Lumivane.") == std::wstring::npos));
        }
        HKEY still = NULL;
        CHECK((RegOpenKeyExW(HKEY_USERS, a.sid.c_str(), 0, KEY_READ, &still) == ERROR_SUCCESS) ==
              (c.first == kHiveLoaded));
        if (still) RegCloseKey(still);

        CHECK(FilesOfUserGone(b));
        CHECK(BystandersOfUserStay(b));
        CHECK(BystandersOfUserStay(a));
        CHECK(FilesOfUserGone(a) == (c.first != kHiveDamaged));
        bool named = false;
        for (const std::string& l : lines)
            named = named || (l.find("ERROR|cannot load the registry of user S-1-5-21-1111-2222-3333-1001") == 0);
        CHECK(named == (c.first == kHiveDamaged));
        Unstage(a);
        Unstage(b);
        ts::DeleteTree(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\S-1-5-18").c_str());
        ts::RemoveTree(kRoot);
    }
}

TEST_CASE("with /KEEPDATA every other user's settings stay, logged as kept; their shortcuts and groups go") {
    ts::EnableHivePrivileges();
    DropStagedProfiles();
    ts::RemoveTree(kRoot);
    // One signed out, one signed in: the data of both stay.
    StagedUser a = StageUser(L"S-1-5-21-1111-2222-3333-1001", kHiveUnloaded);
    StagedUser b = StageUser(L"S-1-5-21-1111-2222-3333-1002", kHiveLoaded);
    g_seen.clear();
    g_userHiveHook = LookInside;
    ts::LogCapture capture(std::wstring(kRoot) + L"\\run.log");
    TakeProtectedIdentities();
    int left = RemoveOtherUsersItems(true);
    g_userHiveHook = NULL;
    std::vector<std::string> lines;
    for (const ts::LogEntry& l : capture.Entries()) lines.push_back(l.level + "|" + l.message);
    INFO("lines: ", ts::Join(lines));

    CHECK(left == 0);
    REQUIRE(g_seen.size() == 2u);
    for (const Seen& s : g_seen) {
        CAPTURE(ts::Narrow(s.sid));
        CHECK(s.productKey);
        CHECK(s.otherProductKey);
        CHECK(s.bystanderKey);
    }
    CHECK(ts::Exists(a.appData + L"\\Tavrin\\Lumivane\\cache\\data.txt"));
    CHECK(ts::Exists(b.appData + L"\\Tavrin\\Lumivane\\cache\\data.txt"));
    std::wstring programs[2];
    const StagedUser* users[2] = {&a, &b};
    for (int i = 0; i < 2; i++) {
        const StagedUser& u = *users[i];
        programs[i] = u.profile + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
        CHECK_FALSE(ts::Exists(u.profile + L"\\Desktop\\Orvanta.lnk"));
        CHECK_FALSE(ts::Exists(u.profile + L"\\Desktop\\" + kChinese + L".lnk"));
        CHECK_FALSE(ts::Exists(programs[i] + L"\\Orvanta"));
        CHECK_FALSE(ts::Exists(programs[i] + L"\\" + kChinese));
        CHECK(BystandersOfUserStay(u));
    }
    std::vector<std::string> kept;
    for (const std::string& l : lines)
        if (l.find("keep ") != std::string::npos) kept.push_back(l);
    std::vector<std::string> expected = {
        "INFO |keep HKU\\" + ts::Narrow(a.sid) + "\\Software\\Tavrin\\Lumivane (/KEEPDATA)",
        "INFO |keep " + ts::Narrow(a.appData) + "\\Tavrin\\Lumivane (/KEEPDATA)",
        "INFO |keep HKU\\" + ts::Narrow(b.sid) + "\\Software\\Tavrin\\Lumivane (/KEEPDATA)",
        "INFO |keep " + ts::Narrow(b.appData) + "\\Tavrin\\Lumivane (/KEEPDATA)",
    };
    CHECK(kept == expected);
    for (const std::string& l : lines) {
        CHECK(l.find("left behind") == std::string::npos);
        CHECK(l.find("Tavrin\\Lumivane of user") == std::string::npos);  // no removal line for the settings
    }
    Unstage(a);
    Unstage(b);
    ts::RemoveTree(kRoot);
}

TEST_CASE("a user's folder setting is followed only where it leads inside their own profile") {
    ts::EnableHivePrivileges();
    DropStagedProfiles();
    ts::RemoveTree(kRoot);
    wchar_t windows[MAX_PATH] = {};
    REQUIRE(GetWindowsDirectoryW(windows, MAX_PATH) > 0);
    std::wstring decoyRoot = std::wstring(windows) + L"\\OtherUsersTest";
    const wchar_t* sid = L"S-1-5-21-1111-2222-3333-1003";
    std::wstring profile = std::wstring(kRoot) + L"\\" + sid;
    std::wstring standard = profile + L"\\AppData\\Roaming";
    struct Case {
        const char* what;
        std::wstring value;    // the AppData setting
        std::wstring stageAt;  // where the items are; "" for nowhere the run could reach
        bool followed;
    } cases[] = {
        {"inside the Windows folder", decoyRoot, decoyRoot, false},
        {"another profile's own folder", std::wstring(kRoot) + L"\\S-1-5-21-1111-2222-3333-1009\\Documents",
         std::wstring(kRoot) + L"\\S-1-5-21-1111-2222-3333-1009\\Documents", false},
        {"a folder of the user's own choice outside the profile", std::wstring(kRoot) + L"\\elsewhere",
         std::wstring(kRoot) + L"\\elsewhere", false},
        {"the literal form of the standard place", L"\\\\?\\" + standard, standard, false},
        {"a share", L"\\\\server\\home\\bea", L"", false},
        {"a device", L"\\\\.\\pipe\\bea", L"", false},
        {"a relative path", L"AppData\\Roaming", standard, false},
        {"another variable", L"%APPDATA%", standard, false},
        {"out of the profile by ..", L"%USERPROFILE%\\..\\S-1-5-21-1111-2222-3333-1009\\Documents",
         std::wstring(kRoot) + L"\\S-1-5-21-1111-2222-3333-1009\\Documents", false},
        {"a folder inside the profile other than the standard one", L"%USERPROFILE%\\Roaming2",
         profile + L"\\Roaming2", true},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        StagedUser third = StageUser(L"S-1-5-21-1111-2222-3333-1009", kHiveUnloaded);
        StagedUser u = StageUser(sid, kHiveUnloaded, c.value, c.stageAt.empty() ? standard : c.stageAt);
        ts::LogCapture capture(std::wstring(kRoot) + L"\\run.log");
        TakeProtectedIdentities();  // as the run does at its start
        int left = RemoveOtherUsersItems();
        std::vector<std::string> lines;
        for (const ts::LogEntry& l : capture.Entries()) lines.push_back(l.level + "|" + l.message);
        INFO("lines: ", ts::Join(lines));
        CHECK(ts::Exists(u.appData + L"\\Tavrin\\Lumivane\\cache\\data.txt") == !c.followed);
        CHECK(ts::Exists(u.appData + L"\\Tavrin\\Other\\keep.txt"));
        // Not followed is not left behind: a redirected folder the run can't
        // reach is no failure of the run.
        CHECK(left == 0);
        bool warned = false;
        std::string expected = "WARN |the AppData folder of user " + ts::Narrow(sid) + ", " + ts::Narrow(c.value) +
                               ", leads outside their profile: not followed";
        for (const std::string& l : lines) warned = warned || l == expected;
        CHECK(warned == !c.followed);
        // The rest of the user's items go all the same.
        CHECK_FALSE(ts::Exists(u.profile + L"\\Desktop\\Orvanta.lnk"));
        Unstage(u);
        Unstage(third);
        ts::RemoveTree(kRoot);
        ts::RemoveTree(decoyRoot);
    }
}

TEST_CASE("the sweep's own paths: the maker's empty items, the running account, a profile path with a variable") {
    ts::EnableHivePrivileges();
    DropStagedProfiles();
    ts::RemoveTree(kRoot);
    const wchar_t* sid = L"S-1-5-21-1111-2222-3333-1004";
    // The maker's other product gone: the user's maker key and folder are
    // empty once the product's items go, and go too.
    {
        StagedUser u = StageUser(sid, kHiveLoaded);
        ts::DeleteTree(HKEY_USERS, (u.sid + L"\\Software\\Tavrin\\Other").c_str());
        ts::RemoveTree(u.appData + L"\\Tavrin\\Other");
        g_seen.clear();
        ts::LogCapture capture(std::wstring(kRoot) + L"\\run.log");
        TakeProtectedIdentities();
        CHECK(RemoveOtherUsersItems() == 0);
        std::vector<std::string> messages;
        for (const ts::LogEntry& l : capture.Entries()) messages.push_back(l.message);
        INFO("lines: ", ts::Join(messages));
        CHECK_FALSE(ts::KeyExists(HKEY_USERS, (u.sid + L"\\Software\\Tavrin").c_str()));
        CHECK(ts::KeyExists(HKEY_USERS, (u.sid + L"\\Software\\Bystander").c_str()));
        CHECK_FALSE(ts::Exists(u.appData + L"\\Tavrin"));
        bool keyLine = false, folderLine = false;
        for (const std::string& m : messages) {
            keyLine = keyLine || m == "remove empty maker key HKU\\" + ts::Narrow(u.sid) + "\\Software\\Tavrin";
            folderLine = folderLine || m == "remove empty maker folder " + ts::Narrow(u.appData) + "\\Tavrin";
        }
        CHECK(keyLine);
        CHECK(folderLine);
        Unstage(u);
        ts::RemoveTree(kRoot);
    }
    // The running account's own entry is no other user: a decoy profile
    // under its name keeps its items.
    {
        std::wstring self = RunningAccountSid();
        REQUIRE_FALSE(self.empty());
        std::wstring entry = std::wstring(kProfileList) + L"\\" + self;
        std::wstring earlier;
        {
            HKEY key = NULL;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
                wchar_t value[MAX_PATH] = {};
                DWORD bytes = sizeof(value) - sizeof(wchar_t);
                if (RegQueryValueExW(key, L"ProfileImagePath", NULL, NULL, (BYTE*)value, &bytes) == ERROR_SUCCESS)
                    earlier = value;
                RegCloseKey(key);
            }
        }
        // Files only: the running account's own registry is loaded, and no
        // test may unload it.
        std::wstring decoy = std::wstring(kRoot) + L"\\decoy";
        WriteItem(decoy + L"\\AppData\\Roaming\\Tavrin\\Lumivane\\data.txt");
        WriteItem(decoy + L"\\Desktop\\Orvanta.lnk");
        REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, entry.c_str(), L"ProfileImagePath", decoy));
        TakeProtectedIdentities();  // anew: the folders above were made since
        CHECK(RemoveOtherUsersItems() == 0);
        CHECK(ts::Exists(decoy + L"\\AppData\\Roaming\\Tavrin\\Lumivane\\data.txt"));
        CHECK(ts::Exists(decoy + L"\\Desktop\\Orvanta.lnk"));
        if (earlier.empty())
            ts::DeleteTree(HKEY_LOCAL_MACHINE, entry.c_str());
        else
            REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, entry.c_str(), L"ProfileImagePath", earlier));
        ts::RemoveTree(kRoot);
    }
    // A profile path written with the system's variables.
    {
        StagedUser u = StageUser(sid, kHiveUnloaded);
        wchar_t drive[8] = {};
        REQUIRE(GetEnvironmentVariableW(L"SystemDrive", drive, 8) == 2);
        REQUIRE(u.profile.compare(0, 2, drive) == 0);
        REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + sid).c_str(),
                              L"ProfileImagePath", L"%SystemDrive%" + u.profile.substr(2)));
        ts::LogCapture capture(std::wstring(kRoot) + L"\\variable.log");
        // Anew: the profile is made again, and Wine may give its folders
        // the file ids of the first block's, which are noted as protected.
        TakeProtectedIdentities();
        CHECK(RemoveOtherUsersItems() == 0);
        std::vector<std::string> messages;
        for (const ts::LogEntry& l : capture.Entries()) messages.push_back(l.level + " " + l.message);
        INFO("lines: ", ts::Join(messages));
        CHECK(FilesOfUserGone(u));
        CHECK(BystandersOfUserStay(u));
        Unstage(u);
        ts::RemoveTree(kRoot);
    }
}

// What the privileges row's hooks saw. The first user's walk blocks at its
// first entry until the second user's hive is loaded; then the blocked
// thread looks at the privileges it acts with, and goes on.
struct PrivilegeWatch {
    std::wstring blockedProfile;
    HANDLE release;
    HANDLE looked;
    HANDLE blockedThread;  // once it blocked
    volatile bool blocked;
    volatile bool released;
    int sawAtRelease;              // hive privileges the blocked thread acts with, when released
    volatile LONG listedAfter;     // entries its walk listed after its release
    std::vector<std::string> calls;      // each hive call: its thread's own token, the process's
    std::vector<std::string> afterLoad;  // right after each load, on the loading thread
};
static PrivilegeWatch g_watch;

static void BlockUntilNextLoad(const wchar_t* entry) {
    if (wcsncmp(entry, g_watch.blockedProfile.c_str(), g_watch.blockedProfile.size()) != 0) return;
    if (g_watch.blocked) {
        InterlockedIncrement(&g_watch.listedAfter);
        return;
    }
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_watch.blockedThread,
                    SYNCHRONIZE, FALSE, 0);
    g_watch.blocked = true;
    WaitForSingleObject(g_watch.release, 60000);
    g_watch.sawAtRelease = EffectiveHivePrivileges();
    SetEvent(g_watch.looked);
}

static void AtHiveCall(const wchar_t*, bool load) {
    g_watch.calls.push_back(std::string(load ? "load" : "unload") + " thread " + std::to_string(ThreadHivePrivileges()) +
                            " process " + std::to_string(ProcessHivePrivileges()));
    // Only a load after the first user was given up.
    if (!load || !g_watch.blocked || g_watch.released) return;
    g_watch.released = true;
    SetEvent(g_watch.release);
    WaitForSingleObject(g_watch.looked, 60000);
}

static void AfterLoad(HKEY, const wchar_t*) {
    g_watch.afterLoad.push_back("thread " + std::to_string(ThreadHivePrivileges()) + " process " +
                                std::to_string(ProcessHivePrivileges()));
}

TEST_CASE("the hive privileges are on for the load and the unload alone, on the loading thread's own token") {
    struct Case {
        std::string what;
        bool startedOn;  // the process's token had them on before the run: not the run's to change
    } cases[] = {
        {"the process's token without them", false},
        {"the process's token with them on from the start", true},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::EnableHivePrivileges();  // for staging the hives
        DropStagedProfiles();
        ts::RemoveTree(kRoot);
        StagedUser a = StageUser(L"S-1-5-21-1111-2222-3333-1021", kHiveUnloaded);
        StagedUser b = StageUser(L"S-1-5-21-1111-2222-3333-1022", kHiveUnloaded);
        SetProcessHivePrivileges(c.startedOn);
        const int process = c.startedOn ? 2 : 0;
        g_watch = PrivilegeWatch();
        g_watch.blockedProfile = a.profile + L"\\";
        g_watch.release = CreateEventW(NULL, TRUE, FALSE, NULL);
        g_watch.looked = CreateEventW(NULL, TRUE, FALSE, NULL);
        g_watch.sawAtRelease = -3;
        DWORD bound = g_userStepBoundMs;
        g_userStepBoundMs = 3000;  // the next user's steps pause 500 ms between attempts
        g_entryListedHook = BlockUntilNextLoad;
        g_hiveCallHook = AtHiveCall;
        g_userHiveHook = AfterLoad;
        ts::LogCapture capture(std::wstring(kRoot) + L"\\run.log");
        TakeProtectedIdentities();
        const BoundedRun* run = RunOtherUsersWithin(60000);
        // The released thread goes on: it must end, having done nothing.
        bool blockedEnded = g_watch.blockedThread && WaitForSingleObject(g_watch.blockedThread, 30000) == WAIT_OBJECT_0;
        g_entryListedHook = NULL;
        g_hiveCallHook = NULL;
        g_userHiveHook = NULL;
        g_userStepBoundMs = bound;
        std::vector<std::string> lines;
        for (const ts::LogEntry& l : capture.Entries()) lines.push_back(l.level + "|" + l.message);
        INFO("lines: ", ts::Join(lines));
        INFO("hive calls: ", ts::Join(g_watch.calls));
        REQUIRE_MESSAGE(run != NULL, "the steps for every other user did not end within 60 s");
        CHECK(run->left >= 1);

        // Each call on its thread's own token, with both on; the process's
        // token as it was.
        std::string call = " thread 2 process " + std::to_string(process);
        std::vector<std::string> expected = {"load" + call, "unload" + call, "load" + call, "unload" + call};
        CHECK(g_watch.calls == expected);
        std::vector<std::string> after(2, "thread -1 process " + std::to_string(process));
        CHECK(g_watch.afterLoad == after);
        CHECK(ThreadHivePrivileges() == -1);
        CHECK(ProcessHivePrivileges() == process);
        // The given-up thread, woken while the next hive loads: it holds
        // nothing the process does not, opens nothing more, writes no line.
        REQUIRE(g_watch.released);
        CHECK(g_watch.sawAtRelease == process);
        CHECK(blockedEnded);
        CHECK(g_watch.listedAfter == 0);
        CHECK(ProductFilesOfUserStay(a));
        CHECK(FilesOfUserGone(b));
        CHECK(BystandersOfUserStay(b));
        std::string given = "ERROR|the steps for user " + ts::Narrow(a.sid) +
                            " made no progress for 3 s: given up, their files are left behind";
        size_t at = 0;
        while (at < lines.size() && lines[at] != given) at++;
        REQUIRE(at < lines.size());
        for (size_t i = at + 1; i < lines.size(); i++) CHECK(lines[i].find(ts::Narrow(a.profile)) == std::string::npos);
        CloseHandle(g_watch.release);
        CloseHandle(g_watch.looked);
        if (g_watch.blockedThread) CloseHandle(g_watch.blockedThread);
        ts::EnableHivePrivileges();
        Unstage(a);
        Unstage(b);
        ts::RemoveTree(kRoot);
    }
}

// A folder of the first user that never ends: each folder in it gains two
// more as it is listed.
static std::wstring g_growing;
static volatile LONG g_grownListed;

static void GrowForever(const wchar_t* entry) {
    size_t n = g_growing.size();
    if (wcsncmp(entry, g_growing.c_str(), n) != 0 || entry[n] != L'\\') return;
    InterlockedIncrement(&g_grownListed);
    DWORD attributes = GetFileAttributesW(entry);
    if (wcslen(entry) > 200 || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    CreateDirectoryW((std::wstring(entry) + L"\\a").c_str(), NULL);
    CreateDirectoryW((std::wstring(entry) + L"\\b").c_str(), NULL);
}

TEST_CASE("a user whose folder grows forever is left behind at their limit of entries, and the next user is cleaned") {
    ts::EnableHivePrivileges();
    DropStagedProfiles();
    ts::RemoveTree(kRoot);
    StagedUser a = StageUser(L"S-1-5-21-1111-2222-3333-1031", kHiveUnloaded);
    StagedUser b = StageUser(L"S-1-5-21-1111-2222-3333-1032", kHiveUnloaded);
    g_growing = a.appData + L"\\Tavrin\\Lumivane";
    g_grownListed = 0;
    LONG limit = g_userStepLimit;
    g_userStepLimit = 2000;
    g_entryListedHook = GrowForever;
    ts::LogCapture capture(std::wstring(kRoot) + L"\\run.log");
    TakeProtectedIdentities();
    const BoundedRun* run = RunOtherUsersWithin(60000);
    g_entryListedHook = NULL;
    g_userStepLimit = limit;
    std::vector<std::string> lines;
    for (const ts::LogEntry& l : capture.Entries()) lines.push_back(l.level + "|" + l.message);
    INFO("lines: ", ts::Join(lines));
    REQUIRE_MESSAGE(run != NULL, "the steps for every other user did not end within 60 s");
    CHECK(run->left >= 1);
    CHECK(g_grownListed <= 2000);
    CHECK(ts::Exists(g_growing + L"\\cache\\data.txt"));
    CHECK(ts::CountOf(lines, "ERROR|the steps for user " + ts::Narrow(a.sid) +
                                 " reached their limit of 2000 entries: given up, their files are left behind") == 1);
    CHECK(ts::CountOf(lines, "ERROR|left behind: " + ts::Narrow(g_growing) + " of user " + ts::Narrow(a.sid)) == 1);
    CHECK(FilesOfUserGone(b));
    CHECK(BystandersOfUserStay(b));
    Unstage(a);
    Unstage(b);
    ts::RemoveTree(kRoot);
}

// Moves the staged user's profile folder to parent\<sid> (the profile list
// says so too).
static void MoveProfile(StagedUser* u, const std::wstring& parent) {
    REQUIRE(ts::MakeDirs(parent));
    std::wstring moved = parent + L"\\" + u->sid;
    REQUIRE(MoveFileW(u->profile.c_str(), moved.c_str()));
    u->appData = moved + u->appData.substr(u->profile.size());
    u->profile = moved;
    REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + u->sid).c_str(),
                          L"ProfileImagePath", u->profile));
}

static const wchar_t kSharedParent[] = L"C:\\scratch\\other-users\\shared";

// The folders above a profile in kSharedParent can be changed by another
// account, as on Windows where users made that folder.
static bool SharedParentUntrusted(const wchar_t* path) { return lstrcmpiW(path, kSharedParent) != 0; }

static std::vector<std::wstring> g_loadedFor;

static void NoteLoaded(HKEY, const wchar_t* sid) { g_loadedFor.push_back(sid); }

static void NoteLoadCall(const wchar_t* name, bool load) {
    if (load) g_loadedFor.push_back(std::wstring(L"call ") + name);
}

TEST_CASE("a signed-out user's hive is loaded only from their judged profile folder, a plain file with one name") {
    const wchar_t* sid = L"S-1-5-21-1111-2222-3333-1041";
    enum Spoil { kParentUntrusted, kProfileLink, kHiveSecondName };
    struct Case {
        std::string what;
        Spoil spoil;
        const char* why;
    } cases[] = {
        {"the folders above the profile can be changed by another account", kParentUntrusted,
         "its profile folder is refused"},
        {"the profile folder is a folder link", kProfileLink, "its profile folder is refused"},
        {"NTUSER.DAT has a second name", kHiveSecondName, "it is no plain file with one name in the profile folder"},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        ts::EnableHivePrivileges();
        DropStagedProfiles();
        REQUIRE(ts::RemoveHostTree(kRoot));
        StagedUser u = StageUser(sid, kHiveUnloaded);
        StagedUser b = StageUser(L"S-1-5-21-1111-2222-3333-1042", kHiveUnloaded);
        std::wstring profile = u.profile;
        if (c.spoil == kParentUntrusted) {
            MoveProfile(&u, kSharedParent);
            profile = u.profile;
        }
        if (c.spoil == kProfileLink) {
            std::wstring real = std::wstring(kRoot) + L"\\real";
            MoveProfile(&u, real);
            REQUIRE(ts::MakeHostLink(profile, ts::HostPath(u.profile)));
            REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + sid).c_str(),
                                  L"ProfileImagePath", profile));
        }
        if (c.spoil == kHiveSecondName)
            REQUIRE(CreateHardLinkW((std::wstring(kRoot) + L"\\second.dat").c_str(), (profile + L"\\NTUSER.DAT").c_str(),
                                    NULL));
        g_loadedFor.clear();
        g_userHiveHook = NoteLoaded;
        g_hiveCallHook = NoteLoadCall;
        ts::LogCapture capture(std::wstring(kRoot) + L"\\run.log");
        TakeProtectedIdentities();
        int left;
        {
            ts::TrustStandIn trust(c.spoil == kParentUntrusted ? SharedParentUntrusted : NULL);
            left = RemoveOtherUsersItems();
        }
        g_userHiveHook = NULL;
        g_hiveCallHook = NULL;
        std::vector<std::string> lines;
        for (const ts::LogEntry& l : capture.Entries()) lines.push_back(l.level + "|" + l.message);
        INFO("lines: ", ts::Join(lines));
        CHECK(left == 1);
        // One load, the other user's.
        CHECK(g_loadedFor.size() == 2u);
        CHECK((g_loadedFor.size() == 2u && g_loadedFor[1] == b.sid));
        CHECK(ts::CountOf(lines, "ERROR|the registry of user " + ts::Narrow(sid) + " is not loaded from " +
                                     ts::Narrow(profile) + "\\NTUSER.DAT: " + c.why +
                                     ", their items are left behind") == 1);
        CHECK(ProductFilesOfUserStay(u));
        CHECK(FilesOfUserGone(b));
        Unstage(u);
        Unstage(b);
        REQUIRE(ts::RemoveHostTree(kRoot));
    }
}

// The other user's lock, as a never-released opportunistic lock holds an
// open up: the walk blocks for good inside the first user's profile.
static HANDLE g_never;

static void BlockInFirstUser(const wchar_t* entry) {
    if (wcsstr(entry, L"\\S-1-5-21-1111-2222-3333-1011\\")) WaitForSingleObject(g_never, INFINITE);
}

// Last in the file: the blocked thread stays blocked to the program's end.
TEST_CASE("a user's step that blocks is given up within the bound, and the next user is still cleaned") {
    ts::EnableHivePrivileges();
    DropStagedProfiles();
    ts::RemoveTree(kRoot);
    StagedUser a = StageUser(L"S-1-5-21-1111-2222-3333-1011", kHiveUnloaded);
    StagedUser b = StageUser(L"S-1-5-21-1111-2222-3333-1012", kHiveUnloaded);
    g_never = CreateEventW(NULL, TRUE, FALSE, NULL);
    DWORD bound = g_userStepBoundMs;
    g_userStepBoundMs = 3000;
    g_entryListedHook = BlockInFirstUser;
    ts::LogCapture capture(std::wstring(kRoot) + L"\\run.log");
    TakeProtectedIdentities();
    // 3 s for the blocked user and a few for the next: a run that hangs
    // fails here, by name.
    const BoundedRun* run = RunOtherUsersWithin(60000);
    g_entryListedHook = NULL;
    g_userStepBoundMs = bound;
    std::vector<std::string> lines;
    for (const ts::LogEntry& l : capture.Entries()) lines.push_back(l.level + "|" + l.message);
    INFO("lines: ", ts::Join(lines));
    REQUIRE_MESSAGE(run != NULL, "the steps for every other user did not end within 60 s");
    int left = run->left;
    CHECK(left >= 1);
    bool named = false;
    for (const std::string& l : lines)
        named = named || l == "ERROR|the steps for user S-1-5-21-1111-2222-3333-1011 made no progress for 3 s: "
                              "given up, their files are left behind";
    CHECK(named);
    CHECK(FilesOfUserGone(b));
    CHECK(BystandersOfUserStay(b));
    Unstage(a);
    Unstage(b);
}
