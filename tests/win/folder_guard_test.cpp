// The folder guard against the real folders of the prefix: every protected
// folder in several spellings (its 8.3 name, a trailing dot, trailing
// separators, another case, forward slashes), folders above protected ones,
// folders below them that stay deletable, folder links leading to protected
// folders, the sources read at question time (ProfileList, ProgramW6432, the
// temporary folder), and the one ERROR line of a refusal.
#include <doctest/doctest.h>
#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "files.h"
#include "log_capture.h"
#include "processes.h"
#include "registry.h"
#include "uninstall/folder_guard.h"

static const wchar_t kScratch[] = L"C:\\scratch\\guard";
// Made by folder_guard_test.pre.sh: host links that Windows code sees as
// folder links.
static const wchar_t kLinkToWindows[] = L"C:\\scratch\\guard-links\\windows";
static const wchar_t kLinkAboveAppData[] = L"C:\\scratch\\guard-links\\appdata-parent";
static const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
static const wchar_t kTestProfileKey[] =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-7-7-7-4242";

static std::wstring ShellFolder(int csidl) {
    wchar_t path[MAX_PATH] = {0};
    if (SHGetFolderPathW(NULL, csidl | CSIDL_FLAG_DONT_VERIFY, NULL, SHGFP_TYPE_CURRENT, path) != S_OK) return L"";
    return path;
}

static std::wstring TempFolder() {
    wchar_t path[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, path);
    std::wstring p = path;
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    return p;
}

