// libFuzzer target: archive bytes through the engine's load path (libzip, then libgme),
// then a little playback of each music file found.
#include "archive.h"
#include "music.h"

#include <gme/gme.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string why;
    auto archive = tolvar::engine::Archive::openBytes(tolvar::engine::Bytes(data, data + size), why);
    if (!archive) return 0;
    auto names = archive->names();
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
        tolvar::engine::Bytes bytes;
        if (!archive->read(archive->find(names[i]), bytes, why)) continue;
        std::unique_ptr<tolvar::engine::Emulator> emu;
        if (!tolvar::engine::openMusic(names[i], bytes, *archive, emu, why)) continue;
        int tracks = gme_track_count(emu->emu);
        for (int t = 0; t < tracks && t < 2; ++t) {
            gme_set_autoload_playback_limit(emu->emu, 0);
            if (gme_start_track(emu->emu, t)) continue;
            short block[256];
            for (int b = 0; b < 64 && !gme_track_ended(emu->emu); ++b)
                if (gme_play(emu->emu, 256, block)) break;
        }
    }
    return 0;
}
