#include "ui/ui_language.h"

#include <windows.h>

#include "ui/ui_language_rules.h"

typedef LANGID(WINAPI* GetThreadUILanguageFn)(void);
typedef LANGID(WINAPI* SetThreadUILanguageFn)(LANGID);

// Both looked up at run time: Windows XP's kernel32 lacks them. There the
// user's UI language stands for the thread's, and the resource loader follows
// the thread locale.
static LANGID ThreadUiLanguage(HMODULE kernel) {
    GetThreadUILanguageFn getUiLanguage =
        kernel ? (GetThreadUILanguageFn)(void*)GetProcAddress(kernel, "GetThreadUILanguage") : NULL;
    return getUiLanguage ? getUiLanguage() : GetUserDefaultUILanguage();
}

void ApplyUiLanguage() {
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    LANGID language = UiLanguageToApply(GetSystemDefaultLangID(), ThreadUiLanguage(kernel));
    if (language == 0) return;
    SetThreadUILanguageFn setUiLanguage =
        kernel ? (SetThreadUILanguageFn)(void*)GetProcAddress(kernel, "SetThreadUILanguage") : NULL;
    if (setUiLanguage) setUiLanguage(language);
    // Wine's resource loader and that of Windows XP pick the string table by
    // the thread locale.
    SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
}
