// app/ is the top layer: the entry point (main.cpp), start-up (this file)
// the single-instance guard (instance_guard) and the self-relocation out of
// the install directory, with their Windows-free decisions in
// instance_guard_rules and relocation_rules. It may use every other folder;
// none uses it.
//
// This file: the process entry's work: logging, the single-instance guard,
// and the choice between relocation and the interactive uninstaller.
#pragma once
#include <windows.h>

// Runs the program; the result is the process exit code (always 0).
int RunCleanup(HINSTANCE instance, int showCommand);
