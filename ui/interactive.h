// The interactive uninstaller: UI language, main window and message loop.
#pragma once
#include <windows.h>

// Runs the window until it asks to quit; returns the exit code (0).
int RunInteractive(HINSTANCE instance, int showCommand);
