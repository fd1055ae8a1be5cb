// Demo content generator: original arrangements of public-domain melodies written as
// real game-music files (NSF, VGM) and zip ROM sets, plus the game database, track list
// files and tm1.lst of the demo library. Everything is deterministic.
// Thread contract: plain functions, no shared state; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demogen {

using Bytes = std::vector<std::uint8_t>;

struct ZipEntry {
    std::string name;
    Bytes data;
};

// A zip archive in memory (deflated entries, fixed timestamps: same input, same bytes).
Bytes makeZip(const std::vector<ZipEntry>& entries);

// Writes bytes to a file, creating missing parent folders. Throws std::runtime_error.
void writeFile(const std::string& path, const Bytes& data);

// A VGM file (SN76489 at 3579545 Hz) holding one square tone as close to `hz` as the
// chip's divider allows, on tone channel 0 at full volume, for `seconds`, without loop.
Bytes makeToneVgm(double hz, double seconds);

// The demo NSF: several songs with its own small 6502 driver (see demogen.cpp).
Bytes makeDemoNsf();

// Writes the whole demo library into `dir`: gamedb.txt, roms/*.zip, lists/en/*.lst,
// lists/jp/*.lst and tm1.lst. Throws std::runtime_error on an I/O failure.
void writeDemoLibrary(const std::string& dir);

}  // namespace demogen
