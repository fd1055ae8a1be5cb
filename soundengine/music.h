// Music files: what a load hands the renderer, read from a game's set and checked
// (gamefiles/musiccheck.h) on the way.
// Thread contract: readMusic is used under the engine's lock.
#pragma once

#include "gamefiles/musiccheck.h"
#include "gamefiles/romset.h"
#include "renderer.h"

#include <memory>
#include <string>

namespace tolvar::engine {

// Reads the music file `name` (entry `index` of `from`), checks it and inflates it, and
// with `playlists` reads the playlist beside it in the same set. AdLib music (see
// gamefiles/musickinds.h) takes the set's other entries in its folder, other AdLib music
// left out, as companions (at most kMaxCompanions of at most kMaxCompanionBytes each): its
// players open instrument banks and patch files by name. `libgmeMegaDrive`: Mega
// Drive VGMs go to libgme (see FmCore), so they must pass its checks. `budget` is what the
// game may still take in bytes; what the file takes is subtracted. False and `why` (naming
// the file) when it cannot be played or the budget is spent.
bool readMusic(const RomSet& from, long long index, const std::string& name, bool playlists, bool libgmeMegaDrive,
               std::uint64_t& budget, MusicSource& out, std::string& why);

constexpr std::size_t kMaxCompanions = 64;
constexpr std::uint64_t kMaxCompanionBytes = 1u << 20;

// The file name of the ROM inside a chip that `music` (checked and inflated) plays: the
// YM2608's rhythm samples, "ym2608_adpcm_rom.bin" as the reference emulators name it. Empty
// when its chips need none. The engine asks the program for it as it asks for a set.
std::string internalRomFor(const Bytes& music);
// The most such a ROM file may hold.
constexpr std::uint64_t kMaxInternalRomBytes = 1u << 20;

// A system ROM of the machine a tune runs on, which the user keeps outside the music's set:
// the engine asks for it by event 11 under each of `names` in turn, takes the first file
// that holds exactly `bytes`, and hands it to the renderer as the companion `as`.
struct SystemRom {
    std::string as;
    std::vector<std::string> names;
    std::size_t bytes = 0;
};
// The C64's KERNAL, BASIC and character ROMs for an RSID tune (under the names sidplayfp and
// VICE keep them by); none for anything else: a PSID plays on libsidplayfp's own driver.
std::vector<SystemRom> systemRomsFor(const Bytes& music);

// Adds to `wanted` what a load of the music file `name` reads from its set besides the file
// and its playlist: every entry for AdLib music, whose formats find their instrument banks
// by name (see readMusic), so that an archive keeps them from its first pass.
void addCompanionsWanted(const std::string& name, std::vector<std::string>& wanted);

}  // namespace tolvar::engine
