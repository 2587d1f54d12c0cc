// Windows-free decisions of stopping programs: which running program lies
// inside the install directory and is stopped with it. Paths are compared as
// the folder guard compares them: both in its canonical form (full, long
// names, tidied, one letter case; see CanonicalFolderPath), unit by unit,
// containment only at a component boundary.
#pragma once

// True when the program file lies in folder or in a sub-folder of it, at
// any depth: "C:\P\ORVANTA\X.EXE" and "C:\P\ORVANTA\BIN\X.EXE" lie in
// "C:\P\ORVANTA", "C:\P\ORVANTA2\X.EXE" and "C:\P\ORVANTA" itself do not. A
// root ("X:\", "\\server\share") holds no program for this question: every
// program of the drive would be in it. Empty or null texts: false.
bool ProgramInsideFolder(const wchar_t* canonicalProgram, const wchar_t* canonicalFolder);

// Whether the process with that id, running the program file
// canonicalProgram, is stopped with folder: it lies inside the folder, it
// is not the system's idle process (id 0), not this process (ownId) and does
// not run spared (this program's waiting starter; empty or null: none).
bool StopsWithFolder(unsigned long id, unsigned long ownId, const wchar_t* canonicalProgram,
                     const wchar_t* canonicalFolder, const wchar_t* canonicalSpared);
