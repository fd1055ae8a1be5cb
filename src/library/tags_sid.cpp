// C64 tune tags: the PSID/RSID header (versions 1 to 4) with its three text fields, song
// count and start song, clock and SID models, and the MD5 of the whole file that HVSC's
// length list is keyed by. The texts are Latin-1, as the format has them.
// Thread contract: pure functions, any thread.
#include "library/tags_internal.h"

#include "common/text.h"

#include <array>
#include <cstring>

namespace tolvar::library::detail {

namespace {

std::uint32_t Be16(const std::uint8_t* d, std::size_t size, std::size_t at) {
    return at + 2 <= size ? std::uint32_t(d[at]) << 8 | d[at + 1] : 0;
}

// RFC 1321, over a buffer in memory.
class Md5 {
public:
    void Update(const std::uint8_t* p, std::size_t n) {
        total_ += n;
        for (; used_ == 0 && n >= 64; p += 64, n -= 64) Block(p);
        while (n > 0) {
            std::size_t take = std::min<std::size_t>(64 - used_, n);
            std::memcpy(block_.data() + used_, p, take);
            used_ += take;
            p += take;
            n -= take;
            if (used_ == 64) {
                Block(block_.data());
                used_ = 0;
            }
        }
    }
    std::string Hex() {
        const std::uint64_t bits = total_ * 8;
        static const std::uint8_t pad[64] = {0x80};
        Update(pad, used_ < 56 ? 56 - used_ : 120 - used_);
        std::uint8_t len[8];
        for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        Update(len, 8);
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (std::uint32_t v : state_)
            for (int i = 0; i < 4; ++i) {
                const auto byte = static_cast<std::uint8_t>(v >> (8 * i));
                out += digits[byte >> 4];
                out += digits[byte & 15];
            }
        return out;
    }

private:
    static std::uint32_t Rotl(std::uint32_t x, int c) { return x << c | x >> (32 - c); }
    // The four rounds one after another, each unrolled: the digest of every C64 tune is
    // taken, so it is the most of what reading one costs.
    void Block(const std::uint8_t* b) {
        static constexpr std::uint32_t k[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static constexpr int r[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = std::uint32_t(b[4 * i]) | std::uint32_t(b[4 * i + 1]) << 8 | std::uint32_t(b[4 * i + 2]) << 16 |
                   std::uint32_t(b[4 * i + 3]) << 24;
        std::uint32_t a = state_[0], bb = state_[1], c = state_[2], d = state_[3];
        auto step = [&](std::uint32_t f, int i, int g, int shift) {
            const std::uint32_t next = d;
            d = c;
            c = bb;
            bb = bb + Rotl(a + f + k[i] + m[g], shift);
            a = next;
        };
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) step((bb & c) | (~bb & d), i, i, r[i % 4]);
#pragma GCC unroll 16
        for (int i = 16; i < 32; ++i) step((d & bb) | (~d & c), i, (5 * i + 1) % 16, r[4 + i % 4]);
#pragma GCC unroll 16
        for (int i = 32; i < 48; ++i) step(bb ^ c ^ d, i, (3 * i + 5) % 16, r[8 + i % 4]);
#pragma GCC unroll 16
        for (int i = 48; i < 64; ++i) step(c ^ (bb | ~d), i, (7 * i) % 16, r[12 + i % 4]);
        state_[0] += a;
        state_[1] += bb;
        state_[2] += c;
        state_[3] += d;
    }

    std::array<std::uint32_t, 4> state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::array<std::uint8_t, 64> block_{};
    std::size_t used_ = 0;
    std::uint64_t total_ = 0;
};

const char* ModelName(unsigned bits) { return bits == 2 ? "MOS8580" : "MOS6581"; }

// A second or third SID's address byte: $Dxx0 for an even byte in 42-7F or E0-FE.
bool ValidSidAddress(std::uint8_t b) { return b % 2 == 0 && ((b >= 0x42 && b <= 0x7F) || (b >= 0xE0 && b <= 0xFE)); }

// HVSC writes "198?" or "19??" for a year it does not know: such a year is no year, and
// what follows it is the maker as usual.
std::string WithoutUnknownYear(std::string text) {
    std::size_t i = 0;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '?')) ++i;
    if (i > 0 && text.find('?') < i && (i == text.size() || text[i] == ' ' || text[i] == '-')) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '-' || text[i] == '?' || (text[i] >= '0' && text[i] <= '9')))
            ++i;
        text.erase(0, i);
    }
    return text;
}

}  // namespace

