// The product's keys in another user's registry, which that user controls
// completely: any key on the way may be a registry link to another user's
// keys (or, on older systems, the machine's). Every key here is opened from
// its held parent by its one name, as itself, and never followed: a link
// loses only the link, and nothing is looked up, listed or removed through it.
#pragma once
#include <windows.h>

// How far OpenKeyWithoutLinks got.
enum KeyReach {
    kKeyReached,  // *key holds the key
    kKeyMissing,  // a name of the path is not there
    kKeyIsLink,   // a name of the path (the last one too) is a registry link
    kKeyFailed,   // a name could not be opened or told a link, or the path is
                  // malformed (empty, an empty name, a name too long)
};

// Opens root\path one name at a time, each as itself (REG_OPTION_OPEN_LINK),
// the last one with access (and KEY_QUERY_VALUE). *key is NULL unless the
// key is reached.
KeyReach OpenKeyWithoutLinks(HKEY root, const wchar_t* path, REGSAM access, HKEY* key);

// The product's keys of another user's hive: Software (reached without
// following a link), Software\Tavrin and Software\Tavrin\Lumivane opened as
// themselves. Removes the product key's tree (a link there loses only the
// link) and then the maker key when it has neither subkeys nor values (a
// maker key that is a link loses only the link, and nothing is listed or
// removed through it). Logs each step, naming the keys
// "HKU\<sid>\Software\Tavrin[\Lumivane]" and the user userLabel. Items left
// behind: 0 or 1 (the product key still there, or a link that could not be
// removed). keepProduct (/KEEPDATA): the product key stays, logged as kept
// when it is there, and nothing counts as left behind; a maker key that is
// a link is then left as it is too.
int RemoveUserProductKeys(HKEY hive, const wchar_t* sid, const char* userLabel, bool keepProduct = false);
