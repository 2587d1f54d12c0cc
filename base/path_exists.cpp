#include "base/path_exists.h"

#include <windows.h>

#include <io.h>

bool PathExists(const wchar_t* path) { return _waccess(path, 0) == 0; }

bool PathExistsA(const char* path) { return _access(path, 0) == 0; }

bool FolderExists(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
