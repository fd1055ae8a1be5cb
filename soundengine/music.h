// Opening music files from archive bytes with libgme.
// Thread contract: an Emulator is used by one thread at a time (libgme is not thread-safe).
#pragma once

#include "archive.h"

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

// Opens the music file `name` (already read from `from`) at 44,100 Hz and loads the
// playlist NAME.m3u beside it in the same archive, when there is one.
bool openMusic(const std::string& name, const Bytes& data, const Archive& from,
               std::unique_ptr<Emulator>& out, std::string& why);

}  // namespace tolvar::engine
