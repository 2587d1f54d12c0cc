// Windows-free decisions of the removal at restart: the unique name an item
// takes before it is scheduled. (Whether a path is out of untrusted
// accounts' reach is base/trust_rules.h.)
#pragma once
#include <cstddef>

// The unique name an item takes in its own folder before it is scheduled:
// "~cleanup-" and eight lower-case hexadecimal digits of stamp, then ".del". Written
// into out (cap characters): the item's folder (everything of path up to and
// including its last "\") and that name. False, out empty, when path has no
// folder part or the result does not fit.
bool ComposeRemovalName(const wchar_t* path, unsigned long stamp, wchar_t* out, size_t cap);

// Whether name (one item's name, no folder) is such a unique name; its stamp
// into *stamp (optional). Letter case counts, as the program writes it.
bool ParseRemovalName(const wchar_t* name, unsigned long* stamp);
