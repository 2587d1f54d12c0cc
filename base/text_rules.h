// base/ holds what the layers above it share: text and path helpers with
// their Windows-free rules (text_rules, this file; path_rules), code-page
// conversion (code_page), the existence test (path_exists), the program
// launcher (launcher), the one place that asks the system its version, WOW64
// and the launcher's verb (system_info, with system_rules), whether only
// trusted accounts can change a path (trust, with trust_rules), the scoped
// owners of handles (holders.h) and every logged tag and text (log_texts.h). It
// includes nothing of app/, ui/ or uninstall/; of log/ only the launcher
// needs it, to log its starts.
//
// This file: Windows-free helpers for texts in fixed buffers. Buffers are
// never overrun: a text that does not fit is refused (false, destination
// unchanged), not cut.
#pragma once
#include <cstddef>
#include <cstdarg>

// Length of a NUL-terminated text; 0 for null.
size_t TextLength(const wchar_t* text);

// Copies / appends text into dest of cap characters (NUL included).
bool CopyText(wchar_t* dest, size_t cap, const wchar_t* text);
bool AppendText(wchar_t* dest, size_t cap, const wchar_t* text);
bool CopyTextA(char* dest, size_t cap, const char* text);
bool AppendTextA(char* dest, size_t cap, const char* text);

// Case-sensitive search for needle anywhere in haystack (UTF-16 code units).
// An empty needle is never found.
bool ContainsText(const wchar_t* haystack, const wchar_t* needle);

// Ordinal comparison over UTF-16 code units taken as unsigned 16-bit numbers;
// a text that ends first is the smaller. <0, 0 or >0.
int CompareOrdinal(const wchar_t* a, const wchar_t* b);

// printf-style formatting into dest of cap characters. True when the whole
// text and its NUL fit; otherwise false and dest holds an empty text. On
// Windows it is the system msvcrt's formatting (%ls for a wide text, %d).
bool FormatText(wchar_t* dest, size_t cap, const wchar_t* format, ...);
