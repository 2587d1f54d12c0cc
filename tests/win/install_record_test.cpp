// The install record read from the real registry (32-bit view of HKLM).
#include <doctest/doctest.h>

#include <cstring>
#include <string>

#include "base/path_rules.h"
#include "registry.h"
#include "uninstall/install_record.h"

static const wchar_t* const kKey = kInstallRecordKey;

struct RecordGuard {
    RecordGuard() { ts::DeleteTree(HKEY_LOCAL_MACHINE, kKey); }
    ~RecordGuard() { ts::DeleteTree(HKEY_LOCAL_MACHINE, kKey); }
};

TEST_CASE("ReadInstallDir reads texts that fit and refuses longer ones") {
    RecordGuard guard;
    struct Case { size_t length; bool trailingBackslash; bool ok; } cases[] = {
        {4, false, true}, {20, true, true}, {127, false, true}, {128, false, true},
        {200, false, true}, {259, false, true}, {259, true, true},
        {260, false, false}, {300, false, false}, {2000, false, false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.length);
        CAPTURE(c.trailingBackslash);
        std::wstring value = L"C:\\a";
        while (value.size() < c.length) value += L'd';
        if (c.trailingBackslash) value[value.size() - 1] = L'\\';
        REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kKey, L"InstallDir", value));

        wchar_t out[kInstallDirChars];
        wmemset(out, L'#', kInstallDirChars);
        out[kInstallDirChars - 1] = 0;
        bool ok = ReadInstallDir(out);
        CHECK(ok == c.ok);
        if (c.ok) {
            CHECK(std::wstring(out) == value);
            CHECK(HasTrailingBackslash(out) == c.trailingBackslash);
        } else {
            CHECK(out[0] == L'#');  // untouched on failure
        }
    }
}

TEST_CASE("missing key or value leaves the caller's buffer as it was") {
    RecordGuard guard;
    wchar_t dir[kInstallDirChars] = L"keep me";
    wchar_t version[kVersionChars] = L"keep";
    CHECK_FALSE(ReadInstallDir(dir));
    CHECK_FALSE(ReadInstalledVersion(version));
    CHECK(std::wstring(dir) == L"keep me");
    CHECK(std::wstring(version) == L"keep");

    REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kKey, L"Other", L"x"));
    CHECK_FALSE(ReadInstallDir(dir));
    CHECK_FALSE(ReadInstalledVersion(version));
    CHECK(std::wstring(dir) == L"keep me");
    CHECK(std::wstring(version) == L"keep");
}

TEST_CASE("ReadInstalledVersion: texts up to 15 characters; longer ones are refused") {
    RecordGuard guard;
    struct Case { const wchar_t* value; bool ok; } cases[] = {
        {L"0.9.36.240", true}, {L"", true}, {L"123456789012345", true},
        {L"1234567890123456", false}, {L"10.20.30.40.50.60", false},
    };
    for (const Case& c : cases) {
        CAPTURE(c.value);
        REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kKey, L"Version", c.value));
        wchar_t out[kVersionChars + 4];
        wmemset(out, L'#', kVersionChars + 4);
        bool ok = ReadInstalledVersion(out);
        CHECK(ok == c.ok);
        if (c.ok) CHECK(std::wstring(out) == c.value);
        else CHECK(out[0] == L'#');
        CHECK(out[kVersionChars] == L'#');  // nothing written past the 16 characters
    }
}

TEST_CASE("values that are not text are taken as wide characters") {
    RecordGuard guard;
    // A number: its four bytes 0x0031, 0x0032 read as "12".
    REQUIRE(ts::SetDword(HKEY_LOCAL_MACHINE, kKey, L"Version", 0x00320031));
    wchar_t version[kVersionChars] = {0};
    CHECK(ReadInstalledVersion(version));
    CHECK(std::wstring(version) == L"12");

    // Data with no NUL at all: 259 characters are the whole value; 260
    // leave no room for the terminator and are refused.
    wchar_t raw[260];
    for (int i = 0; i < 260; i++) raw[i] = L'a' + (i % 26);
    REQUIRE(ts::SetBinary(HKEY_LOCAL_MACHINE, kKey, L"InstallDir", raw, 259 * sizeof(wchar_t)));
    wchar_t dir[kInstallDirChars] = {0};
    CHECK(ReadInstallDir(dir));
    CHECK(std::wstring(dir) == std::wstring(raw, 259));
    REQUIRE(ts::SetBinary(HKEY_LOCAL_MACHINE, kKey, L"InstallDir", raw, sizeof(raw)));
    wchar_t kept[kInstallDirChars] = L"keep me";
    CHECK_FALSE(ReadInstallDir(kept));
    CHECK(std::wstring(kept) == L"keep me");

    // Text stored with an early NUL ends there.
    const wchar_t early[] = L"C:\\A\0B";
    REQUIRE(ts::SetBinary(HKEY_LOCAL_MACHINE, kKey, L"InstallDir", early, sizeof(early)));
    memset(dir, 0, sizeof(dir));
    CHECK(ReadInstallDir(dir));
    CHECK(std::wstring(dir) == L"C:\\A");
}

TEST_CASE("ReadInstallDirValue tells a value that is not there from one it can't read") {
    RecordGuard guard;
    enum Setup { kNoKey, kNoValue, kText, kBinary };
    struct Case { const char* what; Setup setup; size_t length; RecordValueRead expected; } cases[] = {
        {"no key", kNoKey, 0, kRecordValueMissing},
        {"key without InstallDir", kNoValue, 0, kRecordValueMissing},
        {"empty text", kText, 0, kRecordValueRead},
        {"259 characters", kText, 259, kRecordValueRead},
        {"260 characters (more data than the buffer)", kText, 260, kRecordValueUnreadable},
        {"300 characters", kText, 300, kRecordValueUnreadable},
        {"260 characters without a NUL", kBinary, 260, kRecordValueUnreadable},
    };
    for (const Case& c : cases) {
        CAPTURE(c.what);
        ts::DeleteTree(HKEY_LOCAL_MACHINE, kKey);
        std::wstring value(c.length, L'd');
        if (c.length >= 3) value.replace(0, 3, L"C:\\");
        switch (c.setup) {
        case kNoKey: break;
        case kNoValue: REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kKey, L"Version", L"1.0")); break;
        case kText: REQUIRE(ts::SetString(HKEY_LOCAL_MACHINE, kKey, L"InstallDir", value)); break;
        case kBinary:
            REQUIRE(ts::SetBinary(HKEY_LOCAL_MACHINE, kKey, L"InstallDir", value.data(),
                                  value.size() * sizeof(wchar_t)));
            break;
        }
        wchar_t out[kInstallDirChars] = L"keep me";
        CHECK(ReadInstallDirValue(out) == c.expected);
        if (c.expected == kRecordValueRead)
            CHECK(std::wstring(out) == value);
        else
            CHECK(std::wstring(out) == L"keep me");
        // The plain reader gives false for both kinds of failure.
        wchar_t plain[kInstallDirChars] = {};
        CHECK(ReadInstallDir(plain) == (c.expected == kRecordValueRead));
    }
}
