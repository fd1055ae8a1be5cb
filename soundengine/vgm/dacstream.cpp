// Thread contract: see dacstream.h.
#include "vgm/dacstream.h"

#include <algorithm>

namespace tolvar::engine {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void DacStreams::reset() {
    for (auto& s : streams_) s = Stream{};
    active_.clear();
}

void DacStreams::stop(Stream& s) {
    if (s.running) active_.erase(std::find(active_.begin(), active_.end(), static_cast<int>(&s - streams_)));
    s.running = false;
}

// Starts `s` at `startAt` (a byte offset in its bank; negative: where it stands) with a
// length `mode` (1 writes, 2 milliseconds, 3 to the end of the bank) of `length`.
void DacStreams::begin(Stream& s, std::int64_t startAt, int mode, std::uint32_t length, const DataBanks& banks) {
    if (s.bank < 0 || s.frequency == 0) return;
    const std::int64_t size = static_cast<std::int64_t>(banks.bank(s.bank).data.size());
    const std::int64_t step = s.stepSize;
    if (startAt >= 0) s.start = startAt + s.stepBase;
    else s.start = s.pos;
    s.unlimited = false;
    switch (mode) {
    case 1: s.count = length; break;
    case 2: s.count = static_cast<std::uint64_t>(length) * s.frequency / 1000; break;
    case 3:
        s.count = s.reverse ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, s.start / step + 1))
                            : static_cast<std::uint64_t>(std::max<std::int64_t>(0, (size - s.start + step - 1) / step));
        break;
    default: s.unlimited = true; break;
    }
    if (!s.unlimited && s.count == 0) {
        stop(s);
        return;
    }
    // Played backwards, a stream of a known length starts from its last write.
    if (s.reverse && mode != 3 && !s.unlimited) s.start += static_cast<std::int64_t>(s.count - 1) * step;
    s.pos = s.start;
    s.left = s.count;
    // The first write comes with the command itself.
    s.phase = unit();
    if (!s.running) active_.push_back(static_cast<int>(&s - streams_));
    s.running = true;
}

void DacStreams::command(const std::uint8_t* c, const DataBanks& banks) {
    const int id = c[1];
    if (c[0] == 0x94 && id == 0xFF) {
        while (!active_.empty()) stop(streams_[active_.back()]);
        return;
    }
    if (id == 0xFF) return;
    Stream& s = streams_[id];
    switch (c[0]) {
    case 0x90:
        s.setUp = true;
        s.target = {c[2] & 0x7F, (c[2] & 0x80) != 0, c[3], c[4]};
        break;
    case 0x91:
        s.bank = c[2] & 0x3F;
        s.stepSize = std::max(1, static_cast<int>(c[3]));
        s.stepBase = c[4];
        break;
    case 0x92:
        s.frequency = le32(c + 2);
        if (s.frequency == 0) stop(s);
        break;
    case 0x93: {
        if (!s.setUp) break;
        const std::uint32_t at = le32(c + 2);
        const int mode = c[6];
        s.loop = mode & 0x80;
        s.reverse = mode & 0x10;
        if ((mode & 0x0F) == 0) {
            // A new position only.
            if (at != 0xFFFFFFFFu) s.pos = static_cast<std::int64_t>(at) + s.stepBase;
            break;
        }
        begin(s, at == 0xFFFFFFFFu ? -1 : static_cast<std::int64_t>(at), mode & 0x0F, le32(c + 7), banks);
        break;
    }
    case 0x94: stop(s); break;
    case 0x95: {
        if (!s.setUp || s.bank < 0) break;
        const auto& blocks = banks.bank(s.bank).blocks;
        const std::size_t block = c[2] | c[3] << 8;
        if (block >= blocks.size()) break;
        s.loop = c[4] & 0x01;
        s.reverse = c[4] & 0x10;
        const std::uint32_t writes = static_cast<std::uint32_t>(blocks[block].length / static_cast<std::size_t>(s.stepSize));
        begin(s, static_cast<std::int64_t>(blocks[block].start), 1, writes, banks);
        break;
    }
    default: break;
    }
}

std::uint32_t DacStreams::quietSamples() const {
    std::uint64_t best = UINT32_MAX;
    const std::uint64_t rate = unit();
    for (int id : active_) {
        const Stream& s = streams_[id];
        if (s.phase >= rate) return 0;
        const std::uint64_t inc = increment(s);
        best = std::min<std::uint64_t>(best, (rate - s.phase + inc - 1) / inc);
    }
    return static_cast<std::uint32_t>(best);
}

void DacStreams::skip(std::uint32_t samples) {
    for (int id : active_) streams_[id].phase += static_cast<std::uint64_t>(samples) * increment(streams_[id]);
}

void DacStreams::step(const DataBanks& banks, const Writer& write) {
    // A copy: a stream that ends here leaves the list.
    int ids[kStreams];
    const std::size_t n = active_.size();
    std::copy(active_.begin(), active_.end(), ids);
    for (std::size_t i = 0; i < n; ++i) {
        const int id = ids[i];
        Stream& s = streams_[id];
        const auto& data = banks.bank(s.bank).data;
        const std::int64_t size = static_cast<std::int64_t>(data.size());
        // The writes due in this sample; at a rate above the output's several come in one
        // sample, and only the last is heard, but each one counts.
        std::uint64_t due = s.phase / unit();
        s.phase = s.phase % unit() + increment(s);
        for (; due > 0 && s.running; --due) {
            if (s.pos < 0 || s.pos >= size) {
                stop(s);
                break;
            }
            write(s.target, data[static_cast<std::size_t>(s.pos)]);
            s.pos += s.reverse ? -s.stepSize : s.stepSize;
            if (s.unlimited) continue;
            if (--s.left == 0) {
                if (s.loop) {
                    s.pos = s.start;
                    s.left = s.count;
                } else {
                    stop(s);
                }
            }
        }
    }
}

}  // namespace tolvar::engine
