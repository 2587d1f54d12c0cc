// The rule that decides which string table a thread reads.
#pragma once
#include <windows.h>

const LANGID kLangChinesePrc = 0x0804;
const LANGID kLangEnglishUs = 0x0409;

// True when a thread on a system with this default language must be switched
// to English: every language but Chinese (PRC) exactly.
bool UiLanguageForcesEnglish(LANGID systemDefault);

// Applies the rule to the calling thread; call before its first string lookup.
void ApplyUiLanguage();
