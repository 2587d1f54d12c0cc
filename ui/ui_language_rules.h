// The rule that decides which string table a thread reads. Language
// identifiers are the system's 16-bit ones (primary language in the low ten
// bits, sublanguage above them).
#pragma once

const unsigned short kLangChinesePrc = 0x0804;
const unsigned short kLangEnglishUs = 0x0409;

// True when a thread on a system with this default language must be switched
// to English: every language but Chinese (PRC) exactly.
bool UiLanguageForcesEnglish(unsigned short systemDefault);

// The language a thread must be switched to before its first string lookup,
// or 0 to leave it alone. Off a Chinese (PRC) system that is English. On one,
// a thread whose UI language has a table of its own (English (United States)
// or Chinese (PRC)) keeps it; any other English gets English, and every
// other language gets Chinese (PRC), the language the system is set up for.
unsigned short UiLanguageToApply(unsigned short systemDefault, unsigned short threadUiLanguage);
