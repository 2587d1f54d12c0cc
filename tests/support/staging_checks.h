// Checks on a staged product for the test programs (not for stage_tool,
// which links the staging without the test framework).
#pragma once
#include <doctest/doctest.h>

#include <string>

#include "files.h"
#include "staging.h"

namespace ts {

// Stages the product as StageProduct does and ends the test case when that
// fails, naming the step that failed.
inline void RequireStaged(const ProductStaging& options) {
    std::wstring failure;
    bool staged = StageProduct(options, &failure);
    INFO("staging failed at: ", Narrow(failure));
    REQUIRE(staged);
}

}  // namespace ts
