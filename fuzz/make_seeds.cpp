// Writes the fuzzers' seed inputs: small archives with each kind of demo music file, and
// the demo game database.
#include "demogen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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
        // The archive target's first byte picks the mode: 0 zip, 1 music file (the second
        // byte then picks the kind: 0 VGM, 2 NSF).
        auto seed = [&](const std::string& name, demogen::Bytes prefix, const demogen::Bytes& body) {
            prefix.insert(prefix.end(), body.begin(), body.end());
            demogen::writeFile(out + "/archive/" + name, prefix);
        };
        seed("tone.zip", {0}, demogen::makeZip({{"a.vgm", demogen::makeToneVgm(440, 0.5)}}));
        seed("nsf.zip", {0}, demogen::makeZip({{"a.nsf", demogen::makeDemoNsf()}}));
        seed("tone.vgm", {1, 0}, demogen::makeToneVgm(440, 0.5));
        seed("demo.nsf", {1, 2}, demogen::makeDemoNsf());
        // Bare headers of the other formats, so that mutations reach their loaders.
        const char* magics[] = {"HESM", "KSCC", "KSSX", "GBS\x01", "SNES-SPC700 Sound File Data v0.30",
                                "ZXAYEMUL", "SAP\r\nAUTHOR \"x\"\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2000\r\n\xff\xff",
                                "GYMX", "NSFE"};
        int n = 0;
        for (const char* magic : magics) {
            demogen::Bytes body(magic, magic + std::strlen(magic));
            body.resize(std::strncmp(magic, "SNES", 4) == 0 ? 0x10200 : 0x300, 0);
            seed("header-" + std::to_string(n++), {1, 0}, body);
        }
        for (const char* set : {"psgdemo", "fmdemo2"}) {
            std::ifstream in(program + "/roms/" + set + ".zip", std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            std::string b = s.str();
            seed(std::string(set) + ".zip", {0}, demogen::Bytes(b.begin(), b.end()));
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
