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

// Unstages the product at the end of the scope, and puts back APPDATA and
// the working folder, which a case may change for its run.
struct StagingGuard {
    std::wstring appData;
    wchar_t cwd[MAX_PATH];
    StagingGuard() : appData(GetEnv(L"APPDATA")) { GetCurrentDirectoryW(MAX_PATH, cwd); }
    ~StagingGuard() {
        SetEnvironmentVariableW(L"APPDATA", appData.c_str());
        SetCurrentDirectoryW(cwd);
        UnstageProduct();
    }
    StagingGuard(const StagingGuard&) = delete;
    StagingGuard& operator=(const StagingGuard&) = delete;
};

}  // namespace ts