std::string Latin1Text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) out += c;
        else appendUtf8(out, u);
    }
    CleanText(out);
    return out;
}

std::string Md5Hex(const std::uint8_t* data, std::size_t size) {
    Md5 md5;
    md5.Update(data, size);
    return md5.Hex();
}

void ReadSid(const std::uint8_t* d, std::size_t size, FileTags& out) {
    auto refuse = [&](std::string why) {
        out.playable = false;
        out.whyNot = std::move(why);
    };
    if (size < 0x76) return CutShort(out);
    const bool rsid = d[0] == 'R';
    const unsigned version = Be16(d, size, 4);
    const unsigned dataOffset = Be16(d, size, 6);
    if (version < (rsid ? 2u : 1u) || version > 4)
        return refuse(std::string(rsid ? "RSID" : "PSID") + " version " + std::to_string(version) + " is not one Tolvar knows");
    if (dataOffset != (version == 1 ? 0x76u : 0x7Cu))
        return refuse("the SID header's data offset (" + std::to_string(dataOffset) + ") does not fit its version");
    const unsigned load = Be16(d, size, 8), songs = Be16(d, size, 0x0E), start = Be16(d, size, 0x10);
    // The load address is the data's first two bytes when the header gives none.
    if (size < dataOffset + (load == 0 ? 3u : 1u)) return CutShort(out);
    if (songs < 1 || songs > 256)
        return refuse("the SID header lists " + std::to_string(songs) + " songs (a tune has 1 to 256)");
    if (rsid && (load != 0 || Be16(d, size, 0x0C) != 0))
        return refuse("the RSID header names a load or play address, which RSID tunes never do");

    auto text = [&](std::size_t at) {
        std::size_t len = 0;
        while (len < 32 && d[at + len] != 0) ++len;
        std::string s = Latin1Text(std::string_view(reinterpret_cast<const char*>(d + at), len));
        return IsUnknownMark(s) ? std::string() : s;
    };
    out.trackCount = static_cast<int>(songs);
    out.defaultTrack = start >= 1 && start <= songs ? static_cast<int>(start) - 1 : 0;
    out.game = text(0x16);
    out.author = text(0x36);
    out.copyright = text(0x56);
    SplitCopyright(WithoutUnknownYear(out.copyright), out.year, out.maker);
    out.system = "Commodore 64";

    const unsigned flags = version >= 2 ? Be16(d, size, 0x76) : 0;
    const unsigned model = flags >> 4 & 3;
    out.chips.push_back(ModelName(model));
    int extra = 0;
    if (version >= 3 && ValidSidAddress(d[0x7A])) ++extra;
    if (version >= 4 && ValidSidAddress(d[0x7B]) && d[0x7B] != d[0x7A]) ++extra;
    if (extra) {
        const unsigned second = flags >> 6 & 3, third = flags >> 8 & 3;
        const bool same = (second == 0 || second == model) && (extra < 2 || third == 0 || third == model);
        if (same) {
            out.chips.back() += " x" + std::to_string(extra + 1);
        } else {
            out.chips.push_back(ModelName(second ? second : model));
            if (extra == 2) out.chips.push_back(ModelName(third ? third : model));
        }
    }
    const unsigned clock = flags >> 2 & 3;
    if (clock == 1) out.chips.push_back("PAL");
    else if (clock == 2) out.chips.push_back("NTSC");
    else if (clock == 3) out.chips.push_back("PAL/NTSC");
    // An RSID runs as on the machine, from its KERNAL; one flagged as BASIC needs BASIC too.
    if (rsid) out.c64Roms = flags & 2 ? 2 : 1;
    out.digest = Md5Hex(d, size);
}

}  // namespace tolvar::library::detail
