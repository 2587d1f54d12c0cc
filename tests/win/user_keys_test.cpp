// Registry links in another user's registry, against the real registry: the
// hives of two users, A and B, loaded under HKEY_USERS\<sid> (saved from an
// empty scratch key with RegSaveKeyW), their keys made after the load. A
// makes keys of theirs links to B's keys; Wine follows such a link from one
// user's hive into the other's, so a removal that followed one would take
// B's keys. B's keys and a bystander of A stay in every row. Unloading writes
// nothing back: each row looks at the hives while they are loaded, and the
// links made there go with the unload.
#include <doctest/doctest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "files.h"
#include "log_capture.h"
#include "registry.h"
#include "uninstall/maker_items.h"
#include "uninstall/registry_ops.h"
#include "uninstall/user_keys.h"

static const wchar_t kSidA[] = L"S-1-5-21-4444-5555-6666-1001";
static const wchar_t kSidB[] = L"S-1-5-21-4444-5555-6666-1002";
static const wchar_t kRoot[] = L"C:\\scratch\\user-keys";
static const wchar_t kMaker[] = L"Software\\Tavrin";
static const wchar_t kProduct[] = L"Software\\Tavrin\\Lumivane";
static const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
static const char kUser[] = "PC\\user-a";

static std::wstring Under(const wchar_t* key, const wchar_t* relative) {
    return std::wstring(key) + L"\\" + relative;
}

// The NT path of a key of B's hive, as a link holds it.
static std::wstring InB(const wchar_t* key) {
    return std::wstring(L"\\Registry\\User\\") + kSidB + L"\\" + key;
}

static std::string LabelOf(const wchar_t* key) {
    return "HKU\\" + ts::Narrow(kSidA) + "\\" + ts::Narrow(key);
}

// Denies DELETE to Everyone on the link at root\key (itself, not its target).
static bool LockLink(HKEY root, const wchar_t* key) {
    return ts::SetEveryoneDacl(root, key, DELETE, REG_OPTION_OPEN_LINK);
}

// Each user's hive loaded under HKEY_USERS\<sid>, with what must stay: B's
// keys that A's links lead to, and a bystander of A's outside Software.
struct TwoHives {
    HKEY a = NULL;
    HKEY b = NULL;

    TwoHives() {
        ts::EnableHivePrivileges();
        REQUIRE(ts::MakeDirs(kRoot));
        Load(kSidA, &a);
        Load(kSidB, &b);
        REQUIRE(ts::SetString(a, L"Environment", L"Keep", L"a"));
        REQUIRE(ts::SetString(b, L"Software\\Bystander", L"Keep", L"b"));
        REQUIRE(ts::SetString(b, L"Software\\Records\\Ledger", L"Entry", L"kept"));
        REQUIRE(ts::SetString(b, L"Software\\Records\\Lumivane\\Settings", L"Theme", L"b"));
        REQUIRE(ts::SetString(b, L"Software\\Records\\User Shell Folders", L"AppData", L"C:\\b"));
        REQUIRE(ts::CreateKey(b, L"Software\\Records\\Empty"));
        REQUIRE(ts::SetString(b, L"Software\\Tavrin\\Lumivane\\Settings", L"Theme", L"b"));
        REQUIRE(ts::SetString(b, kShellFolders, L"AppData", L"C:\\b"));
    }

    ~TwoHives() {
        RegCloseKey(a);
        RegCloseKey(b);
        // Fails while a key of the hive is still open.
        CHECK(RegUnLoadKeyW(HKEY_USERS, kSidA) == ERROR_SUCCESS);
        CHECK(RegUnLoadKeyW(HKEY_USERS, kSidB) == ERROR_SUCCESS);
        ts::RemoveTree(kRoot);
    }

    static void Load(const wchar_t* sid, HKEY* hive) {
        RegUnLoadKeyW(HKEY_USERS, sid);  // an earlier run's, while the same wineserver lives
        std::wstring file = std::wstring(kRoot) + L"\\" + sid + L".dat";
        REQUIRE(ts::SaveHive(file) == ERROR_SUCCESS);
        REQUIRE(ts::LoadHive(sid, file) == ERROR_SUCCESS);
        REQUIRE(RegOpenKeyExW(HKEY_USERS, sid, 0, KEY_ALL_ACCESS, hive) == ERROR_SUCCESS);
    }

    // A's key made a link to B's (its parent made first, as a plain key).
    void LinkA(const wchar_t* key, const wchar_t* bKey, bool locked = false) {
        std::wstring path = key;
        size_t cut = path.rfind(L'\\');
        if (cut != std::wstring::npos) REQUIRE(ts::CreateKey(a, path.substr(0, cut).c_str()));
        REQUIRE(ts::MakeLink(a, key, InB(bKey), false));
        if (locked) REQUIRE(LockLink(a, key));
    }

