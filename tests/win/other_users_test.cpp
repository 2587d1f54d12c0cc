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
#include "uninstall/folder_guard.h"
#include "uninstall/other_users.h"

static const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
static const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
static const wchar_t kScratchKey[] = L"Software\\OtherUsersTestHive";
static const wchar_t kRoot[] = L"C:\\scratch\\other-users";
static const wchar_t kChinese[] = L"\u5965\u4E07\u5854";

enum HiveKind { kHiveUnloaded, kHiveLoaded, kHiveDamaged };

struct StagedUser {
    std::wstring sid;
    std::wstring profile;
    std::wstring appData;  // where the items of application data are
};

static void EnablePrivileges() {
    HANDLE token = NULL;
    REQUIRE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    const wchar_t* names[2] = {SE_BACKUP_NAME, SE_RESTORE_NAME};
    for (const wchar_t* name : names) {
        TOKEN_PRIVILEGES p = {};
        p.PrivilegeCount = 1;
        p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(NULL, name, &p.Privileges[0].Luid)) AdjustTokenPrivileges(token, FALSE, &p, 0, NULL, NULL);
    }
    CloseHandle(token);
}

static void WriteItem(const std::wstring& path) {
    REQUIRE(ts::MakeDirs(path.substr(0, path.rfind(L'\\'))));
    REQUIRE(ts::WriteBytes(path, "item\n"));
}

// A user with the product's four items (the shortcut and group under both
// names) and bystanders beside each; appDataValue, when given, is their
// AppData setting.
static StagedUser StageUser(const wchar_t* sid, HiveKind hive, const std::wstring& appDataValue = L"") {
    StagedUser u;
    u.sid = sid;
    RegUnLoadKeyW(HKEY_USERS, sid);  // an earlier run's, while the same wineserver lives
    u.profile = std::wstring(kRoot) + L"\\" + sid;
    std::wstring roaming = u.profile + L"\\AppData\\Roaming";
    u.appData = appDataValue.empty() ? roaming : appDataValue;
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
    ts::DeleteTree(HKEY_CURRENT_USER, kScratchKey);
    HKEY key = NULL;
    REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, kScratchKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) ==
            ERROR_SUCCESS);
    REQUIRE(ts::SetString(key, L"Software\\Tavrin\\Lumivane\\Settings", L"Theme", L"dark"));
    REQUIRE(ts::SetString(key, L"Software\\Tavrin\\Other", L"Keep", L"yes"));
    REQUIRE(ts::SetString(key, L"Software\\Bystander", L"Keep", L"yes"));
    if (!appDataValue.empty()) REQUIRE(ts::SetString(key, kShellFolders, L"AppData", appDataValue));
    LONG saved = RegSaveKeyW(key, file.c_str(), NULL);
    RegCloseKey(key);
    ts::DeleteTree(HKEY_CURRENT_USER, kScratchKey);
    REQUIRE(saved == ERROR_SUCCESS);
    if (hive == kHiveLoaded) REQUIRE(RegLoadKeyW(HKEY_USERS, sid, file.c_str()) == ERROR_SUCCESS);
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

TEST_CASE("every other user's items go: a signed-in user's hive where it is, another's loaded from its file") {
    EnablePrivileges();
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

TEST_CASE("a user's application-data setting leads the removal only to the product's own item") {
    EnablePrivileges();
    ts::RemoveTree(kRoot);
    wchar_t windows[MAX_PATH] = {};
    REQUIRE(GetWindowsDirectoryW(windows, MAX_PATH) > 0);
    std::wstring decoyRoot = std::wstring(windows) + L"\\OtherUsersTest";
    struct Case {
        const char* what;
        std::wstring appData;
        bool itemGoes;
    } cases[] = {
        {"inside the Windows folder", decoyRoot, false},
        {"another profile's own folder", std::wstring(kRoot) + L"\\S-1-5-21-1111-2222-3333-1009\\Documents", false},
        {"a folder of the user's own choice outside the profile", std::wstring(kRoot) + L"\\elsewhere", true},
    };
    for (const Case& c : cases) {
        INFO("case: ", c.what);
        StagedUser third = StageUser(L"S-1-5-21-1111-2222-3333-1009", kHiveUnloaded);
        StagedUser u = StageUser(L"S-1-5-21-1111-2222-3333-1003", kHiveUnloaded, c.appData);
        ts::LogCapture capture(std::wstring(kRoot) + L"\\run.log");
        TakeProtectedIdentities();  // as the run does at its start
        int left = RemoveOtherUsersItems();
        std::vector<std::string> lines;
        for (const ts::LogEntry& l : capture.Entries()) lines.push_back(l.level + "|" + l.message);
        INFO("lines: ", ts::Join(lines));
        CHECK(ts::Exists(c.appData + L"\\Tavrin\\Lumivane\\cache\\data.txt") == !c.itemGoes);
        CHECK(ts::Exists(c.appData + L"\\Tavrin\\Other\\keep.txt"));
        CHECK(left == (c.itemGoes ? 0 : 1));
        // The rest of the user's items go all the same.
        CHECK_FALSE(ts::Exists(u.profile + L"\\Desktop\\Orvanta.lnk"));
        Unstage(u);
        Unstage(third);
        ts::RemoveTree(kRoot);
        ts::RemoveTree(decoyRoot);
    }
}
