// A file another program holds: the held_file fixture keeps it open without
// delete sharing, as a viewer or an editor would, or keeps it loaded when
// it names a DLL (the menuhook fixture is copied there first), as Explorer
// keeps a shell extension.
#pragma once
#include <windows.h>

#include <string>

namespace ts {

// Holds path from its construction until End() or the end of the scope.
// Ready once the fixture says it holds the file: a start can take two
// minutes on a loaded machine under the emulator, so it waits that long,
// and a holder that ended first fails the case with its exit code (2:
// nothing to hold).
class HeldFile {
public:
    explicit HeldFile(const std::wstring& path);
    ~HeldFile();
    // The holder still runs (it is no program a run may stop).
    bool Running() const;
    // Ends the holder now: the file is free.
    void End();

private:
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    HANDLE process_;
};

}  // namespace ts
