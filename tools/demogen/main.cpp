// tolvar-demogen OUTDIR: writes the demo library into OUTDIR.
#include "demogen.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argc > 0 ? argv[0] : "tolvar-demogen");
        return 2;
    }
    try {
        demogen::writeDemoLibrary(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvar-demogen: %s\n", e.what());
        return 1;
    }
    return 0;
}
