// VGM, VGZ and GYM tags: the VGM header's chip clocks and sample counts, its GD3 tag
// block, and the GYMX header. VGZ is inflated once into a per-thread buffer that the next
// file reuses, since the GD3 block sits after the music data at the end of the stream.
// Thread contract: pure functions, any thread (the inflate state and buffer are
// thread_local).
#include "gamefiles/vgmcommands.h"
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

// The chip clocks of the VGM header, with the version that introduced each field.
struct ChipField {
    std::uint16_t offset;
    std::uint16_t version;
    const char* name;
    bool emulated;  // one of the chips the engine (libgme 0.6.3) plays
};
constexpr ChipField kChips[] = {
    {0x0C, 0x100, "SN76489", true},  {0x10, 0x100, "YM2413", true},   {0x2C, 0x110, "YM2612", true},
    {0x30, 0x110, "YM2151", false},  {0x38, 0x151, "Sega PCM", false}, {0x40, 0x151, "RF5C68", false},
    {0x44, 0x151, "YM2203", false},  {0x48, 0x151, "YM2608", false},  {0x4C, 0x151, "YM2610", false},
    {0x50, 0x151, "YM3812", false},  {0x54, 0x151, "YM3526", false},  {0x58, 0x151, "Y8950", false},
    {0x5C, 0x151, "YMF262", false},  {0x60, 0x151, "YMF278B", false}, {0x64, 0x151, "YMF271", false},
    {0x68, 0x151, "YMZ280B", false}, {0x6C, 0x151, "RF5C164", false}, {0x70, 0x151, "PWM", false},
    {0x74, 0x151, "AY8910", false},  {0x80, 0x161, "GB DMG", false},  {0x84, 0x161, "NES APU", false},
    {0x88, 0x161, "MultiPCM", false}, {0x8C, 0x161, "uPD7759", false}, {0x90, 0x161, "OKIM6258", false},
    {0x98, 0x161, "OKIM6295", false}, {0x9C, 0x161, "K051649", false}, {0xA0, 0x161, "K054539", false},
    {0xA4, 0x161, "HuC6280", false}, {0xA8, 0x161, "C140", false},    {0xAC, 0x161, "K053260", false},
    {0xB0, 0x161, "Pokey", false},   {0xB4, 0x161, "QSound", false},  {0xB8, 0x171, "SCSP", false},
    {0xC0, 0x171, "WonderSwan", false}, {0xC4, 0x171, "VSU", false},  {0xC8, 0x171, "SAA1099", false},
    {0xCC, 0x171, "ES5503", false},  {0xD0, 0x171, "ES5505", false},  {0xD8, 0x171, "X1-010", false},
    {0xDC, 0x171, "C352", false},    {0xE0, 0x171, "GA20", false},
};

// Files before version 1.10 have one FM clock (0x10) for whichever FM chip they drive; the
// commands tell which. Walks the command stream and returns a bit set: 1 YM2413,
// 2 YM2612, 4 YM2151.
int OldFileFmChips(const std::uint8_t* d, std::size_t size, std::size_t pos) {
    int found = 0;
    while (pos < size && found != 7) {
        const vgm::Command& c = vgm::command(d[pos]);
        if (c.does == vgm::Does::End) break;
        if (c.does == vgm::Does::Write && !c.second) {
            if (c.chip == vgm::Chip::YM2413) found |= 1;
            if (c.chip == vgm::Chip::YM2612) found |= 2;
            if (c.chip == vgm::Chip::YM2151) found |= 4;
        }
        // 0 for a byte no command of the format (its length is unknown) or one cut short.
        const std::size_t len = vgm::commandLength(d, size, pos);
        if (len == 0) break;
        pos += len;
    }
    return found;
}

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
    if (size < 0x40) {
        CutShort(out);
        return;
    }
    const std::uint32_t version = Le32(d, size, 0x08);
    std::size_t dataStart = 0x40;
    if (version >= 0x150 && Le32(d, size, 0x34) != 0) dataStart = 0x34 + std::size_t(Le32(d, size, 0x34));
    if (dataStart > size) {
        CutShort(out);
        return;
    }

    // Chips: every clock that the version defines and that lies before the music data.
    bool playable = false;
    for (const ChipField& f : kChips) {
        if (version < f.version || f.offset + 4u > dataStart) continue;
        std::uint32_t clock = Le32(d, size, f.offset);
        if ((clock & 0x3FFFFFFF) == 0) continue;
        const bool dual = clock & 0x40000000;
        std::vector<std::pair<const char*, bool>> names{{f.name, f.emulated}};
        if (f.offset == 0x4C && (clock & 0x80000000)) names[0].first = "YM2610B";
        if (f.offset == 0xD0 && (clock & 0x80000000)) names[0].first = "ES5506";
        if (f.offset == 0x10 && version < 0x110) {
            int fm = OldFileFmChips(d, size, dataStart);
            names.clear();
            if (fm & 1 || fm == 0) names.push_back({"YM2413", true});
            if (fm & 2) names.push_back({"YM2612", true});
            if (fm & 4) names.push_back({"YM2151", false});
        }
        for (auto [name, emulated] : names) {
            out.chips.push_back(dual ? std::string("2x") + name : std::string(name));
            playable = playable || emulated;
        }
    }

    TrackTags track;
    const std::uint64_t total = Le32(d, size, 0x18);
    const std::uint64_t loop = Le32(d, size, 0x20);
    // A looping track plays its intro and the loop twice: total plus one more loop.
    if (total > 0) track.lengthMs = UnitsToMs(total + loop, kVgmRate);

    if (std::uint32_t gd3 = Le32(d, size, 0x14)) ReadGd3(d, size, 0x14 + std::size_t(gd3), out, track);
    if (track.lengthMs >= 0 || !track.title.empty() || !track.titleJp.empty()) out.tracks.push_back(std::move(track));

    if (out.chips.empty()) {
        out.playable = false;
        out.whyNot = "the header names no sound chip";
    } else if (!playable) {
        out.playable = false;
        out.whyNot = "uses only " + JoinChips(out.chips) + ", which Tolvar cannot play";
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
        out.maker = FieldText(d, size, 0x44, 32);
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
