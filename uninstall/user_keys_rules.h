// What reaching a key of another user's registry decides without Windows: the names
// of a key path, taken one at a time.
#pragma once
#include <cstddef>

enum KeyNameStep {
    kKeyNameTaken,    // the next name is in name
    kKeyPathEnd,      // no name left
    kKeyPathRefused,  // an empty name (a leading, trailing or doubled
                      // backslash) or one that does not fit name: never cut
};

// Takes the name at *rest into name (cap characters, NUL included) and moves
// *rest past it and the backslash after it. A null or empty path has no name.
KeyNameStep TakeKeyName(const wchar_t** rest, wchar_t* name, size_t cap);
