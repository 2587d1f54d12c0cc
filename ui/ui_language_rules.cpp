#include "ui/ui_language_rules.h"

static const unsigned short kPrimaryLanguageMask = 0x03FF;
static const unsigned short kPrimaryEnglish = 0x09;

bool UiLanguageForcesEnglish(unsigned short systemDefault) {
    return systemDefault != kLangChinesePrc;
}

unsigned short UiLanguageToApply(unsigned short systemDefault, unsigned short threadUiLanguage) {
    if (UiLanguageForcesEnglish(systemDefault)) return kLangEnglishUs;
    if (threadUiLanguage == kLangEnglishUs || threadUiLanguage == kLangChinesePrc) return 0;
    if ((threadUiLanguage & kPrimaryLanguageMask) == kPrimaryEnglish) return kLangEnglishUs;
    return kLangChinesePrc;
}
