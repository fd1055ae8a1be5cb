// tolvar-artgen OUTDIR: writes the player's built-in pictures into OUTDIR.
// tolvar-artgen --icons OUTDIR: writes the application icon as OUTDIR/NxN/apps/tolvar.png
// for the icon theme's usual sizes. Run by the build.
#include "artwork.h"

#include <QDir>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const char* self = argc > 0 ? argv[0] : "tolvar-artgen";
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: %s [--icons] OUTDIR\n  writes the built-in pictures (or, with --icons, the icon's sizes) into OUTDIR\n",
                        self);
            return 0;
        }
    const bool icons = argc == 3 && std::strcmp(argv[1], "--icons") == 0 && argv[2][0] != '-';
    if (!icons && !(argc == 2 && argv[1][0] != '-')) {
        for (int i = 1; i < argc; ++i)
            if (argv[i][0] == '-' && std::strcmp(argv[i], "--icons") != 0)
                std::fprintf(stderr, "%s: unknown option %s\n", self, argv[i]);
        std::fprintf(stderr, "usage: %s [--icons] OUTDIR\n", self);
        return 2;
    }
    if (icons) {
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString dir = QString::fromLocal8Bit(argv[2]) + QString("/%1x%1/apps").arg(size);
            const QString path = dir + "/tolvar.png";
            if (!QDir().mkpath(dir) || !artgen::appIcon(size).save(path)) {
                std::fprintf(stderr, "tolvar-artgen: cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
        return 0;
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
