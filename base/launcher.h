// Starts another program through the shell, elevated where the system
// supports elevation, with its window hidden, optionally waiting for its end.
#pragma once

// Logs "LanchApp <file> <parameters> bWait=<true|false>" first. Reports
// nothing: a program that cannot be started is noticed by no one.
void LanchApp(const wchar_t* file, bool bWait, const wchar_t* parameters);
