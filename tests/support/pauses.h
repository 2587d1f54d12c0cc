#pragma once
// The program's prescribed pauses, shortened for a test whose point is a
// run's outcome rather than its timing; restored when the scope ends.
#include "base/pause.h"

namespace ts {

struct ShortPauses {
    explicit ShortPauses(unsigned long divisor = 10) { SetPauseDivisor(divisor); }
    ~ShortPauses() { SetPauseDivisor(0); }
    ShortPauses(const ShortPauses&) = delete;
    ShortPauses& operator=(const ShortPauses&) = delete;
};

}  // namespace ts
