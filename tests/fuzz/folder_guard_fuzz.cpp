// The folder guard's Windows-free part: the canonical text of a path and the
// verdict against protected folders.
// - TidyFolderPath: refused leaves the buffer untouched; accepted gives a
//   terminated text within the buffer and kGuardPathChars that is canonical
//   (an "X:\" or "\\server\share" root, no "/", no doubled "\" past the
//   root, no component of dots and blanks only, no wildcard or other
//   forbidden character, no closing "\" but a drive's root), that tidies
//   to itself, and that "/" for "\" does not change.
// - ParentFolderLength: the parent of a canonical path is canonical and
//   holds it.
// - JudgeAgainst / JudgeFolder: equal is protected, above at a component
//   boundary holds it, below one that reaches below lies inside it when the
//   nearest such folder is a tree (a tree of two as near), anything else is
//   allowed; the list's verdict is the strongest, the first of equals.
// - PlainFinalPath: never past its buffer; what it gives ends the input.
// - TrimmedFolderPath / LocalShareAsDrive: never past their buffer,
//   untouched when they give nothing, a canonical path when they do.
//
// Input: capacity choice (3 bytes); then the fields: the path, then up to
// eight protected folders, each a reach byte and a path (tidied first; one
// that can't be is left out, an empty one is kept: it protects nothing).
//
// fuzz-runs: 300000
#include <vector>

#include "fuzz_support.h"
#include "uninstall/folder_guard_rules.h"

static bool Tidy(const std::wstring& path, size_t cap, std::wstring* result) {
    ExactBuffer<wchar_t> out(cap);
    std::wstring before = out.Contents();
    ExactText<wchar_t> text(path);
    if (!TidyFolderPath(text.get(), out.get(), cap)) {
        FUZZ_CHECK(out.Contents() == before);
        return false;
    }
    *result = out.Text();
    return true;
}

static bool DriveRoot(const std::wstring& p) { return p.size() == 3 && p[1] == L':' && p[2] == L'\\'; }

static void CheckCanonical(const std::wstring& p) {
    FUZZ_CHECK(p.size() < kGuardPathChars);
    bool drive = p.size() >= 3 && p[1] == L':' && p[2] == L'\\';
    FUZZ_CHECK(drive || (p.size() >= 2 && p[0] == L'\\' && p[1] == L'\\'));
    FUZZ_CHECK(p.find(L'/') == std::wstring::npos);
    FUZZ_CHECK(p.find(L"\\\\", 1) == std::wstring::npos);
    FUZZ_CHECK(p.find_first_of(L"*?\"<>|", 0) == std::wstring::npos);
    FUZZ_CHECK(p.find(L':', 2) == std::wstring::npos);
    for (wchar_t c : p) FUZZ_CHECK((unsigned)c >= 0x20);
    if (!DriveRoot(p)) FUZZ_CHECK(p.back() != L'\\');
    // No name made of dots and blanks only (a name may end in them: the
    // system opens it so).
    for (size_t start = drive ? 3 : 2; start < p.size();) {
        size_t end = p.find(L'\\', start);
        if (end == std::wstring::npos) end = p.size();
        FUZZ_CHECK(end > start && p.find_first_not_of(L". ", start) < end);
        start = end + 1;
    }
}

