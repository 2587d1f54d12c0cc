#include "uninstall/user_keys.h"

#include "base/code_page.h"
#include "base/holders.h"
#include "base/log_texts.h"
#include "base/text_rules.h"
#include "log/log.h"
#include "uninstall/registry_ops.h"
#include "uninstall/registry_rules.h"
#include "uninstall/user_keys_rules.h"

static const wchar_t kSoftwareName[] = L"Software";
static const wchar_t kMakerName[] = L"Tavrin";
static const wchar_t kMakerPath[] = L"Software\\Tavrin";
static const wchar_t kProductName[] = L"Lumivane";
// "HKU\", a SID (256 characters at most) and the key's path.
static const size_t kLabelChars = 320;
static const int kLabelBytes = 2 * kLabelChars;

// Opens parent's name as itself and tells whether it is a link.
static KeyReach ReachChild(HKEY parent, const wchar_t* name, REGSAM access, HKEY* key) {
    ScopedKey held;
    LONG status = OpenChildKey(parent, name, access | KEY_QUERY_VALUE, held.Receive());
    if (status == ERROR_FILE_NOT_FOUND) return kKeyMissing;
    if (status != ERROR_SUCCESS) return kKeyFailed;
    bool isLink = false;
    if (!TellKeyLink(held.Get(), &isLink)) return kKeyFailed;
    if (isLink) return kKeyIsLink;
    *key = held.Detach();
    return kKeyReached;
}

KeyReach OpenKeyWithoutLinks(HKEY root, const wchar_t* path, REGSAM access, HKEY* key) {
    *key = NULL;
    const wchar_t* rest = path;
    wchar_t name[kKeyNameChars];
    KeyNameStep step = TakeKeyName(&rest, name, kKeyNameChars);
    if (step != kKeyNameTaken) return kKeyFailed;
    ScopedKey current;
    for (;;) {
        wchar_t next[kKeyNameChars];
        KeyNameStep after = TakeKeyName(&rest, next, kKeyNameChars);
        if (after == kKeyPathRefused) return kKeyFailed;
        bool last = after == kKeyPathEnd;
        HKEY parent = current.IsSet() ? current.Get() : root;
        HKEY opened = NULL;
        KeyReach reach = ReachChild(parent, name, last ? access : KEY_QUERY_VALUE, &opened);
        if (reach != kKeyReached) return reach;
        current.Reset(opened);
        if (last) break;
        CopyText(name, kKeyNameChars, next);
    }
    *key = current.Detach();
    return kKeyReached;
}

// "HKU\<sid>" and the key's path below the hive, for the log.
static void KeyLabel(const wchar_t* sid, const wchar_t* path, char* label) {
    wchar_t wide[kLabelChars] = {};
    FormatText(wide, kLabelChars, L"HKU\\%ls\\%ls", sid, path);
    WideToAnsi(wide, label, kLabelBytes);
}

static int LeftBehind(const char* key, const char* user) {
    LogError(kTagSequence, kLogUserLeftBehind, key, user);
    return 1;
}

// The product key could not be looked at: it may be there, and counts so.
static int ProductUnknown(const char* product, const char* user) {
    LogError(kTagSequence, kLogUserItemFailed, product, user);
    return LeftBehind(product, user);
}

// A maker key that is a link (held as itself): only the link goes.
static int RemoveMakerLink(HKEY maker, bool deletable, const char* label, const char* user) {
    if (deletable && DeleteHeldKey(maker) == ERROR_SUCCESS) {
        LogInfo(kTagSequence, kLogUserKeyLinkRemoved, label, user);
        return 0;
    }
    LogError(kTagSequence, kLogUserKeyLinkStays, label, user);
    return LeftBehind(label, user);
}

// The product key below the held maker key. Items left: 0 or 1.
static int RemoveProduct(HKEY maker, const char* product, const char* user) {
    ChildKeyFate fate = RemoveChildTree(maker, kMakerPath, kProductName);
    if (fate == kChildMissing) return 0;
    if (fate == kChildLinkGone) LogInfo(kTagSequence, kLogUserKeyLinkRemoved, product, user);
    if (fate == kChildLinkStays) LogError(kTagSequence, kLogUserKeyLinkStays, product, user);
    bool gone = fate == kChildGone || fate == kChildLinkGone;
    if (gone) {
        LogInfo(kTagSequence, kLogUserItemOk, product, user);
        return 0;
    }
    LogError(kTagSequence, kLogUserItemFailed, product, user);
    return 1;
}

// With /KEEPDATA: the product key below the held maker key stays; logged
// when it is there (a link at its name included).
static void KeepProduct(HKEY maker, const char* product) {
    ScopedKey key;
    if (OpenChildKey(maker, kProductName, KEY_QUERY_VALUE, key.Receive()) != ERROR_FILE_NOT_FOUND)
        LogInfo(kTagSequence, kLogKeepItem, product);
}

int RemoveUserProductKeys(HKEY hive, const wchar_t* sid, const char* userLabel, bool keepProduct) {
    char software[kLabelBytes] = {};
    char makerLabel[kLabelBytes] = {};
    char product[kLabelBytes] = {};
    KeyLabel(sid, kSoftwareName, software);
    KeyLabel(sid, kMakerPath, makerLabel);
    KeyLabel(sid, L"Software\\Tavrin\\Lumivane", product);

    ScopedKey softwareKey;
    KeyReach reach = OpenKeyWithoutLinks(hive, kSoftwareName, KEY_QUERY_VALUE, softwareKey.Receive());
    if (reach == kKeyMissing) return 0;
    if (reach == kKeyIsLink) {
        LogError(kTagSequence, kLogUserSoftwareLink, software, userLabel);
        return keepProduct ? 0 : LeftBehind(product, userLabel);
    }
    if (reach != kKeyReached) return keepProduct ? 0 : ProductUnknown(product, userLabel);

    // The maker key with DELETE where it grants that: its removal when empty,
    // or a link's, goes through this very handle.
    ScopedKey maker;
    bool deletable = true;
    LONG status = OpenChildKey(softwareKey.Get(), kMakerName, KEY_QUERY_VALUE | DELETE, maker.Receive());
    if (status == ERROR_FILE_NOT_FOUND) return 0;
    if (status != ERROR_SUCCESS) {
        deletable = false;
        status = OpenChildKey(softwareKey.Get(), kMakerName, KEY_QUERY_VALUE, maker.Receive());
        if (status == ERROR_FILE_NOT_FOUND) return 0;
        if (status != ERROR_SUCCESS) return keepProduct ? 0 : ProductUnknown(product, userLabel);
    }
    bool isLink = false;
    if (!TellKeyLink(maker.Get(), &isLink)) return keepProduct ? 0 : ProductUnknown(product, userLabel);
    if (isLink) return keepProduct ? 0 : RemoveMakerLink(maker.Get(), deletable, makerLabel, userLabel);

    int left = 0;
    if (keepProduct)
        KeepProduct(maker.Get(), product);
    else
        left = RemoveProduct(maker.Get(), product, userLabel);
    if (deletable && DeleteHeldKeyIfEmpty(maker.Get())) LogInfo(kTagSequence, kLogMakerKeyRemoved, makerLabel);
    return left ? LeftBehind(product, userLabel) : 0;
}
