// Conversions between wide text and narrow text in the ANSI code page.
#pragma once

// Converts text and its NUL into dest (cap bytes). Returns the bytes written,
// NUL included; 0 on failure. A text whose narrow form does not fit is cut at
// a character boundary so that dest always ends with a NUL (a double-byte
// character is never split); the result then counts the cut text.
int WideToAnsi(const wchar_t* text, char* dest, int cap);

// Converts text and its NUL into dest (cap wide characters). Returns the
// characters written, NUL included; 0 on failure. A text that does not fit is
// cut so that dest ends with a NUL.
int AnsiToWide(const char* text, wchar_t* dest, int cap);
