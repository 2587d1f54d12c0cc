// Windows-free parts of the component unregistration: reading the number of a
// numbered component folder and composing the paths and parameters that are
// handed to the started programs. Buffers are fixed: a text that does not fit
// is refused (false), never cut.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads a decimal number the way a folder name's rest is read: leading white
// space is skipped, one optional sign is accepted, then decimal digits up to
// the first other character. No digits give 0. A value beyond the 32-bit
// signed range gives INT32_MAX (positive) or INT32_MIN (negative).
int32_t ParseFolderNumber(const char* text);

// The helper executable's path: installDir, "Wlanbox_", number and exeName,
// with one backslash after installDir whether or not it already ends with one
// (endsWithBackslash tells which). False when it does not fit in cap.
bool ComposeHelperPath(wchar_t* out, size_t cap, const wchar_t* installDir,
                       bool endsWithBackslash, int32_t number, const wchar_t* exeName);

// The folder prefix of the shell extension: installDir followed by
// "Menuhook_" (endsWithBackslash) or "\Menuhook_". False when it does not fit.
bool ComposeMenuhookPrefix(wchar_t* out, size_t cap, const wchar_t* installDir,
                           bool endsWithBackslash);

// The shell extension's DLL path: "<folderPrefix><number>\<dllName>", as
// the parameters below quote it. False when it does not fit.
bool ComposeMenuhookDllPath(wchar_t* out, size_t cap, const wchar_t* folderPrefix, int32_t number,
                            const wchar_t* dllName);

// The silent-unregistration parameters for regsvr32:
// " /u /s "<folderPrefix><number>\<dllName>"". False when it does not fit.
bool ComposeRegsvrParameters(wchar_t* out, size_t cap, const wchar_t* folderPrefix,
                             int32_t number, const wchar_t* dllName);
