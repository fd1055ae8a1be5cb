// Music files: the checks that keep bytes libgme would crash or hang on away from it, and
// the emulator that plays a file.
// Thread contract: checkMusic and playlistNameFor are pure functions for any thread;
// openMusic and Emulator are used under the engine's lock.
#pragma once

#include "romset.h"

#include <memory>
#include <string>

struct Music_Emu;

namespace tolvar::engine {

struct Emulator {
    Music_Emu* emu = nullptr;
    Emulator() = default;
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;
    ~Emulator();
};

// The checks made before libgme sees a file (no libgme involved): a VGZ must inflate
// within 64 MiB, a VGM must clock a chip libgme plays and be safe to walk, a GBS must load
// and enter its code inside the ROM area. True when libgme may be given the bytes;
// otherwise `why` says what is wrong (without the name, which is only used to tell
// formats apart where the bytes cannot).
bool checkMusic(const std::string& name, const Bytes& data, std::string& why);

namespace detail {
// checkMusic, handing back the bytes libgme is to load: `data` itself, or `inflated`.
bool checkMusicData(const Bytes& data, Bytes& inflated, const Bytes*& music, std::string& why);
}  // namespace detail

// The playlist that goes with a music file: NAME.m3u for NAME.EXT (folders kept).
std::string playlistNameFor(const std::string& musicName);

// Opens the music file `name` (already read from `from`) at 44,100 Hz. With `playlists`,
// the playlist NAME.m3u beside it in the same set is loaded when there is one, and the
// format's own playlist (NSFe's plst) is kept; without, the file's tracks are numbered as
// the file holds them.
bool openMusic(const std::string& name, const Bytes& data, const RomSet& from, bool playlists,
               std::unique_ptr<Emulator>& out, std::string& why);

}  // namespace tolvar::engine
