// Writes the fuzzers' seed inputs: small archives with each kind of demo music file, and
// the demo game database.
#include "demogen.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds PROGRAM_DIR OUT_DIR\n");
        return 2;
    }
    std::string program = argv[1], out = argv[2];
    try {
        demogen::writeFile(out + "/archive/tone.zip",
                           demogen::makeZip({{"a.vgm", demogen::makeToneVgm(440, 0.5)}}));
        demogen::writeFile(out + "/archive/nsf.zip", demogen::makeZip({{"a.nsf", demogen::makeDemoNsf()}}));
        for (const char* set : {"psgdemo", "fmdemo2"}) {
            std::ifstream in(program + "/roms/" + set + ".zip", std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            std::string b = s.str();
            demogen::writeFile(out + "/archive/" + set + ".zip", demogen::Bytes(b.begin(), b.end()));
        }
        std::ifstream db(program + "/gamedb.txt", std::ios::binary);
        std::stringstream s;
        s << db.rdbuf();
        std::string b = s.str();
        demogen::writeFile(out + "/gamedb/gamedb.txt", demogen::Bytes(b.begin(), b.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