static FolderVerdict Expected(const std::wstring& path, const std::wstring& prot) {
    if (path.empty()) return kFolderUnclear;
    if (prot.empty()) return kFolderAllowed;
    if (path == prot) return kFolderIsProtected;
    if (prot.size() > path.size() && prot.compare(0, path.size(), path) == 0 &&
        (path.back() == L'\\' || prot[path.size()] == L'\\'))
        return kFolderHoldsProtected;
    return kFolderAllowed;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    CapChoice capChoice = CapChoice::Read(in);
    std::wstring raw = in.Wide();
    std::vector<std::wstring> guarded;
    std::vector<GuardReach> reaches;
    while (!in.Done() && guarded.size() < 8) {
        GuardReach reach = (GuardReach)(in.Byte() % 3);
        std::wstring folder = in.Wide(), tidy;
        if (folder.empty()) guarded.push_back(folder);
        else if (Tidy(folder, kGuardPathChars, &tidy)) guarded.push_back(tidy);
        else continue;
        reaches.push_back(reach);
    }

    std::wstring path;
    bool ok = Tidy(raw, capChoice.For(raw.size()), &path);
    std::wstring slashed = raw;
    for (wchar_t& c : slashed) if (c == L'/') c = L'\\';
    std::wstring again;
    if (ok) {
        CheckCanonical(path);
        FUZZ_CHECK(Tidy(path, path.size() + 1, &again) && again == path);
        std::wstring other;
        FUZZ_CHECK(Tidy(slashed, kGuardPathChars, &other) && other == path);

        ExactText<wchar_t> text(path);
        size_t parent = ParentFolderLength(text.get());
        bool share = path[0] == L'\\';
        bool root = share ? path.find(L'\\', path.find(L'\\', 2) + 1) == std::wstring::npos : DriveRoot(path);
        FUZZ_CHECK((parent == 0) == root);
        if (parent) {
            std::wstring up = path.substr(0, parent);
            FUZZ_CHECK(Tidy(up, kGuardPathChars, &again) && again == up);
            ExactText<wchar_t> upText(up);
            FUZZ_CHECK(JudgeAgainst(upText.get(), text.get()) == kFolderHoldsProtected);
        }

        // The trimmed spelling and the drive behind a local share: never
        // past their buffer, untouched when not given, canonical when given.
        static const wchar_t* const kNames[] = {L"HOST", L""};
        for (int form = 0; form < 2; form++) {
            size_t cap = capChoice.For(path.size());
            ExactBuffer<wchar_t> other(cap);
            std::wstring before = other.Contents();
            bool given = form == 0 ? TrimmedFolderPath(text.get(), other.get(), cap)
                                   : LocalShareAsDrive(text.get(), kNames, 2, other.get(), cap);
            if (!given) {
                FUZZ_CHECK(other.Contents() == before);
                continue;
            }
            std::wstring result = other.Text();
            CheckCanonical(result);
            FUZZ_CHECK(Tidy(result, kGuardPathChars, &again) && again == result);
            if (form == 0) FUZZ_CHECK(result != path && result.size() < path.size());
            else FUZZ_CHECK(path[0] == L'\\' && result[1] == L':' && result.size() <= path.size());
        }
    }

    // The verdict, for the tidied path (or the raw text, which must be judged
    // without a read past its end whatever it holds).
    std::wstring judged = ok ? path : raw;
    ExactText<wchar_t> judgedText(judged);
    std::vector<ExactText<wchar_t>*> texts;
    std::vector<GuardedFolder> list;
    for (size_t i = 0; i < guarded.size(); i++) {
        texts.push_back(new ExactText<wchar_t>(guarded[i]));
        list.push_back({texts.back()->get(), reaches[i]});
    }
    FolderVerdict strongest = judged.empty() ? kFolderUnclear : kFolderAllowed;
    size_t decider = list.size();
    size_t nearest = 0, nearestAt = list.size();
    GuardReach nearestReach = kGuardSelf;
    for (size_t i = 0; i < list.size(); i++) {
        FolderVerdict v = JudgeAgainst(judgedText.get(), list[i].path);
        unsigned levels = LevelsBelow(judgedText.get(), list[i].path);
        if (ok) {
            FUZZ_CHECK(v == Expected(judged, guarded[i]));
            // Below exactly when the path, seen as protected, is held by it.
            bool below = !guarded[i].empty() && Expected(guarded[i], judged) == kFolderHoldsProtected;
            FUZZ_CHECK((levels > 0) == below);
            if (below) {
                std::wstring rest = judged.substr(guarded[i].size());
                size_t seps = 0;
                for (wchar_t c : rest) seps += c == L'\\';
                FUZZ_CHECK(levels == seps + (guarded[i].back() == L'\\' ? 1 : 0));
            }
        }
        if (!judged.empty() && VerdictOutranks(v, strongest)) {
            strongest = v;
            decider = i;
        }
        if (!judged.empty() && levels && reaches[i] != kGuardSelf &&
            (!nearest || levels < nearest ||
             (levels == nearest && reaches[i] == kGuardTree && nearestReach != kGuardTree))) {
            nearest = levels;
            nearestAt = i;
            nearestReach = reaches[i];
        }
    }
    if (strongest == kFolderAllowed && nearest && nearestReach == kGuardTree) {
        strongest = kFolderInsideProtected;
        decider = nearestAt;
    }
    size_t which = 12345;
    FUZZ_CHECK(JudgeFolder(judgedText.get(), list.data(), list.size(), &which) == strongest);
    FUZZ_CHECK(which == decider);
    for (ExactText<wchar_t>* t : texts) delete t;

    // The reported form of the raw text, against the prefix taken off by hand.
    std::wstring expect = raw;
    bool valid = true;
    if (raw.compare(0, 4, L"\\\\?\\") == 0) {
        std::wstring rest = raw.substr(4);
        bool unc = rest.size() >= 4 && (rest[0] | 0x20) == L'u' && (rest[1] | 0x20) == L'n' &&
                   (rest[2] | 0x20) == L'c' && rest[3] == L'\\';
        bool drive = rest.size() >= 2 && ((rest[0] | 0x20) >= L'a' && (rest[0] | 0x20) <= L'z') && rest[1] == L':';
        if (unc) expect = L"\\\\" + rest.substr(4);
        else if (drive) expect = rest;
        else valid = false;
    }
    size_t plainCap = capChoice.For(expect.size());
    ExactBuffer<wchar_t> plain(plainCap);
    ExactText<wchar_t> rawText(raw);
    bool plainOk = PlainFinalPath(rawText.get(), plain.get(), plainCap);
    FUZZ_CHECK(plainOk == (valid && expect.size() < plainCap));
    if (plainOk) FUZZ_CHECK(plain.Text() == expect);
    return 0;
}
