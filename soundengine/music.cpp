// Thread contract: see music.h. Opening a music file in libgme, with its playlist.
#include "music.h"

#include "output.h"

#include <gme/gme.h>

namespace tolvar::engine {

Emulator::~Emulator() {
    if (emu) gme_delete(emu);
}

bool openMusic(const std::string& name, const Bytes& data, const RomSet& from, bool playlists,
               std::unique_ptr<Emulator>& out, std::string& why) {
    Bytes inflated;
    const Bytes* music = nullptr;
    if (!detail::checkMusicData(data, inflated, music, why)) {
        why = name + ": " + why;
        return false;
    }
    gme_type_t type = gme_identify_extension(gme_identify_header(music->data()));
    if (!type) type = gme_identify_extension(name.c_str());
    if (!type) {
        why = name + ": not a music file libgme knows";
        return false;
    }
    auto emu = std::make_unique<Emulator>();
    emu->emu = gme_new_emu(type, kSampleRate);
    if (!emu->emu) {
        why = name + ": out of memory";
        return false;
    }
    if (gme_err_t err = gme_load_data(emu->emu, music->data(), static_cast<long>(music->size()))) {
        why = name + ": " + err;
        return false;
    }
    if (!playlists) {
        // The file's own tracks, in the file's own numbering.
        gme_clear_playlist(emu->emu);
    } else {
        // A playlist beside the music file supplies titles and play lengths.
        long long index = from.find(playlistNameFor(name));
        Bytes list;
        std::string listWhy;
        if (index >= 0 && from.read(index, list, listWhy) && !list.empty()) {
            if (gme_load_m3u_data(emu->emu, list.data(), static_cast<long>(list.size())) != nullptr)
                gme_clear_playlist(emu->emu);
        }
    }
    if (gme_track_count(emu->emu) < 1) {
        why = name + ": no tracks";
        return false;
    }
    out = std::move(emu);
    return true;
}

}  // namespace tolvar::engine
