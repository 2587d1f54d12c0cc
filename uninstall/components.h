// Unregistration of the product's hosted-network helper and shell extension.
#pragma once
#include <windows.h>

#include <cstdint>

void UnregisterComponents(const wchar_t* installDir, bool endsWithBackslash, bool isWow64);
void FindHighestFolderNumber(const wchar_t* prefix, int32_t& number);
