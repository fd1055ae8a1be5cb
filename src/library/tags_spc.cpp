// SPC tags: the ID666 block in the header (text or binary form) and the extended xid6
// block after the 64 KB memory image, which wins where both give a field.
// Thread contract: pure functions, any thread.
#include "library/tags_internal.h"

#include <algorithm>
#include <cstring>

namespace tolvar::library::detail {

namespace {

constexpr std::size_t kSpcMinSize = 0x10180;  // header, RAM and DSP registers: what the engine needs
constexpr std::size_t kXid6 = 0x10200;
constexpr std::uint64_t kTicksPerSecond = 64000;

bool IsDigitByte(std::uint8_t c) { return c >= '0' && c <= '9'; }

// ID666 comes in a text and a binary form with nothing that says which. The text form
// keeps its date (0x9E, 11 bytes), seconds (0xA9, 3) and fade (0xAC, 5) as ASCII digits
// (the date also with '/', '-' or '.') or leaves them zero; so when every byte from 0x9E
// to 0xB0 is such a character or zero, the block is text. The binary form fails this as
// soon as it has a date (day and month bytes are below '0'), a length whose bytes are not
// all digits, a fade, or an artist name at 0xB0 that does not start with a digit.
bool Id666IsText(const std::uint8_t* d) {
    for (std::size_t i = 0x9E; i <= 0xB0; ++i) {
        std::uint8_t c = d[i];
        if (c == 0 || IsDigitByte(c)) continue;
        if (i < 0xA9 && (c == '/' || c == '-' || c == '.')) continue;
        return false;
    }
    return true;
}

int DigitsValue(const std::uint8_t* p, std::size_t n) {
    int v = 0;
    for (std::size_t i = 0; i < n && IsDigitByte(p[i]); ++i) v = v * 10 + (p[i] - '0');
    return v;
}

struct Xid6 {
    std::string title, game, artist, publisher;
    std::string year;
    std::int64_t intro = -1, loop = -1, end = 0, fade = -1;
    int loops = -1;
};

void ReadXid6(const std::uint8_t* d, std::size_t size, Xid6& x) {
    if (!HasBytes(size, kXid6, 8) || std::memcmp(d + kXid6, "xid6", 4) != 0) return;
    const std::size_t begin = kXid6 + 8;
    const std::size_t end = begin + std::min<std::size_t>(Le32(d, size, kXid6 + 4), size - begin);
    std::string date;
    for (std::size_t pos = begin; pos + 4 <= end;) {
        const std::uint8_t id = d[pos], type = d[pos + 1];
        const std::uint32_t field = Le16(d, size, pos + 2);
        const std::uint8_t* p = d + pos + 4;
        std::size_t len = 0;
        if (type != 0) {
            len = field;
            if (len > end - pos - 4) break;  // an item that runs past the block
        }
        // Numbers sit in the header for type 0 and in up to four data bytes otherwise.
        auto number = [&]() -> std::int64_t {
            if (type == 0) return field;
            std::int64_t v = 0;
            for (std::size_t i = std::min<std::size_t>(len, 4); i-- > 0;) v = v << 8 | p[i];
            if (len >= 4) v = static_cast<std::int32_t>(v);
            return v;
        };
        auto text = [&]() {
            std::size_t n = 0;
            while (n < len && p[n] != 0) ++n;
            return DecodeText(std::string_view(reinterpret_cast<const char*>(p), n));
        };
        switch (id) {
        case 0x01: x.title = text(); break;
        case 0x02: x.game = text(); break;
        case 0x03: x.artist = text(); break;
        case 0x05: date = std::to_string(number()); break;
        case 0x13: x.publisher = text(); break;
        case 0x14: {
            auto y = number();
            if (y >= 1970 && y <= 2099) x.year = std::to_string(y);
            break;
        }
        case 0x30: x.intro = number(); break;
        case 0x31: x.loop = number(); break;
        case 0x32: x.end = number(); break;
        case 0x33: x.fade = number(); break;
        case 0x35: x.loops = static_cast<int>(number() & 0xFF); break;
        default: break;
        }
        pos += 4 + ((len + 3) & ~std::size_t(3));
    }
    if (x.year.empty()) x.year = ExtractYear(date);
}

}  // namespace

void ReadSpc(const std::uint8_t* d, std::size_t size, FileTags& out) {
    out.trackCount = 1;
    out.chips = {"S-SMP", "S-DSP"};
    if (size < 0x100) {
        CutShort(out);
        return;
    }
    TrackTags track;
    int seconds = 0, fadeMs = -1;
    if (d[0x23] == 26) {
        track.title = FieldText(d, size, 0x2E, 32);
        out.game = FieldText(d, size, 0x4E, 32);
        if (Id666IsText(d)) {
            seconds = DigitsValue(d + 0xA9, 3);
            if (d[0xAC]) fadeMs = DigitsValue(d + 0xAC, 5);
            out.author = FieldText(d, size, 0xB1, 32);
        } else {
            seconds = static_cast<int>(Le24(d, size, 0xA9));
            fadeMs = static_cast<int>(std::min<std::uint32_t>(Le32(d, size, 0xAC), 0x7FFFFFFF));
            out.author = FieldText(d, size, 0xB0, 32);
        }
    }
    if (seconds > 0) track.lengthMs = UnitsToMs(static_cast<std::uint64_t>(seconds), 1);
    if (fadeMs >= 0 && (fadeMs > 0 || seconds > 0)) track.fadeMs = fadeMs;

    Xid6 x;
    ReadXid6(d, size, x);
    if (!x.title.empty()) track.title = x.title;
    if (!x.game.empty()) out.game = x.game;
    if (!x.artist.empty()) out.author = x.artist;
    out.maker = x.publisher;
    out.year = x.year;
    if (x.intro > 0) {
        std::int64_t ticks = x.intro;
        if (x.loop > 0) ticks += x.loop * (x.loops > 0 ? x.loops : 1);
        if (x.end > 0) ticks += x.end;
        track.lengthMs = UnitsToMs(static_cast<std::uint64_t>(ticks), kTicksPerSecond);
    }
    if (x.fade >= 0) track.fadeMs = UnitsToMs(static_cast<std::uint64_t>(x.fade), kTicksPerSecond);

    if (!track.title.empty() || track.lengthMs >= 0 || track.fadeMs >= 0) out.tracks.push_back(std::move(track));
    if (size < kSpcMinSize) {
        out.playable = false;
        out.whyNot = "SPC memory image is cut short";
    }
}

}  // namespace tolvar::library::detail
