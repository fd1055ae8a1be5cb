// The checks that keep music bytes libgme would crash or hang on away from it, made with
// no libgme involved, so that the engine (before it loads a file) and the music import
// (on the files it finds) share them.
// Thread contract: pure functions, any thread.
#pragma once

#include "gamefiles/romset.h"

#include <cstddef>
#include <string>

namespace tolvar::engine {

// Who plays a VGM: our own player (every VGM by default), or libgme for Mega Drive files
// (a YM2612 and at most an SN76489) when the engine's option asks for its core.
enum class VgmRoute { OurPlayer, LibgmeMegaDrive };

// The checks made before an emulator sees a file: a VGZ must inflate within 64 MiB, a VGM
// must clock a chip its player plays and be whole and safe to walk, a GBS must load and
// enter its code inside the ROM area, a PSID or RSID header must be whole (see musickinds.h
// for how those kinds are told apart). True when the bytes may be played; otherwise `why`
// says what is wrong (without the name, which is only used to tell formats apart where the
// bytes cannot).
bool checkMusic(const std::string& name, const Bytes& data, std::string& why, VgmRoute route = VgmRoute::OurPlayer);

namespace detail {
// checkMusic, handing back the bytes to play: `data` itself, or `inflated`.
bool checkMusicData(const Bytes& data, Bytes& inflated, const Bytes*& music, std::string& why,
                    VgmRoute route = VgmRoute::OurPlayer);
// Bytes libgme 0.6 steps over for the VGM command at `at`, which differs from the VGM
// command table for a few commands; 0 when a data block does not fit the file.
std::size_t libgmeCommandLength(const Bytes& data, std::size_t at);
}  // namespace detail

// The playlist that goes with a music file: NAME.m3u for NAME.EXT (folders kept).
std::string playlistNameFor(const std::string& musicName);

}  // namespace tolvar::engine