    void CheckBystanders() {
        CHECK(ts::ValueExists(a, L"Environment", L"Keep"));
        CHECK(ts::ValueExists(b, L"Software\\Bystander", L"Keep"));
        CHECK(ts::ValueExists(b, L"Software\\Records\\Ledger", L"Entry"));
        CHECK(ts::ValueExists(b, L"Software\\Records\\Lumivane\\Settings", L"Theme"));
        CHECK(ts::ValueExists(b, L"Software\\Records\\User Shell Folders", L"AppData"));
        CHECK(ts::KeyExists(b, L"Software\\Records\\Empty"));
        CHECK(ts::ValueExists(b, L"Software\\Tavrin\\Lumivane\\Settings", L"Theme"));
        CHECK(ts::ValueExists(b, kShellFolders, L"AppData"));
    }
};

enum Kind { kNone, kPlain, kLink };

// What A's own key at path is, each name opened as itself: a key behind a
// link on the way is none of A's.
static Kind OwnKind(HKEY hive, const std::wstring& path) {
    HKEY current = hive;
    Kind kind = kNone;
    size_t at = 0;
    for (;;) {
        size_t end = path.find(L'\\', at);
        std::wstring name = path.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
        HKEY next = NULL;
        if (RegOpenKeyExW(current, name.c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE, &next) != ERROR_SUCCESS)
            break;
        if (current != hive) RegCloseKey(current);
        current = next;
        DWORD type = REG_NONE;
        DWORD bytes = 0;
        LONG status = RegQueryValueExW(current, L"SymbolicLinkValue", NULL, &type, NULL, &bytes);
        bool link = (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) && type == REG_LINK;
        if (end == std::wstring::npos) {
            kind = link ? kLink : kPlain;
            break;
        }
        if (link) break;
        at = end + 1;
    }
    if (current != hive) RegCloseKey(current);
    return kind;
}

// The lines of a capture as "LEVEL|message", the level without its padding.
static std::vector<std::string> Lines(ts::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const ts::LogEntry& e : capture.Entries()) {
        std::string level = e.level;
        while (!level.empty() && level.back() == ' ') level.pop_back();
        lines.push_back(level + "|" + e.message);
    }
    return lines;
}

static void PlainProduct(TwoHives& h) {
    REQUIRE(ts::SetString(h.a, kProduct, L"InstallDir", L"C:\\a\\Orvanta"));
    REQUIRE(ts::SetDword(h.a, Under(kProduct, L"Settings\\Network").c_str(), L"Port", 8080));
    REQUIRE(ts::CreateKey(h.a, Under(kProduct, L"Cache\\Images").c_str()));
}

