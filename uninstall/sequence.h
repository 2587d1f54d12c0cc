// The uninstall worker: the fixed sequence of removal steps.
#pragma once
#include <windows.h>

const UINT WM_TRAY_QUIT = 0x0A15;  // 2581, asks the product's tray program to quit

DWORD WINAPI UninstallWorker(LPVOID parameter);
