#pragma once
// The program's prescribed pauses as a test sees them: shortened for a test
// whose point is a run's outcome rather than its timing, and recorded as
// asked for, so that a test checks the pauses a run asked for rather than
// the time a loaded machine took. Both are undone when the scope ends.
#include <vector>

#include "base/pause.h"

namespace ts {

struct ShortPauses {
    explicit ShortPauses(unsigned long divisor = 10) { SetPauseDivisor(divisor); }
    ~ShortPauses() { SetPauseDivisor(0); }
    ShortPauses(const ShortPauses&) = delete;
    ShortPauses& operator=(const ShortPauses&) = delete;
};

// Records the length of every pause asked for, from any thread, in order;
// the pauses themselves still last as long as they would. One at a time.
class PauseRecorder {
public:
    PauseRecorder();
    ~PauseRecorder();
    // The pauses asked for so far, in milliseconds, before any divisor.
    std::vector<unsigned long> Asked() const;

private:
    PauseRecorder(const PauseRecorder&) = delete;
    PauseRecorder& operator=(const PauseRecorder&) = delete;
};

}  // namespace ts
