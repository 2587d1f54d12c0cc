/*
 * Checks the rules behind the steps of an uninstall: whether an old main program has to be
 * stopped, how a dotted version is read, how an action is retried, and how the application-data
 * folder and shortcut paths are composed. RetryUntilTrue is driven through two callbacks that
 * share one Attempts record, so the order of calls and pauses can be compared as text. The
 * composing tests use buffers with spare room at the end to catch writes past the stated size.
 */
#include <doctest/doctest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "uninstall/sequence_rules.h"

TEST_CASE("the old main program is stopped up to version 0.9.36.240, compared part by part") {
    struct Case { bool read; const wchar_t* version; bool stops; } cases[] = {
        {true, L"0.9.36.240", true},
        {true, L"0.9.36.239", true},
        {true, L"0.9.36.241", false},
        {true, L"0.9.4.0", true},      // 4 < 36: older, although "4" > "3" as text
        {true, L"0.10.0.0", false},    // 10 > 9: newer, although "1" < "9" as text
        {true, L"1.0.0.0", false},
        {true, L"1.0", false},         // parts left out count as 0
        {true, L"0.9.36", true},       // 0.9.36.0
        {true, L"0.9.36.24", true},
        {true, L"0.9.36.2400", false},
        {true, L"00.009.036.240", true},  // leading zeros change nothing
        {true, L"0.9.37", false},
        {false, L"", true},            // missing or unreadable
        // Not a version: treated as unreadable.
        {true, L"", true},
        {true, L"abc", true},
        {true, L"1.0a", true},
        {true, L"v1.0", true},
        {true, L"1..0", true},
        {true, L".1", true},
        {true, L"1.", true},
        {true, L" 1.0", true},
        {true, L"-1.0", true},
        {true, L"1.0.0.0.0", true},    // five parts
        {true, L"1234567890.0", true}, // a part of ten digits
        {true, L"\xFF10.9", true},    // a full-width digit is not a digit
    };
    for (const Case& c : cases) {
        CAPTURE(std::wstring(c.version).size());
        CAPTURE(c.read);
        CHECK(StopsOldMainProgram(c.read, c.version) == c.stops);
    }
}

