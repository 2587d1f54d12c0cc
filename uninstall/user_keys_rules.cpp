/*
 * Splits a backslash-separated path one name per call, with the caller's pointer as the only
 * state.
 */
#include "uninstall/user_keys_rules.h"

KeyNameStep TakeKeyName(const wchar_t** rest, wchar_t* name, size_t cap) {
    const wchar_t* at = *rest;
    if (!at || !at[0]) return kKeyPathEnd;
    size_t n = 0;
    while (at[n] && at[n] != L'\\') n++;
    // n must stay below cap to leave room for the NUL.
    if (n == 0 || !name || n >= cap) return kKeyPathRefused;
    // A backslash must be followed by a name.
    if (at[n] == L'\\' && !at[n + 1]) return kKeyPathRefused;
    for (size_t i = 0; i < n; i++) name[i] = at[i];
    name[n] = 0;
    *rest = at[n] ? at + n + 1 : at + n;
    return kKeyNameTaken;
}
