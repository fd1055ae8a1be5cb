// Thread contract: see renderer.h. libgme playing a game's files in this process: what the
// render worker runs.
#include "output.h"
#include "renderer.h"

#include <gme/gme.h>

#include <cstring>

namespace tolvar::engine {
namespace {

class LocalRenderer final : public Renderer {
public:
    ~LocalRenderer() override {
        for (Music_Emu* emu : emus_) gme_delete(emu);
    }

    bool load(std::vector<MusicSource> files, bool playlists, std::string& why) override {
        for (auto& file : files) {
            Music_Emu* emu = open(file, playlists, why);
            if (!emu) return false;
            emus_.push_back(emu);
        }
        return true;
    }

    int trackCount(int file) const override {
        return file >= 0 && static_cast<std::size_t>(file) < emus_.size() ? gme_track_count(emus_[file]) : 0;
    }

    bool start(int file, int track, int& lengthMs) override {
        lengthMs = -1;
        current_ = nullptr;
        if (file < 0 || static_cast<std::size_t>(file) >= emus_.size()) return false;
        Music_Emu* emu = emus_[file];
        // Without this, libgme would end the track at its tag length with its own
        // 8-second fade; the engine applies lengths itself.
        gme_set_autoload_playback_limit(emu, 0);
        if (gme_start_track(emu, track) != nullptr) return false;
        gme_info_t* info = nullptr;
        if (gme_track_info(emu, &info, track) == nullptr && info && info->length > 0) lengthMs = info->length;
        if (info) gme_free_info(info);
        current_ = emu;
        return true;
    }

    bool render(std::int16_t* out, bool& ended) override {
        constexpr int kSamples = kBlockFrames * 2;
        ended = false;
        if (!current_ || gme_play(current_, kSamples, out) != nullptr) {
            std::memset(out, 0, kSamples * sizeof(std::int16_t));
            current_ = nullptr;
            ended = true;
            return false;
        }
        ended = gme_track_ended(current_);
        return true;
    }

private:
    static Music_Emu* open(const MusicSource& file, bool playlists, std::string& why) {
        const Bytes& music = file.music;
        gme_type_t type = music.size() >= 4 ? gme_identify_extension(gme_identify_header(music.data())) : nullptr;
        if (!type) type = gme_identify_extension(file.name.c_str());
        if (!type) {
            why = file.name + ": not a music file libgme knows";
            return nullptr;
        }
        Music_Emu* emu = gme_new_emu(type, kSampleRate);
        if (!emu) {
            why = file.name + ": out of memory";
            return nullptr;
        }
        auto fail = [&](const std::string& text) -> Music_Emu* {
            gme_delete(emu);
            why = file.name + ": " + text;
            return nullptr;
        };
        if (gme_err_t err = gme_load_data(emu, music.data(), static_cast<long>(music.size()))) return fail(err);
        if (!playlists) {
            // The file's own tracks, in the file's own numbering.
            gme_clear_playlist(emu);
        } else if (!file.playlist.empty()) {
            // A playlist beside the music file supplies titles and play lengths.
            if (gme_load_m3u_data(emu, file.playlist.data(), static_cast<long>(file.playlist.size())) != nullptr)
                gme_clear_playlist(emu);
        }
        if (gme_track_count(emu) < 1) return fail("no tracks");
        return emu;
    }

    std::vector<Music_Emu*> emus_;
    Music_Emu* current_ = nullptr;
};

}  // namespace

std::unique_ptr<Renderer> makeLocalRenderer() { return std::make_unique<LocalRenderer>(); }

}  // namespace tolvar::engine
