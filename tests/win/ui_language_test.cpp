// test-locales: zh_CN.UTF-8 en_US.UTF-8 de_DE.UTF-8 zh_TW.UTF-8
// The UI-language rule against the real resource loader: every text of the
// string tables read on the main thread and on a second thread after
// ApplyUiLanguage, in Chinese on a Chinese (PRC) system and in English on
// every other.
#include <doctest/doctest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "files.h"
#include "ui/resource.h"
#include "ui/ui_language.h"

namespace {

struct Text {
    UINT id;
    const wchar_t* english;
    const wchar_t* chinese;
};

const Text kTexts[] = {
    {IDS_APP_TITLE, L"Orvanta", L"奥万塔"},
    {IDS_WINDOW_CLASS, L"CLEANUP", L"CLEANUP"},
    {IDS_BTN_UNINSTALL, L"Uninstall", L"卸载"},
    {IDS_BTN_CANCEL, L"Cancel", L"取消"},
    {IDS_BTN_MINIMIZE, L"Minimize", L"最小化"},
    {IDS_BTN_CLOSE, L"Close", L"关闭"},
    {IDS_STATUS_UNINSTALLING, L"Uninstalling", L"正在卸载奥万塔"},
    {IDS_STATUS_SUCCESS, L"Uninstall success", L"卸载奥万塔成功"},
    {IDS_STATUS_FAILURE, L"Uninstall failure", L"卸载奥万塔失败"},
    {IDS_STATUS_RESTART, L"Restart your PC to finish removing Orvanta", L"重启电脑以完成卸载奥万塔"},
    {IDS_HEADLINE, L"Uninstall Orvanta", L"卸载奥万塔"},
};
const int kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);

struct Lookups {
    wchar_t text[kTextCount][64];
    int length[kTextCount];
};

void LookUpAll(Lookups* out) {
    HINSTANCE instance = GetModuleHandleW(NULL);
    for (int i = 0; i < kTextCount; i++) {
        std::memset(out->text[i], 0, sizeof(out->text[i]));
        out->length[i] = LoadStringW(instance, kTexts[i].id, out->text[i], 64);
    }
}

DWORD WINAPI LookUpOnThread(void* param) {
    ApplyUiLanguage();
    LookUpAll(static_cast<Lookups*>(param));
    return 0;
}

// A thread that starts out with the Chinese (PRC) thread locale and then
// applies the rule, as a thread of a Chinese-speaking user would.
DWORD WINAPI LookUpFromChineseThread(void* param) {
    SetThreadLocale(MAKELCID(0x0804, SORT_DEFAULT));
    ApplyUiLanguage();
    LookUpAll(static_cast<Lookups*>(param));
    return 0;
}

// UTF-8, so that a failed comparison prints readable text.
std::string Utf8(const wchar_t* text) {
    char buffer[256];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof(buffer), NULL, NULL);
    return n > 0 ? std::string(buffer) : std::string("<not convertible>");
}

bool ExpectChinese() {
    return GetSystemDefaultLangID() == 0x0804;
}

void CheckLookups(const Lookups& got, bool chinese) {
    for (int i = 0; i < kTextCount; i++) {
        const wchar_t* expected = chinese ? kTexts[i].chinese : kTexts[i].english;
        CAPTURE(kTexts[i].id);
        CHECK(Utf8(got.text[i]) == Utf8(expected));
        CHECK(got.length[i] == static_cast<int>(std::wcslen(expected)));
    }
}

void RunOnThread(LPTHREAD_START_ROUTINE routine, Lookups* out) {
    HANDLE thread = CreateThread(NULL, 0, routine, out, 0, NULL);
    REQUIRE(thread != NULL);
    CHECK(WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0);
    CloseHandle(thread);
}

}  // namespace

TEST_CASE("the host locale reaches the system default language") {
    // Without this the runs below could all be English for the wrong reason.
    struct Case { const char* lang; LANGID systemDefault; } cases[] = {
        {"zh_CN", 0x0804}, {"en_US", 0x0409}, {"de_DE", 0x0407}, {"zh_TW", 0x0404},
    };
    std::string lang = ts::Narrow(ts::GetEnv(L"LANG"));
    bool known = false;
    for (const Case& c : cases) {
        if (lang.compare(0, 5, c.lang) != 0) continue;
        known = true;
        CAPTURE(lang);
        CHECK(GetSystemDefaultLangID() == c.systemDefault);
    }
    CHECK(known);
}

TEST_CASE("the main thread reads the table the rule picks") {
    ApplyUiLanguage();
    Lookups got;
    LookUpAll(&got);
    CheckLookups(got, ExpectChinese());
}

TEST_CASE("a second thread applies the rule for itself and reads the same table") {
    Lookups got;
    RunOnThread(LookUpOnThread, &got);
    CheckLookups(got, ExpectChinese());
}

TEST_CASE("a thread set to Chinese is switched to English off a Chinese (PRC) system") {
    Lookups got;
    RunOnThread(LookUpFromChineseThread, &got);
    CheckLookups(got, ExpectChinese());
}

TEST_CASE("lookups cut long texts and give nothing for a missing id") {
    ApplyUiLanguage();
    HINSTANCE instance = GetModuleHandleW(NULL);
    wchar_t buffer[8];
    // "Uninstall Orvanta" (17) or its 5 Chinese characters into 8: at most 7 and a NUL.
    std::wmemset(buffer, L'x', 8);
    int n = LoadStringW(instance, IDS_HEADLINE, buffer, 8);
    const wchar_t* full = ExpectChinese() ? L"卸载奥万塔" : L"Uninstall Orvanta";
    int expected = static_cast<int>(std::wcslen(full)) < 7 ? static_cast<int>(std::wcslen(full)) : 7;
    CHECK(n == expected);
    CHECK(std::wcsncmp(buffer, full, expected) == 0);
    CHECK(buffer[expected] == 0);

    // Ids between the strings and beyond them have no text.
    const UINT missing[] = {104, 105, 107, 108, 140, 153, 159, 160, 0};
    for (UINT id : missing) {
        CAPTURE(id);
        std::wmemset(buffer, L'x', 8);
        buffer[0] = 0;
        CHECK(LoadStringW(instance, id, buffer, 8) == 0);
        CHECK(buffer[0] == 0);
    }
}
