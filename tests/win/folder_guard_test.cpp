// The folder guard against the real folders of the prefix: every protected
// folder in several spellings (its 8.3 name, a trailing dot, trailing
// separators, another case, forward slashes), folders above protected ones,
// folders below them that stay deletable, folders inside protected trees,
// folder links leading to protected folders or into their trees, the
// sources read at question time (ProfileList, ProgramW6432, the temporary
// folder, User Shell Folders), and the one ERROR line of a refusal.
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
// The cases' folder links (host links: Wine makes none), each case's in a
// folder of its own; beside kScratch, which each case removes with Windows
// calls.
static const wchar_t kLinks[] = L"C:\\scratch\\guard-links";
// Ends in a separator, so that "User Shell Folders" or "Shell Folders" can be appended as it
// stands.
static const wchar_t kExplorer[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
// There is no CSIDL for the downloads, so the tests reach them by this value name or as
// "Downloads" under the profile.
static const wchar_t kDownloadsValue[] = L"{374DE290-123F-4565-9164-39C4925E467B}";
static const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// The fixture deletes this key and the next one before and after each test, so neither may ever be
// the SID of an account that exists in the prefix.
static const wchar_t kTestProfileKey[] =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-7-7-7-4242";
// A second key, because one case needs two extra profiles listed at the same time.
static const wchar_t kOwnProfileKey[] =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-7-7-7-4243";

// Gives the folder's current path, redirection included, even if the folder does not exist, since
// verification is turned off. Any result but S_OK gives an empty string, which callers must not
// mistake for a path.
static std::wstring ShellFolder(int csidl) {
    wchar_t path[MAX_PATH] = {0};
    if (SHGetFolderPathW(NULL, csidl | CSIDL_FLAG_DONT_VERIFY, NULL, SHGFP_TYPE_CURRENT, path) != S_OK) return L"";
    return path;
}

// GetTempPathW looks at TMP first and then TEMP, and ends its answer in a separator. That
// separator is taken off so the result has the same form as ShellFolder's and the spelling test
// can add its own endings. The limit of 3 characters keeps a root such as "C:\\" whole.
static std::wstring TempFolder() {
    wchar_t path[MAX_PATH] = {0};
    GetTempPathW(MAX_PATH, path);
    std::wstring p = path;
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    return p;
}

// The path must exist for the system to give a short name; otherwise the call returns 0. If the
// buffer is too small it returns the size needed, which is why n must also be below MAX_PATH. Both
// failures give an empty string.
static std::wstring ShortName(const std::wstring& path) {
    wchar_t out[MAX_PATH] = {0};
    DWORD n = GetShortPathNameW(path.c_str(), out, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(out) : std::wstring();
}

// Purely textual: "C:\\a\\b" gives "C:\\a", but "C:\\a" gives "C:" without a separator, and a path
// that ends in a separator loses only that. Pass it folders at least two levels deep, without a
// closing separator.
static std::wstring Parent(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// A case's folder of links, made afresh below kLinks: cleared on the host
// (an earlier run's links too), then each link made by Link.
struct LinkFolder {
    std::wstring path;
    explicit LinkFolder(const wchar_t* name) : path(std::wstring(kLinks) + L"\\" + name) {
        REQUIRE(ts::RemoveHostTree(path));
        REQUIRE(ts::MakeDirs(path));
    }
    // A folder link of that name here, leading to the Windows path target.
    std::wstring Link(const std::wstring& name, const std::wstring& target) const {
        std::wstring link = path + L"\\" + name;
        CAPTURE(ts::Narrow(link));
        REQUIRE(ts::MakeHostLink(link, ts::HostPath(target)));
        return link;
    }
};

// Changes its own copy of the string, so the caller's path keeps its case. The length is passed
// explicitly, so the call does not look for a terminator.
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

// The buffer is not cleared beforehand, so asking for the decider relies on JudgeFolderPath having
// written a terminated string into it. The verdict alone does not depend on that.
static FolderVerdict Judge(const std::wstring& path, std::wstring* decider = nullptr) {
    wchar_t folder[kGuardPathChars];
    FolderVerdict v = JudgeFolderPath(path.c_str(), folder);
    if (decider) *decider = folder;
    return v;
}

// Turns a verdict into a word so that a failed check prints "inside" and not a bare number.
// Callers wrap one side of the comparison in std::string, because two const char* would be
// compared by address. A value outside the enumeration gives "?", which matches no expected word.
static const char* Name(FolderVerdict v) {
    switch (v) {
        case kFolderAllowed: return "allowed";
        case kFolderInsideProtected: return "inside";
        case kFolderHoldsProtected: return "holds";
        case kFolderIsProtected: return "is";
        case kFolderUnclear: return "unclear";
    }
    return "?";
}

// A value of the user's shell-folder keys, put back as it was.
struct SavedShellValue {
    std::wstring key, name;
    // Stays false if the key or the value is missing, and the destructor then deletes the value
    // instead of writing one.
    bool had = false;
    DWORD type = 0;
    std::vector<BYTE> data;
    SavedShellValue(const std::wstring& keyName, const wchar_t* valueName) : key(keyName), name(valueName) {
        HKEY k = NULL;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return;
        DWORD size = 0;
        // The first query passes no buffer and fetches only the type and the size in bytes.
        if (RegQueryValueExW(k, name.c_str(), NULL, &type, NULL, &size) == ERROR_SUCCESS) {
            // The two spare bytes keep the buffer from being empty for a value of size 0, where
            // data() could be null and the second query would again return only the size. They are
            // cut off afterwards, so exactly the stored bytes are written back.
            data.resize(size + 2);
            had = RegQueryValueExW(k, name.c_str(), NULL, &type, data.data(), &size) == ERROR_SUCCESS;
            data.resize(size);
        }
        RegCloseKey(k);
    }
    ~SavedShellValue() {
        HKEY k = NULL;
        // Opens the key without creating it: if it is gone by now, nothing is put back.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return;
        // A value that was absent at the start is deleted, so that a redirection made by a test
        // does not outlive it.
        if (had)
            RegSetValueExW(k, name.c_str(), 0, type, data.data(), (DWORD)data.size());
        else
            RegDeleteValueW(k, name.c_str());
        RegCloseKey(k);
    }
};

// Points the user's shell folder at path in both keys, as folder
// redirection does.
static void Redirect(const wchar_t* name, const std::wstring& path) {
    for (const wchar_t* key : {L"User Shell Folders", L"Shell Folders"}) {
        HKEY k = NULL;
        std::wstring full = std::wstring(kExplorer) + key;
        // Creating a key that already exists only opens it, so the user's other shell-folder
        // values stay as they are.
        REQUIRE(RegCreateKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &k, NULL) ==
                ERROR_SUCCESS);
        // REG_EXPAND_SZ lets a caller pass a path with a variable in it. The size is in bytes and
        // includes the terminator: "C:\\a" has 4 characters, so (4 + 1) * 2 = 10 bytes.
        RegSetValueExW(k, name, 0, REG_EXPAND_SZ, (const BYTE*)path.c_str(), (DWORD)((path.size() + 1) * 2));
        RegCloseKey(k);
    }
}

// Lists a profile under HKEY_LOCAL_MACHINE with its path exactly as given, be it a link, lower
// case or with a trailing separator. Use it only with the two profile keys above, since those are
// the ones the fixture deletes.
static void AddProfile(const wchar_t* key, const std::wstring& path) {
    HKEY k = NULL;
    REQUIRE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL) == ERROR_SUCCESS);
    RegSetValueExW(k, L"ProfileImagePath", 0, REG_EXPAND_SZ, (const BYTE*)path.c_str(),
                   (DWORD)((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
}

// Puts the variables, the profile list and the shell folders the guard
// reads back as they were.
struct GuardFixture {
    std::wstring tmp, temp, programW6432, commonW6432;
    // Kept apart from the texts so that the destructor can pass NULL, which deletes a variable,
    // where there was none before.
    bool hadProgramW6432, hadCommonW6432;
    // As members, these four read the registry before the constructor's body runs and write it
    // back after the destructor's body has finished. Every value a test passes to Redirect needs
    // such a pair here, one for each of the two keys.
    SavedShellValue personal{std::wstring(kExplorer) + L"User Shell Folders", L"Personal"};
    SavedShellValue personalNow{std::wstring(kExplorer) + L"Shell Folders", L"Personal"};
    SavedShellValue downloads{std::wstring(kExplorer) + L"User Shell Folders", kDownloadsValue};
    SavedShellValue downloadsNow{std::wstring(kExplorer) + L"Shell Folders", kDownloadsValue};
    GuardFixture() {
        tmp = ts::GetEnv(L"TMP");
        temp = ts::GetEnv(L"TEMP");
        // Eight characters are enough to learn whether a variable is set: for a longer text the
        // call returns the size needed, such as 17 for "C:\\Program Files", which is still above
        // 0. A variable set to an empty text counts as not set.
        wchar_t buf[8];
        hadProgramW6432 = GetEnvironmentVariableW(L"ProgramW6432", buf, 8) > 0;
        hadCommonW6432 = GetEnvironmentVariableW(L"CommonProgramW6432", buf, 8) > 0;
        programW6432 = ts::GetEnv(L"ProgramW6432");
        commonW6432 = ts::GetEnv(L"CommonProgramW6432");
        // Profiles left over from a run that was cut short would protect folders that the tests
        // expect to be allowed, so they go before the test as well as after it.
        ts::DeleteTree(HKEY_LOCAL_MACHINE, kTestProfileKey);
        ts::DeleteTree(HKEY_LOCAL_MACHINE, kOwnProfileKey);
        ts::RemoveTree(kScratch);
        ts::MakeDirs(kScratch);
    }
    // Also runs when a REQUIRE ends the test early, so shared state belongs here. Folders that a
    // test makes outside kScratch are not covered; each test removes those itself at its end.
    ~GuardFixture() {
        SetEnvironmentVariableW(L"TMP", tmp.c_str());
        SetEnvironmentVariableW(L"TEMP", temp.c_str());
        SetEnvironmentVariableW(L"ProgramW6432", hadProgramW6432 ? programW6432.c_str() : NULL);
        SetEnvironmentVariableW(L"CommonProgramW6432", hadCommonW6432 ? commonW6432.c_str() : NULL);
        ts::DeleteTree(HKEY_LOCAL_MACHINE, kTestProfileKey);
        ts::DeleteTree(HKEY_LOCAL_MACHINE, kOwnProfileKey);
        ts::RemoveTree(kScratch);
    }
};

struct ProtectedFolder {
    // A label for the output of a failed check; it plays no part in the judging.
    const char* what;
    std::wstring path;
};

// Asks the system anew on each call, so it shows the folders as they are at that moment. A failed
// lookup leaves an empty path in the list, which the spelling test catches by its length check.
static std::vector<ProtectedFolder> ProtectedFolders() {
    // Used three times below: as the profile, to find the folder of all profiles, and as the base
    // of the downloads.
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
        {"pictures", ShellFolder(CSIDL_MYPICTURES)},
        {"music", ShellFolder(CSIDL_MYMUSIC)},
        {"videos", ShellFolder(CSIDL_MYVIDEO)},
        {"favorites", ShellFolder(CSIDL_FAVORITES)},
        {"downloads", profile + L"\\Downloads"},
        {"all users' pictures", ShellFolder(CSIDL_COMMON_PICTURES)},
    };
}

TEST_CASE_FIXTURE(GuardFixture, "every protected folder is refused, however it is spelt") {
    for (const ProtectedFolder& f : ProtectedFolders()) {
        CAPTURE(f.what);
        CAPTURE(ts::Narrow(f.path));
        // Rejects a failed lookup and a bare drive root. The spelling with doubled separators also
        // needs it, because it splits the path after its first three characters, "C:\\".
        REQUIRE(f.path.size() > 3);
        // Each spelling must come back to the same folder. For "C:\\windows" the last one is
        // "C:\\windows\\Tavrin\\..", where the ".." cancels "Tavrin" although no such folder has
        // to exist.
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
        // A listed folder that does not exist has no short name to ask for, so this spelling is
        // left out for it.
        if (!shortName.empty()) spellings.push_back({"8.3 name", shortName});
        for (const auto& s : spellings) {
            CAPTURE(s.first);
            CAPTURE(ts::Narrow(s.second));
            std::wstring decider;
            FolderVerdict v = Judge(s.second, &decider);
            CHECK(Name(v) == std::string("is"));
            // Only asks that some folder is named. Which one it is gets compared in the 8.3 test
            // and in the log test.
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
    // If the short name were the same as the long one, the checks below would pass without any
    // name being resolved.
    REQUIRE(Upper(shortName) != Upper(programFiles));
    std::wstring decider;
    CHECK(Judge(shortName, &decider) == kFolderIsProtected);
    // The folder reported is the long name, although the question was asked with the short one.
    // Case is evened out because only the name matters here.
    CHECK(Upper(decider) == Upper(programFiles));
    CHECK(Judge(shortName + L"\\", nullptr) == kFolderIsProtected);
    CHECK(Judge(Lower(shortName) + L".", nullptr) == kFolderIsProtected);
    // Below it, existing or not, is the product's place.
    std::wstring below = programFiles + L"\\Tavrin\\Lumivane";
    // Must exist before ShortName is called, as a missing folder has no short name.
    REQUIRE(ts::MakeDirs(below));
    std::wstring belowShort = ShortName(below);
    REQUIRE(!belowShort.empty());
    CHECK(Judge(belowShort) == kFolderAllowed);
    // Here only the first part of the path exists, so the short name has to be resolved even
    // though the path as a whole cannot be opened.
    CHECK(Judge(shortName + L"\\Tavrin\\No Such Folder") == kFolderAllowed);
    // Removes the whole "Tavrin" folder from the prefix's own Program Files, which the fixture
    // does not clean. Test folders there need names that nothing installed in the prefix uses.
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

    // The folder above the application data "holds" a protected one, while the folder of the
    // profiles is itself on the list and so "is" one. "Program Files2" shares all 16 characters of
    // "C:\\Program Files" but no separator follows them, so comparing beginnings alone would
    // refuse it. The overlong path has 3 + 300 = 303 characters, above MAX_PATH (260). If
    // ShortName failed, its empty string would be judged "unclear", and that case would fail
    // rather than pass unnoticed.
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
        {"missing folder in the documents", documents + L"\\Orvanta\\Old", kFolderInsideProtected},
        {"folder in the Windows folder", windows + L"\\Temp", kFolderInsideProtected},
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
    LinkFolder links(L"protected");
    std::wstring toWindows = links.Link(L"windows", ShellFolder(CSIDL_WINDOWS));
    std::wstring aboveAppData = links.Link(L"appdata-parent", Parent(ShellFolder(CSIDL_APPDATA)));
    for (const std::wstring& link : {toWindows, aboveAppData}) {
        DWORD attributes = GetFileAttributesW(link.c_str());
        CAPTURE(ts::Narrow(link));
        REQUIRE(attributes != INVALID_FILE_ATTRIBUTES);
        REQUIRE((attributes & FILE_ATTRIBUTE_REPARSE_POINT));
    }
    struct Case { const char* what; std::wstring path; FolderVerdict verdict; } cases[] = {
        {"link to the Windows folder", toWindows, kFolderIsProtected},
        {"link to it, trailing separator", toWindows + L"\\", kFolderIsProtected},
        {"the system folder through the link", toWindows + L"\\system32", kFolderIsProtected},
        {"link to the folder above the application data", aboveAppData, kFolderHoldsProtected},
        {"the application data through the link", aboveAppData + L"\\Roaming", kFolderIsProtected},
        {"a missing folder through the link", toWindows + L"\\No Such Folder", kFolderInsideProtected},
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
    // The starting point: all four are allowed while nothing refers to them, so the refusals below
    // can only come from the registry value and the variables set next.
    for (const std::wstring& p : {other, pf64, common64, tmp}) CHECK(Judge(p) == kFolderAllowed);

    // Another user's profile, written as the system writes it.
    HKEY key = NULL;
    REQUIRE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestProfileKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) ==
            ERROR_SUCCESS);
    // Stored with the variable unexpanded, so the profile is recognised only if the guard expands
    // it to "C:\\scratch\\guard\\other profile".
    std::wstring value = L"%SystemDrive%\\scratch\\guard\\other profile";
    RegSetValueExW(key, L"ProfileImagePath", 0, REG_EXPAND_SZ, (const BYTE*)value.c_str(),
                   (DWORD)((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    // The native Program Files of 64-bit Windows, and a temporary folder.
    SetEnvironmentVariableW(L"ProgramW6432", pf64.c_str());
    SetEnvironmentVariableW(L"CommonProgramW6432", common64.c_str());
    // Both variables are set, so the answer is the same whichever of them is read.
    SetEnvironmentVariableW(L"TMP", tmp.c_str());
    SetEnvironmentVariableW(L"TEMP", tmp.c_str());

    // What lies below depends on the kind of folder: "Tavrin" in another user's profile is
    // refused, while "Tavrin" in ProgramW6432 or in the temporary folder is allowed. kScratch was
    // allowed in other tests and now "holds" protected folders, with nothing changed in kScratch
    // itself.
    struct Case { const char* what; std::wstring path; FolderVerdict verdict; } cases[] = {
        {"profile from ProfileList", other, kFolderIsProtected},
        {"profile from ProfileList, upper case", Upper(other) + L"\\", kFolderIsProtected},
        {"folder above it", kScratch, kFolderHoldsProtected},
        {"folder inside it", other + L"\\Tavrin", kFolderInsideProtected},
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
    // NULL deletes a variable. The fixture's destructor later restores the values from before the
    // test.
    SetEnvironmentVariableW(L"ProgramW6432", NULL);
    SetEnvironmentVariableW(L"CommonProgramW6432", NULL);
    SetEnvironmentVariableW(L"TMP", NULL);
    SetEnvironmentVariableW(L"TEMP", NULL);
    // The same four paths as at the start, now allowed again, which shows that no answer is
    // carried over from the questions in between.
    for (const std::wstring& p : {other, pf64, common64, tmp}) {
        CAPTURE(ts::Narrow(p));
        CHECK(Judge(p) == kFolderAllowed);
    }
}

TEST_CASE_FIXTURE(GuardFixture, "a refusal logs one ERROR line naming the path and why; an allowance logs nothing") {
    std::wstring documents = ShellFolder(CSIDL_PERSONAL);
    std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    std::wstring allowed = ShellFolder(CSIDL_APPDATA) + L"\\Tavrin";
    // Has to exist before the first question, so that every line is caught. As a local of the test
    // it is gone before the fixture removes kScratch, where its file lies.
    ts::LogCapture log(std::wstring(kScratch) + L"\\guard.log");

    // Four refusals, one for each reason ("is", "holds", "unclear", "inside"), and then one
    // allowance. The entries below are read in this order, so a new call in between would shift
    // their indexes.
    CHECK_FALSE(FolderGuardAllows((documents + L"\\").c_str()));
    CHECK_FALSE(FolderGuardAllows(L"C:\\"));
    CHECK_FALSE(FolderGuardAllows((windows + L"\\*").c_str()));
    CHECK_FALSE(FolderGuardAllows((windows + L"\\inf").c_str()));
    CHECK(FolderGuardAllows(allowed.c_str()));

    std::vector<ts::LogEntry> entries = log.Entries();
    // Four entries for five calls means that the allowance wrote nothing. REQUIRE ends the test
    // here on any other count, because the entries are indexed from 0 to 3 below.
    REQUIRE(entries.size() == 4);
    for (const ts::LogEntry& e : entries) {
        CHECK(e.level == "ERROR");
        CHECK(e.tag == "Cleanup");
    }
    // The path is repeated as the caller wrote it, with its closing separator, while the protected
    // folder is named in its plain form without one.
    CHECK(entries[0].message ==
          "refuse to delete " + ts::Narrow(documents) + "\\: it is the protected folder " + ts::Narrow(documents));
    // The drive's root holds every protected folder; the first one asked is named.
    CHECK(entries[1].message ==
          "refuse to delete C:\\: it holds the protected folder " + ts::Narrow(windows));
    // An unclear path is not matched to any protected folder, so this message names none.
    CHECK(entries[2].message == "refuse to delete " + ts::Narrow(windows) + "\\*: no plain full path for it");
    CHECK(entries[3].message == "refuse to delete " + ts::Narrow(windows) + "\\inf: it lies inside the protected folder " +
                                    ts::Narrow(windows));
}

TEST_CASE_FIXTURE(GuardFixture, "inside a protected tree nothing may go; products' folders below their places may") {
    std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    std::wstring profile = ShellFolder(CSIDL_PROFILE);
    std::wstring appData = ShellFolder(CSIDL_APPDATA);
    REQUIRE(ts::MakeDirs(ShellFolder(CSIDL_MYPICTURES) + L"\\Holiday"));
    REQUIRE(ts::MakeDirs(appData + L"\\Tavrin\\Lumivane"));
    LinkFolder links(L"inside");
    std::wstring toWindows = links.Link(L"windows", windows);
    std::wstring toInf = links.Link(L"inf", windows + L"\\inf");
    std::wstring aboveAppData = links.Link(L"appdata-parent", Parent(appData));

    struct Case { const char* what; std::wstring path; FolderVerdict verdict; } cases[] = {
        {"a folder in the Windows folder", windows + L"\\inf", kFolderInsideProtected},
        {"the same, other case and trailing separator", Upper(windows) + L"\\INF\\", kFolderInsideProtected},
        {"a folder in the system folder", ShellFolder(CSIDL_SYSTEM) + L"\\drivers", kFolderInsideProtected},
        {"a missing folder in the Windows folder", windows + L"\\No Such\\Folder", kFolderInsideProtected},
        {"a folder in the pictures", ShellFolder(CSIDL_MYPICTURES) + L"\\Holiday", kFolderInsideProtected},
        {"a folder in the music", ShellFolder(CSIDL_MYMUSIC) + L"\\Orvanta", kFolderInsideProtected},
        {"a folder in the videos", ShellFolder(CSIDL_MYVIDEO) + L"\\Orvanta", kFolderInsideProtected},
        {"a folder in the favorites", ShellFolder(CSIDL_FAVORITES) + L"\\Orvanta", kFolderInsideProtected},
        {"a folder on the desktop", ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Orvanta", kFolderInsideProtected},
        {"a folder in the downloads", profile + L"\\Downloads\\Orvanta", kFolderInsideProtected},
        {"a folder in all users' documents", ShellFolder(CSIDL_COMMON_DOCUMENTS) + L"\\Orvanta",
         kFolderInsideProtected},
        {"a folder on all users' desktop", ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"\\Orvanta",
         kFolderInsideProtected},
        {"a tool's folder in the profile", profile + L"\\SomeTool", kFolderAllowed},
        {"the product's data", appData + L"\\Tavrin\\Lumivane", kFolderAllowed},
        {"the product's local data", ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Tavrin", kFolderAllowed},
        {"the product's all-users data", ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Tavrin", kFolderAllowed},
        {"the install directory", ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Orvanta", kFolderAllowed},
        {"a folder in Common Files", ShellFolder(CSIDL_PROGRAM_FILES_COMMON) + L"\\Tavrin", kFolderAllowed},
        {"a program group", ShellFolder(CSIDL_COMMON_PROGRAMS) + L"\\Orvanta", kFolderAllowed},
        // Through links: the path names nothing protected, where it leads does.
        {"inf through a link to the Windows folder", toWindows + L"\\inf", kFolderInsideProtected},
        {"a link to inf", toInf, kFolderInsideProtected},
        {"a missing folder behind a link to inf", toInf + L"\\Orvanta", kFolderInsideProtected},
        {"the product's data through a link above it", aboveAppData + L"\\Roaming\\Tavrin", kFolderAllowed},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        CAPTURE(ts::Narrow(c.path));
        CHECK(Name(Judge(c.path)) == std::string(Name(c.verdict)));
    }
    ts::RemoveTree(appData + L"\\Tavrin");
    ts::RemoveTree(ShellFolder(CSIDL_MYPICTURES) + L"\\Holiday");
}

TEST_CASE_FIXTURE(GuardFixture, "shell folders and profiles are protected where they really are") {
    std::wstring profile = ShellFolder(CSIDL_PROFILE);
    std::wstring data = std::wstring(kScratch) + L"\\Data";
    std::wstring docs = data + L"\\Docs";
    std::wstring downloads = std::wstring(kScratch) + L"\\dl";
    REQUIRE(ts::MakeDirs(docs + L"\\old"));
    REQUIRE(ts::MakeDirs(downloads));
    REQUIRE(ts::MakeDirs(profile + L"\\SomeTool"));
    CHECK(Judge(data) == kFolderAllowed);

    struct Case { const char* what; std::wstring path; FolderVerdict verdict; };
    auto check = [](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            CAPTURE(c.what);
            CAPTURE(ts::Narrow(c.path));
            CHECK(Name(Judge(c.path)) == std::string(Name(c.verdict)));
        }
    };

    SUBCASE("documents and downloads redirected by User Shell Folders") {
        Redirect(L"Personal", docs);
        Redirect(kDownloadsValue, L"%SystemDrive%\\scratch\\guard\\dl");
        check({
            {"above the documents", data, kFolderHoldsProtected},
            {"the documents", docs, kFolderIsProtected},
            {"a folder in them", docs + L"\\old", kFolderInsideProtected},
            {"the downloads, expanded", downloads, kFolderIsProtected},
            {"a folder in them", downloads + L"\\Orvanta", kFolderInsideProtected},
            {"the scratch folder above both", kScratch, kFolderHoldsProtected},
        });
    }
    // A folder reached only through a link is judged by where it really is:
    // in real, beside the link.
    LinkFolder links(L"far");
    std::wstring real = links.path + L"\\real";
    SUBCASE("documents redirected to a folder link") {
        REQUIRE(ts::MakeDirs(real + L"\\docs\\old"));
        std::wstring farDocs = links.Link(L"far-docs", real + L"\\docs");
        Redirect(L"Personal", farDocs);
        check({
            {"their real place", real + L"\\docs", kFolderIsProtected},
            {"a folder in it", real + L"\\docs\\old", kFolderInsideProtected},
            {"the folder above the real place", real, kFolderHoldsProtected},
            {"the link", farDocs, kFolderIsProtected},
        });
    }
    SUBCASE("another user's profile behind a folder link, and the user's own listed again") {
        REQUIRE(ts::MakeDirs(real + L"\\profile\\Documents"));
        std::wstring farProfile = links.Link(L"far-profile", real + L"\\profile");
        AddProfile(kTestProfileKey, farProfile);
        AddProfile(kOwnProfileKey, Lower(profile) + L"\\");
        check({
            {"its real place", real + L"\\profile", kFolderIsProtected},
            {"its documents", real + L"\\profile\\Documents", kFolderInsideProtected},
            {"its documents through the link", farProfile + L"\\Documents", kFolderInsideProtected},
            {"the folder above the real place", real, kFolderHoldsProtected},
            {"a tool's folder in the user's own profile", profile + L"\\SomeTool", kFolderAllowed},
        });
    }
    ts::RemoveTree(profile + L"\\SomeTool");
}


// This machine's own name as the system gives it.
static std::wstring MachineName() {
    // One character more than the longest name, for the terminator. The count passed in includes
    // it; a failed call gives an empty string, which the test rejects before building any share
    // path.
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD chars = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &chars) ? std::wstring(name) : std::wstring();
}

TEST_CASE_FIXTURE(GuardFixture, "a path is judged as the deletion opens it: local shares, and names ending in blanks or dots") {
    std::wstring documents = ShellFolder(CSIDL_PERSONAL);
    std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    std::wstring machine = MachineName();
    REQUIRE(documents.size() > 3);
    REQUIRE(documents.substr(0, 3) == L"C:\\");
    REQUIRE_FALSE(machine.empty());
    // Links whose names end in a blank and in a dot: a path through them
    // keeps that name (the system drops a name's trailing blanks and dots
    // only at a path's end, and one dot inside it), so they lead to the
    // documents and to the Windows folder, while the same names without
    // them lead nowhere.
    LinkFolder links(L"names");
    std::wstring docsBlank = links.Link(L"docs-blank ", documents);
    std::wstring windowsDot = links.Link(L"windows-dot.", windows);
    // Each named so that the system keeps its last blank or dot: with a
    // closing "\\", and a second dot (one goes before a "\\").
    for (std::wstring link : {docsBlank + L"\\", windowsDot + L".\\"}) {
        CAPTURE(ts::Narrow(link));
        DWORD attributes = GetFileAttributesW(link.c_str());
        REQUIRE(attributes != INVALID_FILE_ATTRIBUTES);
        REQUIRE((attributes & FILE_ATTRIBUTE_DIRECTORY));
    }
    // "C$" of this machine is drive C itself: the rest of the path, after C:.
    std::wstring docsRest = documents.substr(2);
    // A folder "Documents " beside the documents: another folder, whose
    // path a reader who drops trailing blanks would take for the documents'.
    // (A closing "\\" keeps the blank: at a path's end the system drops it.)
    std::wstring blank = documents + L" \\";
    REQUIRE((CreateDirectoryW(blank.c_str(), NULL) || GetLastError() == ERROR_ALREADY_EXISTS));
    REQUIRE((CreateDirectoryW((blank + L"Tavrin").c_str(), NULL) || GetLastError() == ERROR_ALREADY_EXISTS));
    struct Case { const char* what; std::wstring path; FolderVerdict verdict; } cases[] = {
        // Windows answers a share of this machine through its server; Wine
        // has none, and the names below are not set up in the prefix: the
        // path alone must tell where it leads.
        {"the documents through \\\\localhost\\C$", L"\\\\localhost\\C$" + docsRest, kFolderIsProtected},
        {"the documents through \\\\127.0.0.1\\c$", L"\\\\127.0.0.1\\c$" + docsRest, kFolderIsProtected},
        {"the documents through the machine's name", L"\\\\" + machine + L"\\C$" + docsRest, kFolderIsProtected},
        {"a folder in them through the machine's name, lower case",
         Lower(L"\\\\" + machine + L"\\C$" + docsRest + L"\\Old"), kFolderInsideProtected},
        {"drive C's root through \\\\localhost\\C$", L"\\\\localhost\\C$", kFolderHoldsProtected},
        {"the Windows folder through a raw share path", L"\\\\?\\UNC\\localhost\\C$" + windows.substr(2),
         kFolderUnclear},
        {"a share of another machine", L"\\\\server\\C$" + docsRest, kFolderAllowed},
        // Through a link whose name ends in a blank or a dot, which the path
        // keeps: the system opens the link, not a folder without the blank.
        {"a folder in the documents through a link named with a trailing blank",
         docsBlank + L"\\Old", kFolderInsideProtected},
        {"the Windows folder through a link named with a trailing dot (\"..\" keeps one)",
         windowsDot + L".\\system32", kFolderIsProtected},
        // The folder "Documents " is judged as itself and as the documents:
        // the stronger verdict counts.
        {"a folder in \"Documents \"", documents + L" \\Tavrin", kFolderInsideProtected},
        {"the documents, one dot inside dropped", documents + L".\\Old", kFolderInsideProtected},
    };
    for (const Case& c : cases) {
        CAPTURE(std::string(c.what));
        CAPTURE(ts::Narrow(c.path));
        CHECK(std::string(Name(Judge(c.path))) == Name(c.verdict));
    }
    CHECK(RemoveDirectoryW((blank + L"Tavrin").c_str()));
    CHECK(RemoveDirectoryW(blank.c_str()));
    CHECK(ts::IsDir(documents));
}
