// The relocated copy's own file. The copy that runs from the maker's folder
// under the application-data folder can't delete itself while it runs; it
// asks for its removal at the next restart instead.
#pragma once
#include <windows.h>

// When the running program is the relocated copy, schedules its file for
// removal at the next restart, and the maker's folder holding it too when
// nothing else is in it now (at restart the file goes first). Anywhere else
// the program's file is left alone. Logged with the start-up tag.
void ScheduleOwnCopyRemoval();
