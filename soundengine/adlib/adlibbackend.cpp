// Thread contract: see adlibbackend.h. One libadplug player on one emulated OPL3.
#include "adlib/adlibbackend.h"

#include "output.h"

#include <adplug/adplug.h>
#include <adplug/fprovide.h>
#include <adplug/wemuopl.h>
#include <binstr.h>

#include <cmath>
#include <cstring>

namespace tolvar::engine {
namespace {

// Players ask for their files by the name they were given, and for companions by that
// name's folder and a name of their own, in whatever case DOS kept it.
class MemoryFiles final : public CFileProvider {
public:
    explicit MemoryFiles(std::vector<NamedBytes> files) : files_(std::move(files)) {}

    binistream* open(std::string name) const override {
        const Bytes* found = find(name);
        if (!found) return nullptr;
        // binisstream only reads through the pointer it is given.
        auto* f = new binisstream(const_cast<std::uint8_t*>(found->data()), found->size());
        f->setFlag(binio::BigEndian, false);
        f->setFlag(binio::FloatIEEE);
        return f;
    }
    void close(binistream* f) const override { delete f; }

private:
    static std::string folded(std::string s) {
        for (char& c : s) {
            if (c == '\\') c = '/';
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return s;
    }
    const Bytes* find(const std::string& name) const {
        for (auto& [n, bytes] : files_)
            if (n == name) return &bytes;
        const std::string want = folded(name);
        for (auto& [n, bytes] : files_)
            if (folded(n) == want) return &bytes;
        return nullptr;
    }

    std::vector<NamedBytes> files_;
};

// A player's timer runs between these; anything else is a broken file.
constexpr double kLowestRefreshHz = 0.001, kHighestRefreshHz = 100000;

class AdlibBackend final : public Backend {
public:
    bool open(const std::string& name, const Bytes& music, const std::vector<NamedBytes>& companions, std::string& why) {
        std::vector<NamedBytes> files{{name, music}};
        for (auto& c : companions)
            if (c.first != name) files.push_back(c);
        files_ = std::make_unique<MemoryFiles>(std::move(files));
        opl_ = std::make_unique<CWemuopl>(kSampleRate, true, true);
        player_.reset(CAdPlug::factory(name, opl_.get(), CAdPlug::players, *files_));
        if (!player_) {
            why = name + ": not a music file libadplug plays";
            return false;
        }
        subsongs_ = std::max(1, static_cast<int>(player_->getsubsongs()));
        name_ = name;
        return true;
    }

    int trackCount() const override { return subsongs_; }

    bool start(int track, int& lengthMs) override {
        lengthMs = -1;
        fault_.clear();
        playing_ = false;
        if (track < 0 || track >= subsongs_) return false;
        player_->rewind(track);
        framesToTick_ = 0;
        ended_ = false;
        playing_ = true;
        return true;
    }

    bool render(std::int16_t* out, int frames, bool& ended) override {
        ended = false;
        if (!playing_) {
            std::memset(out, 0, static_cast<std::size_t>(frames) * 2 * sizeof(std::int16_t));
            ended = true;
            return true;
        }
        int done = 0;
        while (playing_ && done < frames) {
            if (framesToTick_ < 1) {
                // The player's end: the wait after its last commands has sounded.
                if (!player_->update()) {
                    ended_ = true;
                    break;
                }
                const double refresh = player_->getrefresh();
                if (!(refresh >= kLowestRefreshHz && refresh <= kHighestRefreshHz)) {
                    fault_ = name_ + ": the player's timer runs at " + std::to_string(refresh) + " Hz";
                    playing_ = false;
                    break;
                }
                framesToTick_ += kSampleRate / refresh;
            }
            const int n = std::min(frames - done, static_cast<int>(std::ceil(framesToTick_)));
            opl_->update(out + 2 * done, n);
            done += n;
            framesToTick_ -= n;
        }
        if (done < frames)
            std::memset(out + 2 * done, 0, static_cast<std::size_t>(frames - done) * 2 * sizeof(std::int16_t));
        if (!playing_ && !fault_.empty()) {
            ended = true;
            return false;
        }
        if (ended_) {
            ended = true;
            playing_ = false;
        }
        return true;
    }

    std::string fault() const override { return fault_; }

private:
    std::unique_ptr<MemoryFiles> files_;
    std::unique_ptr<CWemuopl> opl_;
    std::unique_ptr<CPlayer> player_;
    std::string name_;
    int subsongs_ = 1;
    double framesToTick_ = 0;
    bool playing_ = false, ended_ = false;
    std::string fault_;
};

}  // namespace

std::unique_ptr<Backend> openAdlibMusic(const std::string& name, const Bytes& music, const std::vector<NamedBytes>& companions,
                                        std::string& why) {
    auto backend = std::make_unique<AdlibBackend>();
    if (!backend->open(name, music, companions, why)) return nullptr;
    return backend;
}

}  // namespace tolvar::engine
