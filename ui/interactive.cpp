#include "ui/interactive.h"

#include "ui/ui_language.h"

int RunInteractive(HINSTANCE, int) {
    ApplyUiLanguage();
    // The window is not built yet: the interactive run ends here.
    return 0;
}
