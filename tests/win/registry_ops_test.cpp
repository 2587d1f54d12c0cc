// Removal of the product key and the uninstall entry in the real registry:
// whole trees, the keys that must stay, subkeys that can't be removed, paths
// longer than the path buffer, and no key handle left behind.
#include <doctest/doctest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"
#include "registry.h"
#include "uninstall/install_record.h"
#include "uninstall/registry_ops.h"

static const wchar_t kMaker[] = L"Software\\Tavrin";
static const wchar_t* const kProduct = kInstallRecordKey;  // the product key holds the record
static const wchar_t kMakerCanary[] = L"Software\\Tavrin\\RegOpsCanary";
static const wchar_t kUninstallList[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
static const wchar_t kEntry[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumivane";
static const wchar_t kEntryCanary[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\LumivaneCanary";

static const HKEY kRoots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};

static const wchar_t* RootName(HKEY root) {
    return root == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKCU";
}

static std::wstring Under(const wchar_t* key, const std::wstring& relative) {
    return std::wstring(key) + L"\\" + relative;
}

// Names of the direct subkeys of root\key, in the order of the enumeration.
static std::vector<std::wstring> Subkeys(HKEY root, const wchar_t* key) {
    std::vector<std::wstring> names;
    HKEY k;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; i++) {
        wchar_t name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(k, i, name, &chars, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    RegCloseKey(k);
    return names;
}

// --- Subkeys that can't be removed ------------------------------------------

// A registry link whose target does not exist: listed by the enumeration, but
// neither RegOpenKeyExW nor RegDeleteKeyW can reach it (both follow the link);
// the removal opens it as itself and deletes the link.
static bool MakeDanglingLink(HKEY root, const std::wstring& path) {
    HKEY k;
    if (RegCreateKeyExW(root, path.c_str(), 0, NULL, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS | KEY_CREATE_LINK, NULL, &k, NULL) != ERROR_SUCCESS)
        return false;
    static const wchar_t target[] = L"\\Registry\\Machine\\Software\\RegOpsNoSuchKey\\Missing";
    LONG r = RegSetValueExW(k, L"SymbolicLinkValue", 0, REG_LINK, (const BYTE*)target,
                            (DWORD)(sizeof(target) - sizeof(wchar_t)));
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

static bool LinkExists(HKEY root, const std::wstring& path) {
    HKEY k;
    if (RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

// A link is deleted through a handle to the link itself.
static bool RemoveLink(HKEY root, const std::wstring& path) {
    typedef LONG(WINAPI * NtDeleteKeyFn)(HANDLE);
    NtDeleteKeyFn ntDeleteKey =
        (NtDeleteKeyFn)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey");
    HKEY k;
    if (!ntDeleteKey) return false;
    if (RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, DELETE, &k) != ERROR_SUCCESS)
        return !LinkExists(root, path);
    LONG status = ntDeleteKey(k);
    RegCloseKey(k);
    return status == 0;
}

// kOverlongName: a name of 256 characters, which Wine accepts (Windows stops
// at 255): the enumeration can't return it in a buffer of 256 characters.
// kDanglingLink is no stuck key any more: the removal deletes the link.
// kLockedLink: a dangling link whose DACL denies DELETE to Everyone.
enum StuckKind { kDanglingLink, kDeniedKey, kOverlongName, kLockedLink };

struct StuckKey {
    HKEY root;
    std::wstring path;
    StuckKind kind;
};

// --- Fixture ------------------------------------------------------------------

// Each case starts without product key or uninstall entry and leaves the
// registry as it found it: its own keys removed, stuck keys made removable
// first, the maker key deleted again where the case created it.
struct RegistryCase {
    bool makerExisted[2];
    std::vector<StuckKey> stuck;

    RegistryCase() {
        for (int i = 0; i < 2; i++) {
            makerExisted[i] = ts::KeyExists(kRoots[i], kMaker);
            ts::DeleteTree(kRoots[i], kProduct);
        }
        ts::DeleteTree(HKEY_LOCAL_MACHINE, kEntry);
    }

    ~RegistryCase() {
        bool unstuck = true;
        for (const StuckKey& s : stuck) {
            if (s.kind == kDanglingLink || s.kind == kLockedLink) {
                if (s.kind == kLockedLink && LinkExists(s.root, s.path))
                    ts::SetEveryoneDacl(s.root, s.path, 0, REG_OPTION_OPEN_LINK);
                if (!RemoveLink(s.root, s.path)) unstuck = false;
            } else if (s.kind == kOverlongName) {
                RegDeleteKeyW(s.root, s.path.c_str());
            } else if (ts::KeyExists(s.root, s.path.c_str())) {
                ts::SetEveryoneDacl(s.root, s.path, 0);
            }
        }
        if (!unstuck) {
            // The tree can't be walked safely while a link remains.
            FAIL_CHECK("a registry link made by the test could not be removed");
            return;
        }
        for (int i = 0; i < 2; i++) {
            ts::DeleteTree(kRoots[i], kProduct);
            ts::DeleteTree(kRoots[i], kMakerCanary);
            if (!makerExisted[i]) ts::DeleteTree(kRoots[i], kMaker);
        }
        ts::DeleteTree(HKEY_LOCAL_MACHINE, kEntry);
        ts::DeleteTree(HKEY_LOCAL_MACHINE, kEntryCanary);
    }

    // Makes root\path a key that RemoveKeyTree can't open (and, for a locked
    // link, can't delete either). A denied key gets a subkey and a value of
    // its own.
    bool MakeStuck(HKEY root, const std::wstring& path, StuckKind kind) {
        stuck.push_back({root, path, kind});
        if (kind == kDanglingLink) return MakeDanglingLink(root, path);
        if (kind == kLockedLink)
            return MakeDanglingLink(root, path) && ts::SetEveryoneDacl(root, path, DELETE, REG_OPTION_OPEN_LINK);
        if (kind == kOverlongName) return ts::CreateKey(root, path.c_str());
        return ts::SetString(root, Under(path.c_str(), L"Inner").c_str(), L"Data", L"kept") &&
               ts::SetEveryoneDacl(root, path, KEY_SET_VALUE);
    }

    bool StuckExists(const StuckKey& s) {
        return s.kind == kDanglingLink || s.kind == kLockedLink ? LinkExists(s.root, s.path)
                                                                : ts::KeyExists(s.root, s.path.c_str());
    }
};

// The product key with values and a tree three levels deep below it, and a
// sibling of the product key that must stay.
static void MakeProductTree(HKEY root) {
    REQUIRE(ts::SetString(root, kProduct, L"InstallDir", L"C:\\scratch\\reg\\Orvanta"));
    REQUIRE(ts::SetString(root, kProduct, L"Version", L"0.9.36.240"));
    REQUIRE(ts::SetDword(root, Under(kProduct, L"Settings").c_str(), L"Level", 1));
    REQUIRE(ts::SetString(root, Under(kProduct, L"Settings\\Network\\Adapters").c_str(), L"Name", L"a"));
    REQUIRE(ts::SetDword(root, Under(kProduct, L"Settings\\Network\\Proxy").c_str(), L"Port", 8080));
    REQUIRE(ts::CreateKey(root, Under(kProduct, L"Settings\\Zone").c_str()));
    REQUIRE(ts::SetString(root, Under(kProduct, L"Cache\\Images\\Thumbs").c_str(), L"", L"default"));
    REQUIRE(ts::CreateKey(root, Under(kProduct, L"Empty").c_str()));
}

static void MakeMakerCanary(HKEY root) {
    REQUIRE(ts::SetString(root, kMakerCanary, L"Keep", L"yes"));
    REQUIRE(ts::CreateKey(root, Under(kMakerCanary, L"Child").c_str()));
}

static void CheckMakerCanary(HKEY root) {
    CHECK(ts::ValueExists(root, kMakerCanary, L"Keep"));
    CHECK(ts::KeyExists(root, Under(kMakerCanary, L"Child").c_str()));
}

// --- Product key ------------------------------------------------------------

TEST_CASE("the product key and its whole tree go; the maker key and its other keys stay") {
    for (HKEY root : kRoots) {
        CAPTURE(ts::Narrow(RootName(root)));
        RegistryCase reg;
        MakeProductTree(root);
        MakeMakerCanary(root);

        CHECK(RemoveProductKey(root));
        CHECK_FALSE(ts::KeyExists(root, kProduct));
        CHECK(ts::KeyExists(root, kMaker));
        CHECK(Subkeys(root, kMaker) == std::vector<std::wstring>{L"RegOpsCanary"});
        CheckMakerCanary(root);
    }
}

TEST_CASE("the product key of one root stays when the other root's is removed") {
    RegistryCase reg;
    MakeProductTree(HKEY_LOCAL_MACHINE);
    MakeProductTree(HKEY_CURRENT_USER);
    CHECK(RemoveProductKey(HKEY_CURRENT_USER));
    CHECK_FALSE(ts::KeyExists(HKEY_CURRENT_USER, kProduct));
    CHECK(ts::ValueExists(HKEY_LOCAL_MACHINE, kProduct, L"InstallDir"));
    CHECK(ts::KeyExists(HKEY_LOCAL_MACHINE, Under(kProduct, L"Settings\\Network\\Proxy").c_str()));
}

TEST_CASE("a product key without subkeys goes; a second run and a missing maker key") {
    for (HKEY root : kRoots) {
        CAPTURE(ts::Narrow(RootName(root)));
        RegistryCase reg;
        REQUIRE(ts::SetString(root, kProduct, L"InstallDir", L"C:\\scratch\\reg\\Orvanta"));

        CHECK(RemoveProductKey(root));
        CHECK_FALSE(ts::KeyExists(root, kProduct));
        // The maker key stays, even with nothing left in it.
        CHECK(ts::KeyExists(root, kMaker));
        CHECK(Subkeys(root, kMaker).empty());

        CHECK(RemoveProductKey(root));  // nothing left to remove
        CHECK(ts::KeyExists(root, kMaker));

        if (reg.makerExisted[root == HKEY_LOCAL_MACHINE ? 0 : 1]) {
            MESSAGE("the maker key existed before this case; its removal is not tried");
            continue;
        }
        ts::DeleteTree(root, kMaker);
        CHECK_FALSE(RemoveProductKey(root));
        CHECK_FALSE(ts::KeyExists(root, kMaker));
    }
}

// --- RemoveKeyTree and DeleteChildKey ----------------------------------------

TEST_CASE("RemoveKeyTree: an empty name is refused; the top key is left to the caller") {
    RegistryCase reg;
    HKEY root = HKEY_LOCAL_MACHINE;
    REQUIRE(ts::SetString(root, kProduct, L"InstallDir", L"C:\\x"));

    // Without a name the key treated would be the parent itself.
    CHECK_FALSE(RemoveKeyTree(root, kProduct, L""));
    CHECK_FALSE(RemoveKeyTree(root, kProduct, NULL));
    CHECK(ts::ValueExists(root, kProduct, L"InstallDir"));
    CHECK(RemoveKeyTree(root, kProduct, L"NoSuchKey"));
    CHECK(RemoveKeyTree(root, L"Software\\NoSuchMaker", L"Lumivane"));
    CHECK(ts::KeyExists(root, kProduct));

    // A key with subkeys is emptied, not deleted: RemoveProductKey deletes it.
    MakeProductTree(root);
    CHECK(RemoveKeyTree(root, kMaker, L"Lumivane"));
    CHECK(ts::ValueExists(root, kProduct, L"InstallDir"));
    CHECK(Subkeys(root, kProduct).empty());
    CHECK(DeleteChildKey(root, kMaker, L"Lumivane") == ERROR_SUCCESS);
    CHECK_FALSE(ts::KeyExists(root, kProduct));
}

TEST_CASE("DeleteChildKey deletes one direct subkey without subkeys of its own") {
    RegistryCase reg;
    HKEY root = HKEY_CURRENT_USER;
    REQUIRE(ts::CreateKey(root, Under(kProduct, L"Leaf").c_str()));
    REQUIRE(ts::CreateKey(root, Under(kProduct, L"Branch\\Twig").c_str()));

    CHECK(DeleteChildKey(root, kProduct, L"Branch") != ERROR_SUCCESS);
    CHECK(ts::KeyExists(root, Under(kProduct, L"Branch\\Twig").c_str()));
    CHECK(DeleteChildKey(root, kProduct, L"Leaf") == ERROR_SUCCESS);
    CHECK_FALSE(ts::KeyExists(root, Under(kProduct, L"Leaf").c_str()));
    CHECK(DeleteChildKey(root, L"Software\\NoSuchMaker", L"Lumivane") == ERROR_FILE_NOT_FOUND);
    // An empty name would name the opened key itself: refused.
    CHECK(DeleteChildKey(root, Under(kProduct, L"Branch\\Twig").c_str(), L"") ==
          ERROR_INVALID_PARAMETER);
    CHECK(ts::KeyExists(root, Under(kProduct, L"Branch\\Twig").c_str()));
}

// --- Subkeys that can't be removed --------------------------------------------

static DWORD WINAPI RemoveProductKeyThread(LPVOID root) {
    return RemoveProductKey((HKEY)root) ? 1 : 0;
}

// Runs RemoveProductKey on a thread of its own so that a walk that never
// ends fails the case instead of hanging the program.
static bool RemoveProductKeyWithin(HKEY root, DWORD milliseconds, DWORD* result) {
    HANDLE thread = CreateThread(NULL, 0, RemoveProductKeyThread, (LPVOID)root, 0, NULL);
    if (!thread) return false;
    bool ended = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    if (!ended) TerminateThread(thread, 2);
    GetExitCodeThread(thread, result);
    CloseHandle(thread);
    return ended;
}

TEST_CASE("subkeys that can't be removed stay; the walk ends and removes the rest") {
    struct Kind { StuckKind kind; const char* what; } kinds[] = {
        {kLockedLink, "a link whose DACL denies DELETE (can't be opened for its removal)"},
        {kDeniedKey, "a key whose DACL denies KEY_SET_VALUE to Everyone (can't be opened)"},
    };
    // A chain deep enough that retrying every key along it would never end.
    std::wstring chain;
    for (int i = 0; i < 30; i++) chain += i ? L"\\Q" : L"Q";

    for (HKEY root : kRoots) {
        for (const Kind& k : kinds) {
            CAPTURE(ts::Narrow(RootName(root)));
            CAPTURE(k.what);
            RegistryCase reg;
            MakeProductTree(root);
            MakeMakerCanary(root);
            REQUIRE(ts::SetString(root, Under(kProduct, L"A1\\B1\\C1").c_str(), L"V", L"1"));
            REQUIRE(ts::CreateKey(root, Under(kProduct, L"M\\Fine\\Deep").c_str()));
            REQUIRE(ts::SetDword(root, Under(kProduct, L"Z1\\Z2").c_str(), L"V", 2));
            REQUIRE(ts::CreateKey(root, Under(kProduct, chain + L"\\Fine").c_str()));
            REQUIRE(reg.MakeStuck(root, Under(kProduct, L"M\\Stuck"), k.kind));
            REQUIRE(reg.MakeStuck(root, Under(kProduct, L"N"), k.kind));
            REQUIRE(reg.MakeStuck(root, Under(kProduct, chain + L"\\Stuck"), k.kind));

            DWORD result = 0;
            REQUIRE(RemoveProductKeyWithin(root, 60000, &result));
            CHECK(result == 1);

            for (const StuckKey& s : reg.stuck) {
                CAPTURE(ts::Narrow(s.path));
                CHECK(reg.StuckExists(s));
            }
            if (k.kind == kDeniedKey)
                CHECK(ts::ValueExists(root, Under(kProduct, L"N\\Inner").c_str(), L"Data"));
            // What holds a stuck key stays; everything else is gone.
            CHECK(Subkeys(root, kProduct) == std::vector<std::wstring>{L"M", L"N", L"Q"});
            CHECK(Subkeys(root, Under(kProduct, L"M").c_str()) ==
                  std::vector<std::wstring>{L"Stuck"});
            CHECK(Subkeys(root, Under(kProduct, chain).c_str()) ==
                  std::vector<std::wstring>{L"Stuck"});
            CHECK(ts::KeyExists(root, kMaker));
            CheckMakerCanary(root);
        }
    }
}

TEST_CASE("a link below the product key is deleted as the link, even one that leads nowhere") {
    for (HKEY root : kRoots) {
        CAPTURE(ts::Narrow(RootName(root)));
        RegistryCase reg;
        MakeProductTree(root);
        MakeMakerCanary(root);
        REQUIRE(reg.MakeStuck(root, Under(kProduct, L"Settings\\Network\\Link"), kDanglingLink));
        REQUIRE(reg.MakeStuck(root, Under(kProduct, L"Link"), kDanglingLink));

        DWORD result = 0;
        REQUIRE(RemoveProductKeyWithin(root, 60000, &result));
        CHECK(result == 1);
        for (const StuckKey& s : reg.stuck) {
            CAPTURE(ts::Narrow(s.path));
            CHECK_FALSE(LinkExists(s.root, s.path));
        }
        CHECK_FALSE(LinkExists(root, kProduct));
        CHECK(Subkeys(root, kMaker) == std::vector<std::wstring>{L"RegOpsCanary"});
        CheckMakerCanary(root);
    }
}

// --- Paths longer than the path buffer ----------------------------------------

TEST_CASE("a key whose path does not fit 511 characters is kept, never cut") {
    RegistryCase reg;
    HKEY root = HKEY_LOCAL_MACHINE;
    // kProduct has 24 characters; with "\" and 255 more: a parent of 280.
    std::wstring s = Under(kProduct, std::wstring(255, L'a'));
    REQUIRE(s.size() == 280);
    std::wstring exact = Under(s.c_str(), std::wstring(230, L'd'));   // 511: fits
    std::wstring holder = Under(s.c_str(), std::wstring(230, L'b'));  // 511: fits
    std::wstring tooLong = Under(holder.c_str(), L"c");               // 513: refused
    std::wstring shorter = Under(s.c_str(), std::wstring(229, L'c'));  // 510
    REQUIRE(ts::SetString(root, exact.c_str(), L"V", L"fits"));
    REQUIRE(ts::SetString(root, tooLong.c_str(), L"V", L"kept"));
    REQUIRE(ts::CreateKey(root, Under(tooLong.c_str(), L"Below").c_str()));
    REQUIRE(ts::SetString(root, shorter.c_str(), L"V", L"fits"));
    REQUIRE(ts::CreateKey(root, Under(kProduct, L"Tail\\End").c_str()));

    DWORD result = 0;
    REQUIRE(RemoveProductKeyWithin(root, 60000, &result));
    CHECK(result == 1);
    CHECK(ts::ValueExists(root, tooLong.c_str(), L"V"));
    CHECK(ts::KeyExists(root, Under(tooLong.c_str(), L"Below").c_str()));
    CHECK(Subkeys(root, s.c_str()) == std::vector<std::wstring>{std::wstring(230, L'b')});
    CHECK(Subkeys(root, kProduct) == std::vector<std::wstring>{std::wstring(255, L'a')});
}

TEST_CASE("a chain as deep as the path buffer allows is removed completely") {
    RegistryCase reg;
    HKEY root = HKEY_CURRENT_USER;
    // 24 + 243 * 2 = 510 characters for the deepest key.
    std::wstring path = kProduct;
    for (int i = 0; i < 243; i++) path += L"\\k";
    REQUIRE(ts::SetDword(root, path.c_str(), L"Depth", 243));
    CHECK(RemoveProductKey(root));
    CHECK_FALSE(ts::KeyExists(root, kProduct));
}

// --- Uninstall entry ------------------------------------------------------------

TEST_CASE("the uninstall entry goes only when it has no subkeys; other entries stay") {
    struct Case {
        const char* what;
        bool makeEntry;
        const wchar_t* subkey;
        bool expected;
    } cases[] = {
        {"entry with values only", true, NULL, true},
        {"entry with a subkey", true, L"Details", false},
        {"entry with a nested subkey", true, L"Details\\More", false},
        {"no entry", false, NULL, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        RegistryCase reg;
        REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kEntryCanary, L"DisplayName", L"Canary"));
        if (c.makeEntry) {
            REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kEntry, L"DisplayName", L"Orvanta"));
            REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kEntry, L"UninstallString", L"C:\\x.exe"));
        }
        if (c.subkey)
            REQUIRE(ts::CreateKey(HKEY_LOCAL_MACHINE, Under(kEntry, c.subkey).c_str()));

        CHECK(RemoveUninstallEntry() == c.expected);
        CHECK(ts::KeyExists(HKEY_LOCAL_MACHINE, kEntry) == (c.makeEntry && !c.expected));
        if (c.subkey) {
            CHECK(ts::ValueExists(HKEY_LOCAL_MACHINE, kEntry, L"DisplayName"));
            CHECK(ts::KeyExists(HKEY_LOCAL_MACHINE, Under(kEntry, c.subkey).c_str()));
        }
        CHECK(ts::ValueExists(HKEY_LOCAL_MACHINE, kEntryCanary, L"DisplayName"));
        CHECK(ts::KeyExists(HKEY_LOCAL_MACHINE, kUninstallList));
    }
}

