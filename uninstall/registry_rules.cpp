#include "uninstall/registry_rules.h"

#include <cstring>

#include "base/text_rules.h"

bool ComposeKeyPath(wchar_t* dest, size_t cap, const wchar_t* parent, const wchar_t* name) {
    size_t parentChars = TextLength(parent);
    size_t nameChars = TextLength(name);
    if (!dest || cap == 0) return false;
    // parent, "\", name and the NUL, counted without any overflow
    if (parentChars >= cap || nameChars >= cap - parentChars) return false;
    if (parentChars + nameChars + 2 > cap) return false;
    if (parentChars) memcpy(dest, parent, parentChars * sizeof(wchar_t));
    dest[parentChars] = L'\\';
    if (nameChars) memcpy(dest + parentChars + 1, name, nameChars * sizeof(wchar_t));
    dest[parentChars + 1 + nameChars] = 0;
    return true;
}

void BeginSubkeyWalk(SubkeyWalk* walk) {
    walk->index = 0;
    walk->calls = 0;
    walk->lastResult = kTreeKept;
    walk->last[0] = 0;
}

// Leaves the name at the current index in place and goes on with the next.
static void PassOver(SubkeyWalk* walk) {
    walk->index++;
    walk->calls = 0;
    walk->lastResult = kTreeKept;
    walk->last[0] = 0;
}

bool TakeSubkey(SubkeyWalk* walk, const wchar_t* name) {
    if (walk->calls > 0 && CompareOrdinal(name, walk->last) == 0) {
        // Still there after a call: only a key that call has just emptied
        // gets a second one, which deletes it.
        if (walk->calls == 1 && walk->lastResult == kTreeEmptied) {
            walk->calls = 2;
            return true;
        }
        PassOver(walk);
        return false;
    }
    // A new name at this index: the one before it went away.
    if (!CopyText(walk->last, kKeyNameChars, name)) {
        // Too long to tell it apart when it comes back; never the case for
        // a name the enumeration gives in a buffer of kKeyNameChars.
        PassOver(walk);
        return false;
    }
    walk->calls = 1;
    walk->lastResult = kTreeKept;
    return true;
}

void NoteSubkeyResult(SubkeyWalk* walk, TreeResult result) {
    walk->lastResult = result;
}

TreeResult WalkOutcome(const SubkeyWalk* walk, bool endedWithNoMoreItems) {
    return endedWithNoMoreItems && walk->index == 0 ? kTreeEmptied : kTreeKept;
}
