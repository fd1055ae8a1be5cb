// Thread contract: see renderer.h. libgme, our FM core for Mega Drive VGMs, libsidplayfp
// for C64 tunes and libadplug for AdLib music, playing a game's files in this process: what
// the render worker runs.
#include "adlib/adlibbackend.h"
#include "gamefiles/gamedb.h"
#include "gamefiles/musickinds.h"
#include "sid/sidbackend.h"
#include "vgm/vgmplayer.h"
#include "output.h"
#include "renderer.h"

#include <gme/gme.h>

#include <cstdint>
#include <cstring>

namespace tolvar::engine {
namespace {

// The latest fade start libgme's 32-bit sample clock can hold (its stereo samples stay
// below 2^31): without it, libgme fades a track out at 2^30 samples (3 h 22 min) even
// when told to apply no length of its own.
constexpr int kFarFadeMs = (INT32_MAX / (kSampleRate * 2) - 8) * 1000;
static_assert(kLibgmeRestartFrames < static_cast<std::int64_t>(kFarFadeMs) / 1000 * kSampleRate,
              "a track starts again before libgme's fade");

class LocalRenderer final : public Renderer {
public:
    LocalRenderer(FmCore fm, std::int64_t restartFrames, SidChoice sid)
        : fm_(fm), sid_(sid), restartFrames_(restartFrames) {}

    ~LocalRenderer() override {
        for (auto& file : files_)
            if (file.emu) gme_delete(file.emu);
    }

    bool load(std::vector<MusicSource> files, bool playlists, std::string& why) override {
        for (auto& source : files) {
            File file;
            const Bytes& m = source.music;
            if (isSidData(m.data(), m.size())) {
                file.backend = openSidTune(source.name, m, source.companions, sid_, why);
                if (!file.backend) return false;
            } else if (isAdlibName(source.name) && !(m.size() >= 4 && *gme_identify_header(m.data()))) {
                file.backend = openAdlibMusic(source.name, m, source.companions, why);
                if (!file.backend) return false;
            } else if (VgmPlayer::plays(m.data(), m.size()) && !(fm_ == FmCore::Accurate && VgmPlayer::megaDriveOnly(m.data(), m.size()))) {
                // The playlist is left aside: a VGM holds one track, and its length is the
                // header's.
                file.vgm = std::make_unique<VgmPlayer>();
                if (!file.vgm->open(std::move(source.music), kSampleRate, source.chipRom)) {
                    why = source.name + ": not a VGM our player plays";
                    return false;
                }
            } else {
                file.emu = open(source, playlists, why);
                if (!file.emu) return false;
            }
            files_.push_back(std::move(file));
        }
        return true;
    }

    int trackCount(int file) const override {
        if (file < 0 || static_cast<std::size_t>(file) >= files_.size()) return 0;
        const File& f = files_[file];
        return f.backend ? f.backend->trackCount() : f.vgm ? 1 : gme_track_count(f.emu);
    }

    bool endsByItself() const override { return current_ && current_->vgm && endsByItself_; }

    bool start(int file, int track, int& lengthMs) override {
        lengthMs = -1;
        current_ = nullptr;
        endsByItself_ = false;
        if (file < 0 || static_cast<std::size_t>(file) >= files_.size()) return false;
        File& f = files_[file];
        if (f.backend) {
            fault_.clear();
            if (!f.backend->start(track, lengthMs)) {
                fault_ = f.backend->fault();
                return false;
            }
            current_ = &f;
            return true;
        }
        if (f.vgm) {
            if (track != 0) return false;
            f.vgm->start();
            lengthMs = f.vgm->lengthMs(kLengthFadeMs);
            endsByItself_ = f.vgm->endsByItself();
            current_ = &f;
            return true;
        }
        Music_Emu* emu = f.emu;
        // Without this, libgme would end the track at its tag length with its own
        // 8-second fade; the engine applies lengths itself.
        gme_set_autoload_playback_limit(emu, 0);
        if (gme_start_track(emu, track) != nullptr) return false;
        gme_set_fade(emu, kFarFadeMs);
        track_ = track;
        played_ = 0;
        gme_info_t* info = nullptr;
        if (gme_track_info(emu, &info, track) == nullptr && info && info->length > 0) lengthMs = info->length;
        if (info) gme_free_info(info);
        current_ = &f;
        return true;
    }

    bool render(std::int16_t* out, bool& ended) override {
        constexpr int kSamples = kBlockFrames * 2;
        ended = false;
        if (current_ && current_->backend) {
            if (current_->backend->render(out, kBlockFrames, ended)) return true;
            fault_ = current_->backend->fault();
            current_ = nullptr;
            ended = true;
            return false;
        }
        if (current_ && current_->vgm) {
            current_->vgm->render(out, kBlockFrames, ended);
            return true;
        }
        if (!current_ || gme_play(current_->emu, kSamples, out) != nullptr) {
            std::memset(out, 0, kSamples * sizeof(std::int16_t));
            current_ = nullptr;
            ended = true;
            return false;
        }
        ended = gme_track_ended(current_->emu);
        played_ += kBlockFrames;
        if (!ended && played_ >= restartFrames_) {
            // libgme's clock would soon end the track: it goes on from its beginning.
            if (gme_start_track(current_->emu, track_) != nullptr) {
                ended = true;
                current_ = nullptr;
            } else {
                gme_set_fade(current_->emu, kFarFadeMs);
                played_ = 0;
            }
        }
        return true;
    }

    std::string fault() const override { return fault_; }

private:
    struct File {
        Music_Emu* emu = nullptr;
        std::unique_ptr<VgmPlayer> vgm;
        std::unique_ptr<Backend> backend;  // a C64 tune or AdLib music
    };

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

    FmCore fm_;
    SidChoice sid_;
    std::int64_t restartFrames_;
    std::vector<File> files_;
    File* current_ = nullptr;
    bool endsByItself_ = false;
    std::string fault_;
    int track_ = -1;           // the libgme track that plays
    std::int64_t played_ = 0;  // its frames since it (re)started
};

}  // namespace

std::unique_ptr<Renderer> makeLocalRenderer(FmCore fm, std::int64_t restartFrames, SidChoice sid) {
    return std::make_unique<LocalRenderer>(fm, restartFrames, sid);
}

}  // namespace tolvar::engine
