// tolvar-artgen OUTDIR: writes the player's built-in pictures into OUTDIR. Run by the
// build; single-threaded.
#include "artwork.h"

#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argc > 0 ? argv[0] : "tolvar-artgen");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "tolvar-artgen: cannot create %s\n", argv[1]);
        return 1;
    }
    for (const artgen::Picture& picture : artgen::allPictures()) {
        const QString path = QDir(outDir).filePath(picture.fileName);
        if (!picture.image.save(path)) {
            std::fprintf(stderr, "tolvar-artgen: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
