// The interactive uninstaller: UI language, main window and message loop.
#pragma once
#include <windows.h>

// Runs the window until it asks to quit; returns the exit code (0).
// keepUserData: the run the Uninstall button starts keeps every user's
// settings (as for UninstallInputs); the window offers no choice of it.
int RunInteractive(HINSTANCE instance, int showCommand, bool keepUserData = false);
