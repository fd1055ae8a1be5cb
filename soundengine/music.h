// Music files: the checks that keep bytes libgme would crash or hang on away from it, and
// what a load hands the renderer.
// Thread contract: checkMusic and playlistNameFor are pure functions for any thread;
// readMusic is used under the engine's lock.
#pragma once

#include "renderer.h"
#include "romset.h"

#include <memory>
#include <string>

namespace tolvar::engine {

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

// Reads the music file `name` (entry `index` of `from`), checks it and inflates it, and
// with `playlists` reads the playlist beside it in the same set. `budget` is what the game
// may still take in bytes; what the file takes is subtracted. False and `why` (naming the
// file) when it cannot be played or the budget is spent.
bool readMusic(const RomSet& from, long long index, const std::string& name, bool playlists,
               std::uint64_t& budget, MusicSource& out, std::string& why);

}  // namespace tolvar::engine