TEST_CASE("another user's product keys: a link loses only the link, nothing behind it is touched") {
    const std::string product = LabelOf(kProduct);
    const std::string maker = LabelOf(kMaker);
    const std::string removed = "INFO|remove " + product + " of user " + kUser + " ok";
    const std::string failed = "ERROR|remove " + product + " of user " + kUser + " failed";
    const std::string productLeft = "ERROR|left behind: " + product + " of user " + kUser;
    const std::string makerRemoved = "INFO|remove empty maker key " + maker;
    const std::string linkTail = " of user " + std::string(kUser) + " is a registry link: ";
    const std::string onlyLink = "only the link removed";
    const std::string linkStays = "the link could not be removed, nothing behind it touched";

    // other: A's maker key holds another product, which stays.
    struct Row {
        const char* what;
        void (*stage)(TwoHives&);
        bool other;
        int left;
        std::vector<std::string> lines;
        Kind product;  // A's own keys afterwards
        Kind makerKey;
    } rows[] = {
        {"a plain product tree; the maker key keeps another product", PlainProduct, true, 0, {removed}, kNone,
         kPlain},
        {"a plain product tree; the maker key left empty goes", PlainProduct, false, 0, {removed, makerRemoved},
         kNone, kNone},
        {"no product key; the maker key keeps another product", [](TwoHives&) {}, true, 0, {}, kNone, kPlain},
        {"no Software key at all", [](TwoHives&) {}, false, 0, {}, kNone, kNone},
        {"the product key is a link to B's Records",
         [](TwoHives& h) { h.LinkA(kProduct, L"Software\\Records"); }, false, 0,
         {"INFO|" + product + linkTail + onlyLink, removed, makerRemoved}, kNone, kNone},
        {"the product key is a link that can't be removed",
         [](TwoHives& h) { h.LinkA(kProduct, L"Software\\Records", true); }, true, 1,
         {"ERROR|" + product + linkTail + linkStays, failed, productLeft}, kLink, kPlain},
        {"keys below the product key are links to B's Records",
         [](TwoHives& h) {
             PlainProduct(h);
             h.LinkA(Under(kProduct, L"Cache\\Shared").c_str(), L"Software\\Records");
             h.LinkA(Under(kProduct, L"Mirror").c_str(), L"Software\\Records");
         },
         false, 0, {removed, makerRemoved}, kNone, kNone},
        {"a key below the product key is a link that can't be removed",
         [](TwoHives& h) {
             PlainProduct(h);
             h.LinkA(Under(kProduct, L"Mirror").c_str(), L"Software\\Records", true);
         },
         false, 1, {failed, productLeft}, kPlain, kPlain},
        {"the maker key is a link to B's Records", [](TwoHives& h) { h.LinkA(kMaker, L"Software\\Records"); },
         false, 0, {"INFO|" + maker + linkTail + onlyLink}, kNone, kNone},
        {"the maker key is a link that can't be removed",
         [](TwoHives& h) { h.LinkA(kMaker, L"Software\\Records", true); }, false, 1,
         {"ERROR|" + maker + linkTail + linkStays, "ERROR|left behind: " + maker + " of user " + kUser}, kNone,
         kLink},
        {"Software is a link to B's Software", [](TwoHives& h) { h.LinkA(L"Software", L"Software"); }, false, 1,
         {"ERROR|" + LabelOf(L"Software") + linkTail + "nothing of the product's keys removed through it",
          productLeft},
         kNone, kNone},
    };
    for (const Row& row : rows) {
        INFO("row: ", std::string(row.what));
        TwoHives h;
        if (row.other) REQUIRE(ts::SetString(h.a, L"Software\\Tavrin\\Other", L"Keep", L"yes"));
        row.stage(h);
        ts::LogCapture capture(std::wstring(kRoot) + L"\\run.log");
        int left = RemoveUserProductKeys(h.a, kSidA, kUser);
        std::vector<std::string> lines = Lines(capture);
        INFO("lines: ", ts::Join(lines));
        CHECK(left == row.left);
        CHECK(lines == row.lines);
        h.CheckBystanders();

        CHECK(OwnKind(h.a, kProduct) == row.product);
        CHECK(OwnKind(h.a, kMaker) == row.makerKey);
        if (row.other) CHECK(ts::ValueExists(h.a, L"Software\\Tavrin\\Other", L"Keep"));
        if (row.product == kPlain) {
            // Only what holds the link that stays is left.
            CHECK(OwnKind(h.a, Under(kProduct, L"Mirror")) == kLink);
            CHECK(OwnKind(h.a, Under(kProduct, L"Settings")) == kNone);
            CHECK(OwnKind(h.a, Under(kProduct, L"Cache")) == kNone);
        }
    }
}

TEST_CASE("OpenKeyWithoutLinks refuses a link anywhere on the path and reaches a plain key") {
    const wchar_t* const explorer = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    struct Row {
        const char* what;
        const wchar_t* linkAt;  // A's key made a link into B's hive (NULL: none)
        const wchar_t* target;
        const wchar_t* path;
        KeyReach expected;
    } rows[] = {
        {"a plain path", NULL, NULL, kShellFolders, kKeyReached},
        {"Explorer on the way is a link", explorer, L"Software\\Records", kShellFolders, kKeyIsLink},
        {"the key itself is a link", kShellFolders, L"Software\\Records\\User Shell Folders", kShellFolders,
         kKeyIsLink},
        {"Software is a link", L"Software", L"Software", kShellFolders, kKeyIsLink},
        {"a link on the way that leads nowhere", explorer, L"Software\\NoSuchKey", kShellFolders, kKeyIsLink},
        {"a name missing on the way", NULL, NULL, L"Software\\Microsoft\\NoSuchKey\\User Shell Folders",
         kKeyMissing},
        {"an empty name", NULL, NULL, L"Software\\\\Microsoft", kKeyFailed},
        {"a trailing backslash", NULL, NULL, L"Software\\Microsoft\\", kKeyFailed},
        {"an empty path", NULL, NULL, L"", kKeyFailed},
    };
    for (const Row& row : rows) {
        INFO("row: ", std::string(row.what));
        TwoHives h;
        REQUIRE(ts::SetString(h.a, kShellFolders, L"AppData", L"C:\\a"));
        if (row.linkAt) {
            ts::DeleteTree(h.a, row.linkAt);
            h.LinkA(row.linkAt, row.target);
            // Followed, the path would lead into B's hive.
            HKEY followed = NULL;
            LONG status = RegOpenKeyExW(h.a, row.path, 0, KEY_QUERY_VALUE, &followed);
            if (followed) RegCloseKey(followed);
            bool nowhere = std::wstring(row.target).find(L"NoSuchKey") != std::wstring::npos;
            CHECK(status == (nowhere ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS));
        }

        HKEY key = (HKEY)(ULONG_PTR)1;
        KeyReach reach = OpenKeyWithoutLinks(h.a, row.path, KEY_QUERY_VALUE, &key);
        CHECK(reach == row.expected);
        if (reach != kKeyReached) {
            CHECK(key == NULL);
            continue;
        }
        wchar_t value[64] = {};
        DWORD bytes = sizeof(value) - sizeof(wchar_t);
        CHECK(RegQueryValueExW(key, L"AppData", NULL, NULL, (BYTE*)value, &bytes) == ERROR_SUCCESS);
        CHECK(std::wstring(value) == L"C:\\a");
        RegCloseKey(key);
    }
}