static std::wstring ShortName(const std::wstring& path) {
    wchar_t out[MAX_PATH] = {0};
    DWORD n = GetShortPathNameW(path.c_str(), out, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(out) : std::wstring();
}

static std::wstring Parent(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

static std::wstring Upper(std::wstring s) {
    CharUpperBuffW(&s[0], (DWORD)s.size());
    return s;
}

static std::wstring Lower(std::wstring s) {
    CharLowerBuffW(&s[0], (DWORD)s.size());
    return s;
}

static std::wstring Slashes(std::wstring s) {
    for (wchar_t& c : s)
        if (c == L'\\') c = L'/';
    return s;
}

static FolderVerdict Judge(const std::wstring& path, std::wstring* decider = nullptr) {
    wchar_t folder[kGuardPathChars];
    FolderVerdict v = JudgeFolderPath(path.c_str(), folder);
    if (decider) *decider = folder;
    return v;
}

static const char* Name(FolderVerdict v) {
    switch (v) {
        case kFolderAllowed: return "allowed";
        case kFolderHoldsProtected: return "holds";
        case kFolderIsProtected: return "is";
        case kFolderUnclear: return "unclear";
    }
    return "?";
}

// Puts the variables and the profile list the guard reads back as they were.
struct GuardFixture {
    std::wstring tmp, temp, programW6432, commonW6432;
    bool hadProgramW6432, hadCommonW6432;
    GuardFixture() {
        tmp = ts::GetEnv(L"TMP");
        temp = ts::GetEnv(L"TEMP");
        wchar_t buf[8];
        hadProgramW6432 = GetEnvironmentVariableW(L"ProgramW6432", buf, 8) > 0;
        hadCommonW6432 = GetEnvironmentVariableW(L"CommonProgramW6432", buf, 8) > 0;
        programW6432 = ts::GetEnv(L"ProgramW6432");
        commonW6432 = ts::GetEnv(L"CommonProgramW6432");
        ts::DeleteTree(HKEY_LOCAL_MACHINE, kTestProfileKey);
        ts::RemoveTree(kScratch);
        ts::MakeDirs(kScratch);
    }
    ~GuardFixture() {
        SetEnvironmentVariableW(L"TMP", tmp.c_str());
        SetEnvironmentVariableW(L"TEMP", temp.c_str());
        SetEnvironmentVariableW(L"ProgramW6432", hadProgramW6432 ? programW6432.c_str() : NULL);
        SetEnvironmentVariableW(L"CommonProgramW6432", hadCommonW6432 ? commonW6432.c_str() : NULL);
        ts::DeleteTree(HKEY_LOCAL_MACHINE, kTestProfileKey);
        ts::RemoveTree(kScratch);
    }
};

struct ProtectedFolder {
    const char* what;
    std::wstring path;
};

static std::vector<ProtectedFolder> ProtectedFolders() {
    std::wstring profile = ShellFolder(CSIDL_PROFILE);
    return {
        {"Windows", ShellFolder(CSIDL_WINDOWS)},
        {"system", ShellFolder(CSIDL_SYSTEM)},
        {"Program Files", ShellFolder(CSIDL_PROGRAM_FILES)},
        {"Common Files", ShellFolder(CSIDL_PROGRAM_FILES_COMMON)},
        {"all-users data", ShellFolder(CSIDL_COMMON_APPDATA)},
        {"profile", profile},
        {"folder of the profiles", Parent(profile)},
        {"desktop", ShellFolder(CSIDL_DESKTOPDIRECTORY)},
        {"all users' desktop", ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY)},
        {"documents", ShellFolder(CSIDL_PERSONAL)},
        {"all users' documents", ShellFolder(CSIDL_COMMON_DOCUMENTS)},
        {"application data", ShellFolder(CSIDL_APPDATA)},
        {"local application data", ShellFolder(CSIDL_LOCAL_APPDATA)},
        {"Start Menu", ShellFolder(CSIDL_STARTMENU)},
        {"all users' Start Menu", ShellFolder(CSIDL_COMMON_STARTMENU)},
        {"Programs", ShellFolder(CSIDL_PROGRAMS)},
        {"all users' Programs", ShellFolder(CSIDL_COMMON_PROGRAMS)},
        {"Startup", ShellFolder(CSIDL_STARTUP)},
        {"all users' Startup", ShellFolder(CSIDL_COMMON_STARTUP)},
        {"fonts", ShellFolder(CSIDL_FONTS)},
        {"temporary folder", TempFolder()},
    };
}

TEST_CASE_FIXTURE(GuardFixture, "every protected folder is refused, however it is spelt") {
    for (const ProtectedFolder& f : ProtectedFolders()) {
        CAPTURE(f.what);
        CAPTURE(ts::Narrow(f.path));
        REQUIRE(f.path.size() > 3);
        std::vector<std::pair<const char*, std::wstring>> spellings = {
            {"as resolved", f.path},
            {"trailing dot", f.path + L"."},
            {"trailing dots and blanks", f.path + L". ."},
            {"trailing separators", f.path + L"\\\\\\"},
            {"upper case", Upper(f.path)},
            {"lower case", Lower(f.path)},
            {"forward slashes", Slashes(f.path) + L"/"},
            {"doubled separators", f.path.substr(0, 3) + L"\\\\" + f.path.substr(3)},
            {"through its parent's \"..\"", f.path + L"\\Tavrin\\.."},
        };
        std::wstring shortName = ShortName(f.path);
        if (!shortName.empty()) spellings.push_back({"8.3 name", shortName});
        for (const auto& s : spellings) {
            CAPTURE(s.first);
            CAPTURE(ts::Narrow(s.second));
            std::wstring decider;
            FolderVerdict v = Judge(s.second, &decider);
            CHECK(Name(v) == std::string("is"));
            CHECK_FALSE(decider.empty());
        }
    }
}

TEST_CASE_FIXTURE(GuardFixture, "an 8.3 name is resolved: Program Files by its short name, and a folder below it") {
    std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    std::wstring shortName = ShortName(programFiles);
    CAPTURE(ts::Narrow(shortName));
    // "Program Files" does not fit 8.3: the system gives it another name.
    REQUIRE(!shortName.empty());
    REQUIRE(Upper(shortName) != Upper(programFiles));
    std::wstring decider;
    CHECK(Judge(shortName, &decider) == kFolderIsProtected);
    CHECK(Upper(decider) == Upper(programFiles));
    CHECK(Judge(shortName + L"\\", nullptr) == kFolderIsProtected);
    CHECK(Judge(Lower(shortName) + L".", nullptr) == kFolderIsProtected);
    // Below it, existing or not, is the product's place.
    std::wstring below = programFiles + L"\\Tavrin\\Lumivane";
    REQUIRE(ts::MakeDirs(below));
    std::wstring belowShort = ShortName(below);
    REQUIRE(!belowShort.empty());
    CHECK(Judge(belowShort) == kFolderAllowed);
    CHECK(Judge(shortName + L"\\Tavrin\\No Such Folder") == kFolderAllowed);
    ts::RemoveTree(programFiles + L"\\Tavrin");
}

TEST_CASE_FIXTURE(GuardFixture, "folders above protected ones are refused; folders below or beside them are not") {
    std::wstring profile = ShellFolder(CSIDL_PROFILE);
    std::wstring appData = ShellFolder(CSIDL_APPDATA);
    std::wstring programs = ShellFolder(CSIDL_PROGRAMS);
    std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    std::wstring documents = ShellFolder(CSIDL_PERSONAL);
    REQUIRE(ts::MakeDirs(appData + L"\\Tavrin\\Lumivane"));
    REQUIRE(ts::MakeDirs(programs + L"\\Orvanta"));
    REQUIRE(ts::MakeDirs(programFiles + L"\\Orvanta"));

    struct Case { const char* what; std::wstring path; FolderVerdict verdict; } cases[] = {
        {"drive root", L"C:\\", kFolderHoldsProtected},
        {"drive root, forward slash", L"c:/", kFolderHoldsProtected},
        {"folder above the application data", Parent(appData), kFolderHoldsProtected},
        {"folder above the application data, trailing dot", Parent(appData) + L".", kFolderHoldsProtected},
        {"folder of the profiles, 8.3 name", ShortName(Parent(profile)), kFolderIsProtected},
        {"product folder in the application data", appData + L"\\Tavrin\\Lumivane", kFolderAllowed},
        {"maker folder in the application data", appData + L"\\Tavrin", kFolderAllowed},
        {"program group", programs + L"\\Orvanta", kFolderAllowed},
        {"program group, other case and trailing separator", Upper(programs) + L"\\orvanta\\", kFolderAllowed},
        {"install directory in Program Files", programFiles + L"\\Orvanta", kFolderAllowed},
        {"missing folder in the documents", documents + L"\\Orvanta\\Old", kFolderAllowed},
        {"folder in the Windows folder", windows + L"\\Temp", kFolderAllowed},
        {"name that begins like Program Files", programFiles + L"2", kFolderAllowed},
        {"scratch folder", kScratch, kFolderAllowed},
        {"wildcard", windows + L"\\*", kFolderUnclear},
        {"stream of the Windows folder", windows + L"::$INDEX_ALLOCATION", kFolderUnclear},
        {"device path", L"\\\\?\\" + windows, kFolderUnclear},
        {"longer than any folder deletion takes", L"C:\\" + std::wstring(300, L'a'), kFolderUnclear},
        {"empty", L"", kFolderUnclear},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CAPTURE(ts::Narrow(c.path));
        CHECK(Name(Judge(c.path)) == std::string(Name(c.verdict)));
    }
    ts::RemoveTree(appData + L"\\Tavrin");
    ts::RemoveTree(programs + L"\\Orvanta");
    ts::RemoveTree(programFiles + L"\\Orvanta");
}

TEST_CASE_FIXTURE(GuardFixture, "a folder link leading to a protected folder, or above one, is refused") {
    // The links' own paths name nothing protected; what they lead to is.
    for (const wchar_t* link : {kLinkToWindows, kLinkAboveAppData}) {
        DWORD attributes = GetFileAttributesW(link);
        CAPTURE(ts::Narrow(link));
        REQUIRE(attributes != INVALID_FILE_ATTRIBUTES);
        REQUIRE((attributes & FILE_ATTRIBUTE_REPARSE_POINT));
    }
    struct Case { const char* what; std::wstring path; FolderVerdict verdict; } cases[] = {
        {"link to the Windows folder", kLinkToWindows, kFolderIsProtected},
        {"link to it, trailing separator", std::wstring(kLinkToWindows) + L"\\", kFolderIsProtected},
        {"the system folder through the link", std::wstring(kLinkToWindows) + L"\\system32", kFolderIsProtected},
        {"link to the folder above the application data", kLinkAboveAppData, kFolderHoldsProtected},
        {"the application data through the link", std::wstring(kLinkAboveAppData) + L"\\Roaming", kFolderIsProtected},
        {"a missing folder through the link", std::wstring(kLinkToWindows) + L"\\No Such Folder", kFolderAllowed},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CAPTURE(ts::Narrow(c.path));
        CHECK(Name(Judge(c.path)) == std::string(Name(c.verdict)));
    }
}

TEST_CASE_FIXTURE(GuardFixture, "the protected list is read when the question is asked") {
    std::wstring other = std::wstring(kScratch) + L"\\other profile";
    std::wstring pf64 = std::wstring(kScratch) + L"\\pf64";
    std::wstring common64 = pf64 + L"\\Common Files";
    std::wstring tmp = std::wstring(kScratch) + L"\\tmp";
    REQUIRE(ts::MakeDirs(other));
    REQUIRE(ts::MakeDirs(common64));
    REQUIRE(ts::MakeDirs(tmp));
    for (const std::wstring& p : {other, pf64, common64, tmp}) CHECK(Judge(p) == kFolderAllowed);

    // Another user's profile, written as the system writes it.
    HKEY key = NULL;
    REQUIRE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestProfileKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) ==
            ERROR_SUCCESS);
    std::wstring value = L"%SystemDrive%\\scratch\\guard\\other profile";
    RegSetValueExW(key, L"ProfileImagePath", 0, REG_EXPAND_SZ, (const BYTE*)value.c_str(),
                   (DWORD)((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    // The native Program Files of 64-bit Windows, and a temporary folder.
    SetEnvironmentVariableW(L"ProgramW6432", pf64.c_str());
    SetEnvironmentVariableW(L"CommonProgramW6432", common64.c_str());
    SetEnvironmentVariableW(L"TMP", tmp.c_str());
    SetEnvironmentVariableW(L"TEMP", tmp.c_str());

    struct Case { const char* what; std::wstring path; FolderVerdict verdict; } cases[] = {
        {"profile from ProfileList", other, kFolderIsProtected},
        {"profile from ProfileList, upper case", Upper(other) + L"\\", kFolderIsProtected},
        {"folder above it", kScratch, kFolderHoldsProtected},
        {"folder inside it", other + L"\\Tavrin", kFolderAllowed},
        {"ProgramW6432", pf64, kFolderIsProtected},
        {"CommonProgramW6432", common64, kFolderIsProtected},
        {"program folder in ProgramW6432", pf64 + L"\\Tavrin", kFolderAllowed},
        {"temporary folder", tmp, kFolderIsProtected},
        {"folder in the temporary folder", tmp + L"\\Tavrin", kFolderAllowed},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CAPTURE(ts::Narrow(c.path));
        CHECK(Name(Judge(c.path)) == std::string(Name(c.verdict)));
    }

    // Gone again: they protect nothing any more.
    ts::DeleteTree(HKEY_LOCAL_MACHINE, kTestProfileKey);
    SetEnvironmentVariableW(L"ProgramW6432", NULL);
    SetEnvironmentVariableW(L"CommonProgramW6432", NULL);
    SetEnvironmentVariableW(L"TMP", NULL);
    SetEnvironmentVariableW(L"TEMP", NULL);
    for (const std::wstring& p : {other, pf64, common64, tmp}) {
        CAPTURE(ts::Narrow(p));
        CHECK(Judge(p) == kFolderAllowed);
    }
}

TEST_CASE_FIXTURE(GuardFixture, "a refusal logs one ERROR line naming the path and why; an allowance logs nothing") {
    std::wstring documents = ShellFolder(CSIDL_PERSONAL);
    std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    std::wstring allowed = documents + L"\\Orvanta";
    ts::LogCapture log(std::wstring(kScratch) + L"\\guard.log");

    CHECK_FALSE(FolderGuardAllows((documents + L"\\").c_str()));
    CHECK_FALSE(FolderGuardAllows(L"C:\\"));
    CHECK_FALSE(FolderGuardAllows((windows + L"\\*").c_str()));
    CHECK(FolderGuardAllows(allowed.c_str()));

    std::vector<ts::LogEntry> entries = log.Entries();
    REQUIRE(entries.size() == 3);
    for (const ts::LogEntry& e : entries) {
        CHECK(e.level == "ERROR");
        CHECK(e.tag == "Cleanup");
    }
    CHECK(entries[0].message ==
          "refuse to delete " + ts::Narrow(documents) + "\\: it is the protected folder " + ts::Narrow(documents));
    // The drive's root holds every protected folder; the first one asked is named.
    CHECK(entries[1].message ==
          "refuse to delete C:\\: it holds the protected folder " + ts::Narrow(windows));
    CHECK(entries[2].message == "refuse to delete " + ts::Narrow(windows) + "\\*: no plain full path for it");
}
