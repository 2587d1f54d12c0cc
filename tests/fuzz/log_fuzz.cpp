// The log's line composition and message cut: a message is kept whole up to
// kLogMessageChars characters and cut with "..." beyond; a line is the
// composed text, the message's control characters shown as escapes, cut to
// its buffer, always terminated, and holds no control character its lead
// and tag did not; the time field is always 23 characters. The anchor of a
// log's path ends with a backslash within the path, and each name walked is
// one a folder can hold. The name of the log made elsewhere is
// "Orvanta-cleanup-<process id>-<16 hexadecimal digits>.log", whole in
// kLogElsewhereNameBuffer, cut to its buffer, always terminated, and another
// random part gives another name.
//
// Input: level (1 byte), thread id (4, also the process id of the name made
// elsewhere), capacity choice (3), message length (2, 0 = the field as it
// is), format choice (1), seven time fields (2 each, the first four also the
// random characters of that name), null choice (1); then the fields lead and tag
// (each ended by a line feed) and the message, the rest of the input (line
// feeds and all; also read as a path of 16-bit units).
//
// fuzz-runs: 20000
#include <cstdarg>
#include <string>

#include "fuzz_support.h"
#include "log/log_rules.h"

static void Format(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatLogMessage(out, format, args);
    va_end(args);
}

static std::string RightAligned(const std::string& s, size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// printf's "%04i": at least four characters, zeros after the sign.
static std::string ThreadField(int32_t id) {
    long long v = id;
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string sign = v < 0 ? "-" : "";
    size_t width = 4 - sign.size();
    if (digits.size() < width) digits = std::string(width - digits.size(), '0') + digits;
    return sign + digits;
}

// The message as a line shows it: C0 controls and DEL as escapes.
static std::string ShownMessage(const std::string& message) {
    static const char kHex[] = "0123456789abcdef";
    std::string shown;
    for (unsigned char c : message) {
        if (c >= 0x20 && c != 0x7f) shown += (char)c;
        else if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF];
    }
    return shown;
}

static bool HasControl(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

static void CheckMessageCut(const std::string& message, uint8_t formatChoice, int32_t number) {
    ExactBuffer<char> out(kLogMessageBuffer);
    std::string whole;
    switch (formatChoice % 3) {
    case 0:
        Format(out.get(), "%s", message.c_str());
        whole = message;
        break;
    case 1:
        Format(out.get(), "%d:%s", (int)number, message.c_str());
        whole = std::to_string(number) + ":" + message;
        break;
    default:
        FormatLogMessage(out.get(), nullptr, nullptr);
        whole = "";
        break;
    }
    std::string expected = whole.size() <= (size_t)kLogMessageChars
                               ? whole
                               : whole.substr(0, kLogMessageChars) + "...";
    FUZZ_CHECK(out.Text() == expected);
}

static void CheckLine(const char* lead, int level, int32_t threadId, const char* tag,
                      const char* message, const CapChoice& capChoice) {
    const char* name = LogLevelName(level);
    FUZZ_CHECK(std::strlen(name) == (level >= 0 && level <= 6 ? 5u : 0u));
    std::string whole = std::string(lead ? lead : "") + "-" + RightAligned(name, 5) + "-" +
                        ThreadField(threadId) + "-" + RightAligned(tag ? tag : "", 20) + "-" +
                        ShownMessage(message ? message : "");
    size_t cap = capChoice.For(whole.size());
    ExactBuffer<char> out(cap);
    int n = ComposeLogLine(out.get(), cap, lead, level, threadId, tag, message);
    if (cap == 0) {
        FUZZ_CHECK(n == 0);
        return;
    }
    size_t kept = whole.size() < cap - 1 ? whole.size() : cap - 1;
    FUZZ_CHECK(n >= 0 && (size_t)n == kept);
    FUZZ_CHECK(out.Text() == whole.substr(0, kept));
    // Nothing from the message can end the line or start one.
    if (!HasControl(lead ? lead : "") && !HasControl(tag ? tag : "")) FUZZ_CHECK(!HasControl(out.Text()));
}

// A path's anchor and the names after it, as the walk to a log file takes
// them.
static void CheckWay(const std::string& bytes) {
    std::wstring path;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) path += (wchar_t)((unsigned char)bytes[i] | (unsigned char)bytes[i + 1] << 8);
    if (bytes.size() >= 2 && (bytes[0] & 1)) path = L"\\\\" + path;  // shares too, now and then
    size_t at = LogPathAnchor(path.c_str());
    FUZZ_CHECK(at <= path.size());
    if (at) FUZZ_CHECK(path[at - 1] == L'\\');
    size_t start = at;
    for (size_t i = at; i <= path.size(); i++) {
        if (i < path.size() && path[i] != L'\\') continue;
        if (IsPlainLogName(path.c_str() + start, i - start)) {
            for (size_t k = start; k < i; k++) FUZZ_CHECK(path[k] >= 0x20 && path[k] != 0x7f && path[k] != L'\\' &&
                                                          path[k] != L':' && path[k] != L'*' && path[k] != L'?');
            FUZZ_CHECK(i - start >= 1 && i - start <= 255);
        }
        start = i + 1;
    }
}

