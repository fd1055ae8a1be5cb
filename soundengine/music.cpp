// Thread contract: see music.h and renderer.h. Reading a game's music files, and libgme
// playing them in this process (what the render worker runs).
#include "music.h"

#include "output.h"

#include <gme/gme.h>

#include <cstring>

namespace tolvar::engine {

bool readMusic(const RomSet& from, long long index, const std::string& name, bool playlists,
               std::uint64_t& budget, MusicSource& out, std::string& why) {
    auto take = [&](std::uint64_t bytes) {
        if (bytes > budget) {
            why = name + ": the game's files come to more than " + std::to_string(kMaxGameBytes >> 20) +
                  " MiB unpacked";
            return false;
        }
        budget -= bytes;
        return true;
    };
    // What the archive says the entry inflates to refuses a bomb before it is inflated.
    std::int64_t stated = from.statedSize(index);
    if (stated > 0 && static_cast<std::uint64_t>(stated) > budget) return take(static_cast<std::uint64_t>(stated));
    Bytes data;
    if (!from.read(index, data, why) || !take(data.size())) return false;
    Bytes inflated;
    const Bytes* music = nullptr;
    if (!detail::checkMusicData(data, inflated, music, why)) {
        why = name + ": " + why;
        return false;
    }
    if (music == &inflated && !take(inflated.size())) return false;
    out.name = name;
    out.music = music == &inflated ? std::move(inflated) : std::move(data);
    out.playlist.clear();
    if (playlists) {
        long long list = from.find(playlistNameFor(name));
        std::string listWhy;
        if (list >= 0 && from.read(list, out.playlist, listWhy) && !take(out.playlist.size())) return false;
    }
    return true;
}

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