// --- Handles ------------------------------------------------------------------

// Handles the process holds. GetProcessHandleCount (XP SP1 and later) where it
// gives a count; Wine's reports 0, so the system handle list is counted there.
static long HandleCount() {
    typedef BOOL(WINAPI * GetCountFn)(HANDLE, PDWORD);
    GetCountFn getCount =
        (GetCountFn)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProcessHandleCount");
    DWORD count = 0;
    if (getCount && getCount(GetCurrentProcess(), &count) && count > 0) return (long)count;

    struct Entry {
        ULONG processId;
        UCHAR objectType;
        UCHAR flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    struct Info {
        ULONG count;
        Entry entries[1];
    };
    typedef LONG(WINAPI * QueryFn)(ULONG, PVOID, ULONG, PULONG);
    QueryFn query =
        (QueryFn)(void*)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation");
    if (!query) return -1;
    const ULONG kSystemHandleInformation = 16;
    const LONG kInfoLengthMismatch = (LONG)0xC0000004;
    for (ULONG size = 1 << 16; size <= (1u << 26); size *= 2) {
        Info* info = (Info*)malloc(size);
        if (!info) return -1;
        ULONG needed = 0;
        LONG status = query(kSystemHandleInformation, info, size, &needed);
        if (status == kInfoLengthMismatch) {
            free(info);
            continue;
        }
        long own = -1;
        if (status == 0) {
            own = 0;
            for (ULONG i = 0; i < info->count; i++)
                if (info->entries[i].processId == GetCurrentProcessId()) own++;
        }
        free(info);
        return own;
    }
    return -1;
}

// Every path through the operations once: whole trees, stuck keys, a path
// that does not fit, missing keys, refused names and the uninstall entry.
static void RunEveryPath(RegistryCase& reg) {
    for (HKEY root : kRoots) {
        MakeProductTree(root);
        REQUIRE(reg.MakeStuck(root, Under(kProduct, L"Settings\\Link"), kDanglingLink));
        REQUIRE(reg.MakeStuck(root, Under(kProduct, L"Locked"), kLockedLink));
        REQUIRE(reg.MakeStuck(root, Under(kProduct, L"Denied"), kDeniedKey));
        REQUIRE(ts::CreateKey(root, Under(kProduct, std::wstring(255, L'a') + L"\\" +
                                                          std::wstring(240, L'b')).c_str()));
        // Where the system takes such names, enumerations that fail: at the
        // first read of a key and later in its walk.
        reg.MakeStuck(root, Under(kProduct, L"Empty\\" + std::wstring(256, L'z')), kOverlongName);
        reg.MakeStuck(root, Under(kProduct, std::wstring(256, L'z')), kOverlongName);
        CHECK(RemoveProductKey(root));
        CHECK(RemoveProductKey(root));
        CHECK(RemoveKeyTree(root, kMaker, L"NoSuchKey"));
        CHECK_FALSE(RemoveKeyTree(root, kMaker, L""));
        CHECK(DeleteChildKey(root, L"Software\\NoSuchMaker", L"x") == ERROR_FILE_NOT_FOUND);
        CHECK(DeleteChildKey(root, kMaker, L"NoSuchKey") != ERROR_SUCCESS);
    }
    CHECK_FALSE(RemoveUninstallEntry());
    REQUIRE(ts::CreateKey(HKEY_LOCAL_MACHINE, Under(kEntry, L"Sub").c_str()));
    CHECK_FALSE(RemoveUninstallEntry());
    ts::DeleteTree(HKEY_LOCAL_MACHINE, Under(kEntry, L"Sub").c_str());
    CHECK(RemoveUninstallEntry());
}

TEST_CASE("no key handle stays open after any of the operations") {
    {
        RegistryCase warmUp;  // the first use of a root opens a handle that stays
        RunEveryPath(warmUp);
    }
    long before = HandleCount();
    REQUIRE(before > 0);
    for (int round = 0; round < 20; round++) {
        RegistryCase reg;
        RunEveryPath(reg);
    }
    CHECK(HandleCount() == before);
}
