// The entry of every Windows test program: the tests, or with
// "--child=<name>" one of its child modes (processes.h).
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <cstring>

#include "processes.h"

int main(int argc, char** argv) {
    static const char kChild[] = "--child=";
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], kChild, sizeof(kChild) - 1) == 0) return ts::RunChildMode(argv[i] + sizeof(kChild) - 1);
    doctest::Context context;
    context.applyCommandLine(argc, argv);
    return context.run();
}
