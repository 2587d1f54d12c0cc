// Gives a test a fresh program log: every logger of the manager dropped (as
// at process exit), the log file deleted, and InitLogging run again.
#pragma once

namespace ts {
void ResetLogging();
// Drops every logger without setting up a new one.
void DropLoggers();
}  // namespace ts
