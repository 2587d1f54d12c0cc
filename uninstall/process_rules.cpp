/*
 * Decides from ids and canonical paths alone whether a process is stopped with a folder, ruling
 * out protected ids first, then programs outside the folder, then the spared one.
 */
#include "uninstall/process_rules.h"

#include "base/text_rules.h"
#include "uninstall/folder_guard_rules.h"

bool ProgramInsideFolder(const wchar_t* canonicalProgram, const wchar_t* canonicalFolder) {
    if (TextLength(canonicalProgram) == 0 || TextLength(canonicalFolder) == 0) return false;
    if (ParentFolderLength(canonicalFolder) == 0) return false;  // a root, or not canonical
    return LevelsBelow(canonicalProgram, canonicalFolder) > 0;
}

bool StopsWithFolder(unsigned long id, unsigned long ownId, const wchar_t* canonicalProgram,
                     const wchar_t* canonicalFolder, const wchar_t* canonicalSpared) {
    if (id == 0 || id == ownId) return false;
    if (!ProgramInsideFolder(canonicalProgram, canonicalFolder)) return false;
    // Both texts must already be canonical: a spared path differing only in letter case would not
    // match, and its process would be stopped.
    return TextLength(canonicalSpared) == 0 || CompareOrdinal(canonicalProgram, canonicalSpared) != 0;
}