static void CheckTimestamp(const unsigned f[7]) {
    ExactBuffer<char> out(kLogLeadBuffer);
    FormatLogTimestamp(out.get(), f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    std::string text = out.Text();
    FUZZ_CHECK(text.size() == 23);
    for (size_t i = 0; i < text.size(); i++) {
        char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : i == 19 ? '.' : 0;
        if (want) FUZZ_CHECK(text[i] == want);
        else FUZZ_CHECK(text[i] >= '0' && text[i] <= '9');
    }
    unsigned year = f[0] > 9999 ? 9999 : f[0];
    FUZZ_CHECK((unsigned)std::stoul(text.substr(0, 4)) == year);
    FUZZ_CHECK((unsigned)std::stoul(text.substr(20, 3)) == f[6] % 1000);
}

static void CheckElsewhereName(uint32_t pid, uint64_t random, const CapChoice& capChoice) {
    static const char kHex[] = "0123456789abcdef";
    std::wstring whole = L"Orvanta-cleanup-" + std::to_wstring(pid) + L"-";
    for (int shift = 60; shift >= 0; shift -= 4) whole += (wchar_t)kHex[(random >> shift) & 0xF];
    whole += L".log";
    FUZZ_CHECK(whole.size() < (size_t)kLogElsewhereNameBuffer);
    size_t cap = capChoice.For(whole.size());
    ExactBuffer<wchar_t> out(cap);
    size_t n = ComposeElsewhereLogName(out.get(), cap, pid, random);
    if (cap == 0) {
        FUZZ_CHECK(n == 0);
        return;
    }
    size_t kept = whole.size() < cap - 1 ? whole.size() : cap - 1;
    FUZZ_CHECK(n == kept);
    FUZZ_CHECK(out.Text() == whole.substr(0, kept));
    // Any other random part: another name.
    ExactBuffer<wchar_t> a(kLogElsewhereNameBuffer), b(kLogElsewhereNameBuffer);
    ComposeElsewhereLogName(a.get(), kLogElsewhereNameBuffer, pid, random);
    ComposeElsewhereLogName(b.get(), kLogElsewhereNameBuffer, pid, random ^ (1ULL << (pid % 64)));
    FUZZ_CHECK(a.Text() == whole);
    FUZZ_CHECK(a.Text() != b.Text());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    int level = (int8_t)in.Byte();
    int32_t threadId = in.I32();
    CapChoice cap = CapChoice::Read(in);
    uint16_t messageLength = in.U16();
    uint8_t formatChoice = in.Byte();
    unsigned fields[7];
    for (unsigned& f : fields) f = in.U16();
    uint8_t nulls = in.Byte();
    std::string lead = in.Narrow();
    std::string tag = in.Narrow();
    std::string message = in.Rest();
    if (messageLength) {
        // Long messages from short inputs: the field repeated to the length.
        if (message.empty()) message = "x";
        while (message.size() < messageLength) message += message;
        message.resize(messageLength);
    }

    CheckMessageCut(message, formatChoice, threadId);
    ExactText<char> leadText(lead), tagText(tag), messageText(message);
    CheckLine(nulls & 1 ? nullptr : leadText.get(), level, threadId,
              nulls & 2 ? nullptr : tagText.get(), nulls & 4 ? nullptr : messageText.get(), cap);
    CheckTimestamp(fields);
    uint64_t random = fields[0] | (uint64_t)fields[1] << 16 | (uint64_t)fields[2] << 32 | (uint64_t)fields[3] << 48;
    CheckElsewhereName((uint32_t)threadId, random, cap);
    CheckWay(message);
    return 0;
}
