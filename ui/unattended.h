// The unattended uninstaller, for deployment tools: the same sequence as the
// window's Uninstall button, with nothing on screen.
#pragma once
#include <windows.h>

// Runs the uninstall sequence on this thread and returns the exit code that
// tells how it ended: 0 (gone, or nothing installed), 3010 (gone once the
// PC restarts) or 1603 (something of the product stays).
// waitingProgram and its target (optional) and keepUserData as for
// UninstallInputs.
unsigned long RunUnattended(HINSTANCE instance, const wchar_t* waitingProgram, const wchar_t* waitingProgramTarget,
                            bool keepUserData = false);