// The running user's own keys (HKCU) with links into B's hive, for the
// removals the sequence runs on the machine's and the current user's keys.
// Links are made only where ClearCurrentUserKeys looks for them.
static const wchar_t* const kCurrentUserLinks[] = {
    L"Software\\Tavrin\\Lumivane\\Settings\\Link", L"Software\\Tavrin\\Lumivane\\Cache", kProduct, kMaker};

static void ClearCurrentUserKeys() {
    for (const wchar_t* link : kCurrentUserLinks) CHECK(ts::RemoveLink(HKEY_CURRENT_USER, link));
    ts::DeleteTree(HKEY_CURRENT_USER, kMaker);
}

TEST_CASE("the current user's product key: a link there or below it loses only the link") {
    struct Row {
        const char* what;
        const wchar_t* linkAt;  // one of kCurrentUserLinks
        const wchar_t* target;  // in B's hive
        void (*run)();
        bool linkGoes;
        bool productStays;  // emptied, with its own value
    } rows[] = {
        {"RemoveKeyTree with a link below the product key", L"Software\\Tavrin\\Lumivane\\Cache",
         L"Software\\Records", [] { CHECK(RemoveKeyTree(HKEY_CURRENT_USER, kMaker, L"Lumivane")); }, true, true},
        {"RemoveProductKey with a link deep below the product key", L"Software\\Tavrin\\Lumivane\\Settings\\Link",
         L"Software\\Records", [] { CHECK(RemoveProductKey(HKEY_CURRENT_USER)); }, true, false},
        {"RemoveProductKey with the product key a link", kProduct, L"Software\\Records",
         [] { CHECK(RemoveProductKey(HKEY_CURRENT_USER)); }, true, false},
        {"DeleteChildKey with the product key a link to a key without subkeys", kProduct,
         L"Software\\Records\\Ledger",
         [] { CHECK(DeleteChildKey(HKEY_CURRENT_USER, kMaker, L"Lumivane") == ERROR_SUCCESS); }, true, false},
        // A link holds its target, so it is no empty key.
        {"RemoveEmptyMakerKey with the maker key a link to an empty key", kMaker, L"Software\\Records\\Empty",
         [] { RemoveEmptyMakerKey(HKEY_CURRENT_USER, "HKCU\\Software\\Tavrin"); }, false, false},
    };
    ClearCurrentUserKeys();
    for (const Row& row : rows) {
        INFO("row: ", std::string(row.what));
        TwoHives h;
        bool makerIsLink = std::wstring(row.linkAt) == kMaker;
        bool productIsLink = std::wstring(row.linkAt) == kProduct;
        if (!makerIsLink) REQUIRE(ts::SetString(HKEY_CURRENT_USER, L"Software\\Tavrin\\Other", L"Keep", L"yes"));
        if (!makerIsLink && !productIsLink) {
            REQUIRE(ts::SetString(HKEY_CURRENT_USER, kProduct, L"InstallDir", L"C:\\x"));
            REQUIRE(ts::SetDword(HKEY_CURRENT_USER, Under(kProduct, L"Settings").c_str(), L"Level", 1));
        }
        REQUIRE(ts::MakeLink(HKEY_CURRENT_USER, row.linkAt, InB(row.target)));

        row.run();
        CHECK(ts::IsLink(HKEY_CURRENT_USER, row.linkAt) == !row.linkGoes);
        h.CheckBystanders();
        if (!makerIsLink) {
            CHECK(ts::ValueExists(HKEY_CURRENT_USER, L"Software\\Tavrin\\Other", L"Keep"));
            CHECK(OwnKind(HKEY_CURRENT_USER, kProduct) == (row.productStays ? kPlain : kNone));
            if (row.productStays) {
                CHECK(ts::ValueExists(HKEY_CURRENT_USER, kProduct, L"InstallDir"));
                CHECK(OwnKind(HKEY_CURRENT_USER, Under(kProduct, L"Settings")) == kNone);
            }
        }
        ClearCurrentUserKeys();
    }
}
