#include "base/system_rules.h"

#include <cstddef>

bool IsVersion7OrLater(unsigned long major, unsigned long minor) {
    return major > 6 || (major == 6 && minor > 0);
}

const wchar_t* LaunchVerbForVersion(unsigned long major, unsigned long minor) {
    if (major > 5 || (major == 5 && minor > 1)) return L"runas";
    return NULL;
}

bool IsVersionVistaOrLater(unsigned long major) { return major >= 6; }
