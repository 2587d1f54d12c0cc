#include <doctest/doctest.h>

#include "ui/ui_language_rules.h"

TEST_CASE("only a Chinese (PRC) system keeps its own string table") {
    struct Case { unsigned short systemDefault; bool forcesEnglish; } cases[] = {
        {0x0804, false},  // Chinese (PRC)
        {0x0409, true},   // English (United States)
        {0x0407, true},   // German (Germany)
        {0x0404, true},   // Chinese (Taiwan)
        {0x0C04, true},   // Chinese (Hong Kong SAR)
        {0x1004, true},   // Chinese (Singapore)
        {0x0004, true},   // Chinese, no sublanguage
        {0x0411, true},   // Japanese
        {0x0000, true},   // neutral
        {0x8804, true},   // 0x0804 with a stray high bit: the whole identifier counts
    };
    for (const Case& c : cases) {
        CAPTURE(c.systemDefault);
        CHECK(UiLanguageForcesEnglish(c.systemDefault) == c.forcesEnglish);
        if (c.forcesEnglish) {
            // Whatever the thread's UI language, it is switched to English.
            const unsigned short uiLanguages[] = {0x0804, 0x0409, 0x0411, 0};
            for (unsigned short ui : uiLanguages) {
                CAPTURE(ui);
                CHECK(UiLanguageToApply(c.systemDefault, ui) == kLangEnglishUs);
            }
        }
    }
}

TEST_CASE("on a Chinese (PRC) system the thread's UI language picks the table") {
    struct Case { unsigned short uiLanguage; unsigned short applied; } cases[] = {
        {0x0804, 0},                // has its table: left alone
        {0x0409, 0},                // has its table: left alone
        {0x0809, kLangEnglishUs},   // English (United Kingdom)
        {0x1009, kLangEnglishUs},   // English (Canada)
        {0x0009, kLangEnglishUs},   // English, no sublanguage
        {0x0404, kLangChinesePrc},  // Chinese (Taiwan)
        {0x0C04, kLangChinesePrc},  // Chinese (Hong Kong SAR)
        {0x0411, kLangChinesePrc},  // Japanese
        {0x0407, kLangChinesePrc},  // German
        {0x0000, kLangChinesePrc},  // no answer from the system
    };
    for (const Case& c : cases) {
        CAPTURE(c.uiLanguage);
        CHECK(UiLanguageToApply(kLangChinesePrc, c.uiLanguage) == c.applied);
    }
}
