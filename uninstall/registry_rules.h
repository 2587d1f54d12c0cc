// Windows-free decisions of the registry removal: composing a key path in its
// fixed buffer, and the walk over the subkeys of one key.
#pragma once
#include <cstddef>

const size_t kKeyPathChars = 512;  // parent path, "\", name and the NUL
const size_t kKeyNameChars = 256;  // the largest key name and its NUL

// Writes parent + "\" + name into dest (cap characters, NUL included). A path
// that does not fit is refused: false, dest unchanged. Never cut.
bool ComposeKeyPath(wchar_t* dest, size_t cap, const wchar_t* parent, const wchar_t* name);

// What one removal call did to its key.
enum TreeResult {
    kTreeDeleted,  // the key had no subkeys and was deleted
    kTreeEmptied,  // the key had subkeys and all of them were removed; the key
                   // itself is left for the next call, which deletes it
    kTreeKept,     // something stays: the key or a subkey could not be opened,
                   // deleted or named, or the enumeration failed
};

// The walk over the subkeys of one key. The enumeration is read at `index`
// (0 while every subkey so far went away). A subkey that had subkeys of its
// own is removed by two calls: the first empties it, the second deletes it.
// A name that is still at `index` after a call that did not empty it, or after
// its second call, can't be removed: the walk leaves it there and reads the
// next index, so the following subkeys are still removed and the walk ends
// with the enumeration. Each subkey is taken at most twice, the second time
// only when it has just been emptied.
struct SubkeyWalk {
    unsigned long index;          // enumeration index of the next read
    unsigned calls;               // calls made on `last` at this index
    TreeResult lastResult;        // what the latest of those calls did
    wchar_t last[kKeyNameChars];  // the name taken last at this index
};

void BeginSubkeyWalk(SubkeyWalk* walk);

// name: what the enumeration gave at walk->index. True: remove that subkey
// now, then report with NoteSubkeyResult. False: it is left in place and
// walk->index has moved on; read the enumeration again.
bool TakeSubkey(SubkeyWalk* walk, const wchar_t* name);

void NoteSubkeyResult(SubkeyWalk* walk, TreeResult result);

// What a key's call achieved once the walk over its subkeys has ended:
// emptied when the last read reported no more subkeys and no subkey was left
// behind (the walk never moved past index 0); kept otherwise.
TreeResult WalkOutcome(const SubkeyWalk* walk, bool endedWithNoMoreItems);
