#include "music.h"

#include "output.h"

#include <gme/gme.h>

namespace tolvar::engine {

Emulator::~Emulator() {
    if (emu) gme_delete(emu);
}

bool openMusic(const std::string& name, const Bytes& data, const Archive& from,
               std::unique_ptr<Emulator>& out, std::string& why) {
    if (data.size() < 4) {
        why = name + ": too short for a music file";
        return false;
    }
    gme_type_t type = gme_identify_extension(gme_identify_header(data.data()));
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
    if (gme_err_t err = gme_load_data(emu->emu, data.data(), static_cast<long>(data.size()))) {
        why = name + ": " + err;
        return false;
    }
    if (gme_track_count(emu->emu) < 1) {
        why = name + ": no tracks";
        return false;
    }
    // A playlist beside the music file supplies titles and play lengths.
    std::string m3u = name.substr(0, name.rfind('.')) + ".m3u";
    long long index = from.find(m3u);
    Bytes list;
    std::string listWhy;
    if (index >= 0 && from.read(index, list, listWhy) && !list.empty()) {
        if (gme_load_m3u_data(emu->emu, list.data(), static_cast<long>(list.size())) != nullptr)
            gme_clear_playlist(emu->emu);
    }
    out = std::move(emu);
    return true;
}

}  // namespace tolvar::engine
