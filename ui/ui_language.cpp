#include "ui/ui_language.h"

bool UiLanguageForcesEnglish(LANGID systemDefault) {
    return systemDefault != kLangChinesePrc;
}

typedef LANGID(WINAPI* SetThreadUILanguageFn)(LANGID);

void ApplyUiLanguage() {
    if (!UiLanguageForcesEnglish(GetSystemDefaultLangID())) return;
    // Looked up at run time: Windows XP's kernel32 may lack it, and there the
    // resource loader follows the thread locale instead.
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    SetThreadUILanguageFn setUiLanguage =
        kernel ? (SetThreadUILanguageFn)(void*)GetProcAddress(kernel, "SetThreadUILanguage") : NULL;
    if (setUiLanguage) setUiLanguage(kLangEnglishUs);
    SetThreadLocale(MAKELCID(kLangEnglishUs, SORT_DEFAULT));
}
