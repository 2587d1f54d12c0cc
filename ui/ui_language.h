// Applies the UI-language rule (ui_language_rules.h) to the calling thread.
#pragma once

#include "ui/ui_language_rules.h"

// Call once on every thread that looks up strings, before its first lookup.
void ApplyUiLanguage();
