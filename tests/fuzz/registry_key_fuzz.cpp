// The registry removal's Windows-free parts.
// - ComposeKeyPath: parent + "\" + name in a buffer of exactly `cap`
//   elements; accepted whole and terminated, or refused with the buffer
//   untouched.
// - The walk over a key's subkeys, against a model of the enumeration (read
//   by index; a deleted subkey moves the ones after it down). Whatever each
//   subkey does, the walk ends, takes a subkey at most twice (the second time
//   only right after it was emptied), removes every subkey that can go,
//   leaves the others, and tells emptied from kept correctly.
//
// Input: operation (1 byte: bit 0 walk), capacity choice (3); then for the
// path the fields parent and name, for the walk one field per subkey: its
// first byte picks what removing it does, the rest is its name.
//
// fuzz-runs: 180000
#include <vector>

#include "fuzz_support.h"
#include "uninstall/registry_rules.h"

static void CheckKeyPath(FuzzInput& in, const CapChoice& capChoice) {
    std::wstring parent = in.Wide(), name = in.Wide();
    std::wstring whole = parent + L"\\" + name;
    size_t cap = capChoice.For(whole.size());
    ExactBuffer<wchar_t> dest(cap);
    std::wstring before = dest.Contents();
    ExactText<wchar_t> p(parent), n(name);
    bool ok = ComposeKeyPath(dest.get(), cap, p.get(), n.get());
    FUZZ_CHECK(ok == (whole.size() + 1 <= cap));
    if (ok) FUZZ_CHECK(dest.Text() == whole);
    else FUZZ_CHECK(dest.Contents() == before);
}

// What removing a subkey does, call by call.
enum Kind {
    kLeaf,            // deleted by its first call
    kLocked,          // kept on every call
    kParent,          // emptied by the first call, deleted by the second
    kStubbornChild,   // a subkey of its own stays: kept on every call
    kLockedParent,    // emptied by the first call, kept by the second
    kRefilled,        // emptied by every call: something keeps adding subkeys
    kKindCount
};

struct Subkey {
    std::wstring name;
    Kind kind;
    int calls;
    TreeResult lastResult;
};

static TreeResult Remove(Subkey& key) {
    key.calls++;
    switch (key.kind) {
    case kLeaf: return kTreeDeleted;
    case kParent: return key.calls == 1 ? kTreeEmptied : kTreeDeleted;
    case kLockedParent: return key.calls == 1 ? kTreeEmptied : kTreeKept;
    case kRefilled: return kTreeEmptied;
    default: return kTreeKept;
    }
}

static void CheckWalk(FuzzInput& in) {
    std::vector<Subkey> keys;
    while (!in.Done() && keys.size() < 64) {
        std::string field = in.Narrow();
        if (field.empty()) continue;
        std::wstring name = FuzzInput::Utf8ToUnits(field.substr(1));
        if (name.empty()) continue;  // a subkey always has a name
        bool known = false;
        for (const Subkey& k : keys) known = known || k.name == name;
        if (known) continue;  // names are unique among siblings
        keys.push_back(Subkey{name, (Kind)((unsigned char)field[0] % kKindCount), 0, kTreeKept});
    }
    std::vector<Subkey> present = keys;

    SubkeyWalk walk;
    BeginSubkeyWalk(&walk);
    size_t reads = 0;
    const size_t maxReads = 3 * keys.size() + 1;
    for (;;) {
        FUZZ_CHECK(++reads <= maxReads);
        if (walk.index >= present.size()) break;  // no more items
        Subkey& key = present[walk.index];
        ExactText<wchar_t> name(key.name);
        if (!TakeSubkey(&walk, name.get())) continue;
        FUZZ_CHECK(key.calls == 0 || (key.calls == 1 && key.lastResult == kTreeEmptied));
        TreeResult result = Remove(key);
        key.lastResult = result;
        NoteSubkeyResult(&walk, result);
        if (result == kTreeDeleted) present.erase(present.begin() + walk.index);
    }

    // Every subkey that can go is gone; the others are all still there.
    std::vector<std::wstring> expected;
    for (const Subkey& k : keys) {
        bool named = k.name.size() < kKeyNameChars;  // longer names never come from the system
        if (!named || (k.kind != kLeaf && k.kind != kParent)) expected.push_back(k.name);
    }
    FUZZ_CHECK(present.size() == expected.size());
    for (size_t i = 0; i < present.size(); i++) FUZZ_CHECK(present[i].name == expected[i]);
    FUZZ_CHECK(WalkOutcome(&walk, true) == (present.empty() ? kTreeEmptied : kTreeKept));
    FUZZ_CHECK(WalkOutcome(&walk, false) == kTreeKept);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t op = in.Byte();
    CapChoice cap = CapChoice::Read(in);
    if (op & 1) CheckWalk(in);
    else CheckKeyPath(in, cap);
    return 0;
}
