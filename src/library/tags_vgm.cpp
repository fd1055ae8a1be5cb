// VGM, VGZ and GYM tags: the VGM header's chip clocks and sample counts, its GD3 tag
// block, and the GYMX header. VGZ is inflated once into a per-thread buffer that the next
// file reuses, since the GD3 block sits after the music data at the end of the stream.
// Thread contract: pure functions, any thread (the inflate state and buffer are
// thread_local).
#include "gamefiles/vgmheader.h"
#include "library/tags_internal.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace tolvar::library::detail {

namespace {

constexpr std::size_t kVgzLimit = 64u << 20;       // inflated bytes read at most
constexpr std::size_t kKeepBuffer = 16u << 20;     // a larger buffer is not kept for the next file
constexpr std::uint32_t kVgmRate = 44100;          // VGM counts samples at 44.1 kHz

std::string JoinChips(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

// GD3: "Gd3 ", version, byte length, then eleven zero-terminated UTF-16LE strings.
void ReadGd3(const std::uint8_t* d, std::size_t size, std::size_t at, FileTags& out, TrackTags& track) {
    if (!HasBytes(size, at, 12) || std::memcmp(d + at, "Gd3 ", 4) != 0) return;
    std::size_t len = Le32(d, size, at + 8);
    std::size_t begin = at + 12;
    std::size_t end = begin + std::min(len, size - begin);
    std::string fields[11];
    std::size_t p = begin;
    for (auto& field : fields) {
        std::size_t units = 0;
        while (p + 2 * units + 1 < end && (d[p + 2 * units] | d[p + 2 * units + 1]))
            ++units;
        AppendUtf16Le(field, d + p, units);
        CleanText(field);
        p += 2 * units + 2;
        if (p >= end) break;
    }
    track.title = std::move(fields[0]);
    track.titleJp = std::move(fields[1]);
    out.game = std::move(fields[2]);
    out.gameJp = std::move(fields[3]);
    out.system = std::move(fields[4]);
    out.systemJp = std::move(fields[5]);
    out.author = std::move(fields[6]);
    out.authorJp = std::move(fields[7]);
    out.year = ExtractYear(fields[8]);
}

// Per-thread inflate state and output buffer: the import runs through thousands of VGZ
// files, and neither the 40 KB zlib state nor the buffer needs to be made anew for each.
class Inflater {
public:
    Inflater() {
        zs_.zalloc = Z_NULL;
        zs_.zfree = Z_NULL;
        zs_.opaque = Z_NULL;
        ready_ = inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK;
    }
    ~Inflater() {
        if (ready_) inflateEnd(&zs_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates up to `limit` bytes of a gzip stream into `dst`, returns the count; `ended`
    // tells whether the stream ended cleanly.
    std::size_t inflate(const std::uint8_t* src, std::size_t size, std::uint8_t* dst, std::size_t limit, bool& ended) {
        ended = false;
        if (!ready_ || inflateReset(&zs_) != Z_OK) return 0;
        zs_.next_in = const_cast<Bytef*>(src);
        zs_.next_out = dst;
        std::size_t done = 0, used = 0;
        while (done < limit) {
            // zlib counts in uInt; feed very large inputs in slices.
            std::size_t inChunk = std::min<std::size_t>(size - used, 1u << 30);
            std::size_t outChunk = std::min<std::size_t>(limit - done, 1u << 30);
            zs_.next_in = const_cast<Bytef*>(src + used);
            zs_.avail_in = static_cast<uInt>(inChunk);
            zs_.next_out = dst + done;
            zs_.avail_out = static_cast<uInt>(outChunk);
            int rc = ::inflate(&zs_, Z_NO_FLUSH);
            const std::size_t ate = inChunk - zs_.avail_in, made = outChunk - zs_.avail_out;
            used += ate;
            done += made;
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) break;   // damaged data
            if (ate == 0 && made == 0) break;              // no progress: input cut short
            if (zs_.avail_out != 0 && used == size) break;  // all input used
        }
        return done;
    }

    // The buffer of at least `n` bytes, uninitialised; kept for the next file.
    std::uint8_t* buffer(std::size_t n) {
        if (capacity_ < n) {
            buf_.reset();
            buf_ = std::make_unique_for_overwrite<std::uint8_t[]>(n);
            capacity_ = n;
        }
        return buf_.get();
    }
    std::uint8_t* data() { return buf_.get(); }

    void trim() {
        if (capacity_ > kKeepBuffer) {
            buf_.reset();
            capacity_ = 0;
        }
    }

private:
    z_stream zs_{};
    bool ready_ = false;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t capacity_ = 0;
};

Inflater& ThreadInflater() {
    thread_local Inflater inflater;
    return inflater;
}

// Counts the frames of a GYM register log: command 0 ends a 1/60 s frame, 1 and 2 write a
// YM2612 port (two bytes follow), 3 writes the SN76489 (one byte follows).
std::uint64_t GymFrames(const std::uint8_t* d, std::size_t size, std::size_t pos) {
    std::uint64_t frames = 0;
    while (pos < size) {
        switch (d[pos]) {
        case 0: ++frames, pos += 1; break;
        case 1:
        case 2: pos += 3; break;
        case 3: pos += 2; break;
        default: pos += 1; break;  // not a command: the engine skips it too
        }
    }
    return frames;
}

}  // namespace

void ReadVgm(const std::uint8_t* d, std::size_t size, FileTags& out) {
    out.trackCount = 1;
    vgm::Header h;
    if (size < 0x40 || !vgm::readHeader(d, size, h)) {
        CutShort(out);
        return;
    }

    // Chips: every clock that the version defines and that lies before the music data.
    bool playable = false;
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < vgm::kChipTypes; ++i) {
        const std::uint32_t clock = h.clocks[i];
        if ((clock & vgm::kClockMask) == 0) continue;
        const vgm::ChipClock& f = vgm::kChipClocks[i];
        std::string name = f.name;
        bool dual = clock & vgm::kSecondChipBit;
        if (clock & vgm::kVariantBit) {
            if (f.chip == vgm::Chip::SN76489 && dual) name = "T6W28", dual = false;
            if (f.chip == vgm::Chip::YM2612) name = "YM3438";
            if (f.chip == vgm::Chip::YM2151) name = "YM2164";
            if (f.chip == vgm::Chip::YM2610) name = "YM2610B";
            if (f.chip == vgm::Chip::NesApu) name = "NES APU + FDS";
            if (f.chip == vgm::Chip::K051649) name = "K052539";
            if (f.chip == vgm::Chip::ES5506) name = "ES5506";
        }
        if (dual) name = "2x" + name;
        out.chips.push_back(name);
        if (vgm::tolvarPlays(f.chip)) playable = true;
        else missing.push_back(name);
    }

    TrackTags track;
    // A looping track plays its intro and the loop twice, then fades; one without a loop
    // plays to its end and needs no fade.
    if (h.totalSamples > 0) {
        track.lengthMs = UnitsToMs(vgm::playSamples(h), kVgmRate);
        if (!h.loops()) track.fadeMs = 0;
    }

    if (std::uint32_t gd3 = Le32(d, size, 0x14)) ReadGd3(d, size, 0x14 + std::size_t(gd3), out, track);
    if (track.lengthMs >= 0 || !track.title.empty() || !track.titleJp.empty()) out.tracks.push_back(std::move(track));

    if (out.chips.empty()) {
        out.playable = false;
        out.whyNot = "the header names no sound chip";
    } else if (!playable) {
        out.playable = false;
        out.whyNot = "uses only " + JoinChips(missing) + ", which Tolvar cannot play";
    }
}

bool GzipHoldsVgm(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 4> head{};
    bool ended = false;
    std::size_t n = ThreadInflater().inflate(data, size, head.data(), head.size(), ended);
    return n == 4 && std::memcmp(head.data(), "Vgm ", 4) == 0;
}

namespace {

// libdeflate inflates a whole buffer about three times as fast as zlib's stream does, and
// inflating VGZ files is most of what an import costs; it needs the inflated size.
struct WholeInflater {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~WholeInflater() {
        if (d) libdeflate_free_decompressor(d);
    }
    WholeInflater() = default;
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;
};

}  // namespace

void ReadVgz(const std::uint8_t* d, std::size_t size, FileTags& out) {
    Inflater& inf = ThreadInflater();
    // The size the trailer states, in one go; a trailer that lies (or a damaged stream)
    // takes zlib's way below, which reads what it can.
    if (size >= 18) {
        const std::size_t stated = Le32(d, size, size - 4);
        const std::size_t bound = std::min(kVgzLimit, size > kVgzLimit / 1032 ? kVgzLimit : size * 1032 + 64);
        thread_local WholeInflater whole;
        std::size_t actual = 0;
        if (whole.d && stated >= 0x40 && stated <= bound &&
            libdeflate_gzip_decompress(whole.d, d, size, inf.buffer(stated), stated, &actual) == LIBDEFLATE_SUCCESS &&
            actual == stated) {
            ReadVgm(inf.data(), actual, out);
            inf.trim();
            return;
        }
    }
    // The gzip trailer states the inflated size (mod 4 GiB): one allocation in the usual
    // case. One byte more shows whether the stream really ends there.
    // Deflate never shrinks data by more than about 1:1032, which bounds a trailer that lies.
    const std::size_t most = std::min(kVgzLimit, size > kVgzLimit / 1032 ? kVgzLimit : size * 1032 + 64);
    std::size_t want = std::min<std::size_t>(1u << 16, most);
    if (size >= 18) {
        std::size_t stated = Le32(d, size, size - 4);
        if (stated >= 0x40) want = std::min(stated + 1, most);
    }
    std::size_t got = 0;
    bool ended = false;
    for (;;) {
        got = inf.inflate(d, size, inf.buffer(want), want, ended);
        if (ended || got < want || want >= most) break;
        want = std::min(want * 2, most);
    }
    ReadVgm(inf.data(), got, out);  // out.format stays VGZ for the messages
    inf.trim();
}

void ReadGym(const std::uint8_t* d, std::size_t size, bool headerless, FileTags& out) {
    out.trackCount = 1;
    out.chips = {"YM2612", "SN76489"};
    std::size_t dataStart = 0;
    std::uint32_t loopStart = 0;
    TrackTags track;
    if (!headerless) {
        if (size < 0x1AC) {
            CutShort(out);
            return;
        }
        track.title = FieldText(d, size, 0x04, 32);
        out.game = FieldText(d, size, 0x24, 32);
        // The copyright field: "1986 Maker" holds the year as the NSF's does.
        out.copyright = FieldText(d, size, 0x44, 32);
        SplitCopyright(out.copyright, out.year, out.maker);
        loopStart = Le32(d, size, 0x1A4);
        dataStart = 0x1AC;
        if (Le32(d, size, 0x1A8) != 0) {
            // The log is zlib-packed: the engine does not unpack it, so no length either.
            out.playable = false;
            out.whyNot = "packed GYM, which Tolvar cannot play";
        }
    }
    if (out.playable) {
        std::uint64_t frames = GymFrames(d, size, dataStart);
        // Like VGM: a looping log plays to its end and its loop once more.
        if (loopStart > 0 && loopStart < frames) frames += frames - loopStart;
        if (frames > 0) track.lengthMs = UnitsToMs(frames, 60);
    }
    if (track.lengthMs >= 0 || !track.title.empty()) out.tracks.push_back(std::move(track));
}

}  // namespace tolvar::library::detail