TEST_CASE("ParseDottedVersion reads one to four parts, the rest as 0") {
    // A part may have up to nine digits, which keeps it within an unsigned long of 32 bits. A
    // fourth part followed by another dot spoils the whole text.
    struct Case { const wchar_t* text; bool ok; unsigned long parts[4]; } cases[] = {
        {L"7", true, {7, 0, 0, 0}},
        {L"1.2.3.4", true, {1, 2, 3, 4}},
        {L"999999999.0", true, {999999999, 0, 0, 0}},
        {L"0.9.36.240", true, {0, 9, 36, 240}},
        {L"1.2.3.4.", false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Filled with 9 so that parts left out show up unless the parser sets them to 0: "7" has
        // to give 7, 0, 0, 0.
        unsigned long parts[4] = {9, 9, 9, 9};
        CAPTURE(std::wstring(c.text).size());
        REQUIRE(ParseDottedVersion(c.text, parts) == c.ok);
        // What the parts hold after a refusal is not laid down here.
        if (!c.ok) continue;
        for (int i = 0; i < 4; i++) CHECK(parts[i] == c.parts[i]);
    }
    unsigned long parts[4];
    CHECK_FALSE(ParseDottedVersion(nullptr, parts));
}

struct Attempts {
    int succeedAt;  // call number that succeeds; 0 = never
    int calls;
    int pauses;
    // One letter for each callback in the order they ran: 'c' for a call, 'p' for a pause.
    std::string trace;
};

// Counts before it compares, so the first call is number 1 and a succeedAt of 0 never matches.
static bool Attempt(void* p) {
    Attempts* a = (Attempts*)p;
    a->calls++;
    a->trace += 'c';
    return a->calls == a->succeedAt;
}

// Only records that it ran; the test does not really wait.
static void Pause(void* p) {
    Attempts* a = (Attempts*)p;
    a->pauses++;
    a->trace += 'p';
}

TEST_CASE("RetryUntilTrue: up to the limit, a pause after every failed call") {
    // Success ends the loop without a pause: with succeedAt 3 the trace is "cpcpc". With a limit
    // of 0 nothing is called, and the answer is false even though the first call would have
    // succeeded.
    struct Case { int max; int succeedAt; bool withPause; bool ok; int calls; const char* trace; } cases[] = {
        {5, 1, true, true, 1, "c"},
        {5, 3, true, true, 3, "cpcpc"},
        {5, 5, true, true, 5, "cpcpcpcpc"},
        {5, 0, true, false, 5, "cpcpcpcpcp"},  // the fifth failure is paused too
        {3, 0, false, false, 3, "ccc"},        // no pause given
        {3, 2, false, true, 2, "cc"},
        {0, 1, true, false, 0, ""},
    };
    for (const Case& c : cases) {
        CAPTURE(c.max);
        CAPTURE(c.succeedAt);
        Attempts a = {c.succeedAt, 0, 0, ""};
        // Starts at -1 so that the row with no calls proves that a 0 was really written.
        int calls = -1;
        CHECK(RetryUntilTrue(c.max, Attempt, c.withPause ? Pause : nullptr, &a, &calls) == c.ok);
        CHECK(calls == c.calls);
        CHECK(a.calls == c.calls);
        CHECK(a.trace == c.trace);
    }
}

TEST_CASE("the application-data sub-folder is composed whole or refused") {
    const size_t cap = 260;
    // "\Tavrin\Lumivane" adds 16 characters, so 243 in front of it give 259 and leave just the
    // room for the NUL.
    struct Case { std::wstring appData; bool ok; } cases[] = {
        {L"C:\\users\\u\\AppData\\Roaming", true},
        {L"", false},
        {L"AppData", false},
        {L"\\AppData", false},
        {L"C:\\" + std::wstring(240, L'a'), true},   // 243 characters: 259 in all
        {L"C:\\" + std::wstring(241, L'a'), false},  // 244: one too many
        {L"C:\\" + std::wstring(400, L'a'), false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.appData.size());
        // The 8 extra characters lie beyond the size that the function is told, and they keep
        // their '#' unless it writes too far.
        wchar_t folder[cap + 8];
        wmemset(folder, L'#', cap + 8);
        bool ok = ComposeAppDataFolder(c.appData.c_str(), folder, cap);
        CHECK(ok == c.ok);
        if (ok) {
            CHECK(std::wstring(folder) == c.appData + L"\\Tavrin\\Lumivane");
        } else {
            CHECK(folder[0] == L'#');
        }
        CHECK(folder[cap] == L'#');  // nothing written past the buffer
    }
}

TEST_CASE("shortcut candidates are composed whole or refused") {
    const size_t cap = 260;
    const std::string desktop = "C:\\users\\u\\Desktop";
    // These are byte strings, so lengths count bytes, not characters. A null expected means
    // refusal, and "fits" marks the row whose long result is put together in the loop instead of
    // being written out.
    struct Case { std::string folder; const char* name; const char* ext; const char* expected; } cases[] = {
        {desktop, "Orvanta", ".lnk", "C:\\users\\u\\Desktop\\Orvanta.lnk"},
        {desktop, "Orvanta", "", "C:\\users\\u\\Desktop\\Orvanta"},
        {desktop, "\xB0\xC2\xCD\xF2\xCB\xFE", ".lnk", "C:\\users\\u\\Desktop\\\xB0\xC2\xCD\xF2\xCB\xFE.lnk"},
        {desktop, "\x81\x5C", "", "C:\\users\\u\\Desktop\\\x81\x5C"},  // trail byte "\" is data
        {"", "Orvanta", ".lnk", nullptr},                   // unresolved special folder
        {"Desktop", "Orvanta", ".lnk", nullptr},
        {desktop, "", ".lnk", nullptr},                     // empty name
        {desktop, "", "", nullptr},                         // would name the folder itself
        {desktop, "???", ".lnk", nullptr},                  // characters the code page lacks
        {"C:\\" + std::string(244, 'd'), "Orvanta", ".lnk", "fits"},  // 259 bytes
        {"C:\\" + std::string(245, 'd'), "Orvanta", ".lnk", nullptr},
    };
    for (const Case& c : cases) {
        CAPTURE(c.folder.size());
        CAPTURE(std::string(c.name));
        char out[cap + 8];
        memset(out, '#', sizeof(out));
        bool ok = ComposeShortcutCandidate(c.folder.c_str(), c.name, c.ext, out, cap);
        CHECK(ok == (c.expected != nullptr));
        if (!ok) {
            CHECK(out[0] == '#');
        } else if (!strcmp(c.expected, "fits")) {
            // The folder's 247 bytes, a backslash, 7 for the name and 4 for the extension make
            // 259, which is the size less the NUL.
            CHECK(strlen(out) == cap - 1);
            CHECK(std::string(out) == c.folder + "\\" + c.name + c.ext);
        } else {
            CHECK(std::string(out) == c.expected);
        }
        // Checked after refusals as well, so a function that wrote first and measured later would
        // be caught here.
        CHECK(out[cap] == '#');
    }
}
