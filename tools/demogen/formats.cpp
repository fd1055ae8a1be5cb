// Files of the other systems libgme plays (SPC, GBS, HES, KSS, AY, SAP, GYM) for the
// import corpus: valid headers and tags, drivers that only return, contents of plausible
// size and texture. Plain functions, no shared state; any thread.

#include "internal.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace demogen {
namespace {

void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Text in a fixed field, cut so it keeps a terminating zero.
void putField(Bytes& b, std::size_t at, std::size_t size, const std::string& text) {
    const std::size_t n = std::min(text.size(), size - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), b.begin() + static_cast<std::ptrdiff_t>(at));
}

void append(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
}

void appendXid6String(Bytes& out, std::uint8_t id, const std::string& text) {
    const std::size_t len = text.size() + 1;
    out.insert(out.end(), {id, 1, static_cast<std::uint8_t>(len & 0xFF), static_cast<std::uint8_t>(len >> 8)});
    append(out, text);
    out.push_back(0);
    while (out.size() % 4) out.push_back(0);
}

}  // namespace

void fillPlausible(Bytes& out, std::size_t from, Rng& rng) {
    std::size_t at = from;
    while (at < out.size()) {
        const std::size_t n = std::min<std::size_t>(out.size() - at, 64 + rng.next() % 960);
        const int kind = rng.range(0, 9);
        if (kind < 3) {
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), n, std::uint8_t{0});
        } else if (kind < 7 || at - from < 2048) {
            for (std::size_t i = 0; i < n; i += 8) {
                std::uint64_t r = rng.next();
                for (std::size_t k = 0; k < 8 && i + k < n; ++k) out[at + i + k] = static_cast<std::uint8_t>(r >> (8 * k));
            }
        } else {
            // An altered copy of an earlier stretch, as tables and sample data repeat.
            const std::size_t src = from + rng.next() % (at - from - n / 2);
            for (std::size_t i = 0; i < n; ++i) out[at + i] = out[src + i % (at - src)];
            for (int k = 0; k < 8; ++k) out[at + rng.next() % n] = static_cast<std::uint8_t>(rng.next());
        }
        at += n;
    }
}

Bytes makeSpc(const SpcTags& t, Rng& rng) {
    Bytes out(0x10200, 0);
    const std::string magic = "SNES-SPC700 Sound File Data v0.30";
    std::copy(magic.begin(), magic.end(), out.begin());
    out[0x21] = 0x1A;
    out[0x22] = 0x1A;
    out[0x23] = 0x1A;  // ID666 present
    out[0x24] = 30;    // minor version
    put16(out, 0x25, 0x0400);  // PC
    out[0x2B] = 0xEF;          // SP
    putField(out, 0x2E, 32, t.song);
    putField(out, 0x4E, 32, t.game);
    putField(out, 0x6E, 16, t.dumper);
    putField(out, 0x7E, 32, t.comment);
    if (t.binary) {
        out[0x9E] = static_cast<std::uint8_t>(t.day);
        out[0x9F] = static_cast<std::uint8_t>(t.month);
        put16(out, 0xA0, static_cast<unsigned>(t.year));
        out[0xA9] = t.seconds & 0xFF;
        out[0xAA] = (t.seconds >> 8) & 0xFF;
        put32(out, 0xAC, static_cast<std::uint32_t>(t.fadeMs));
        putField(out, 0xB0, 32, t.artist);
        out[0xD1] = 0;  // dumped with an unknown emulator
    } else {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.month % 100, t.day % 100, t.year % 10000);
        putField(out, 0x9E, 11, buf);
        std::snprintf(buf, sizeof buf, "%d", std::clamp(t.seconds, 0, 999));
        std::copy(buf, buf + std::char_traits<char>::length(buf), out.begin() + 0xA9);
        std::snprintf(buf, sizeof buf, "%d", std::clamp(t.fadeMs, 0, 99999));
        std::copy(buf, buf + std::char_traits<char>::length(buf), out.begin() + 0xAC);
        putField(out, 0xB1, 32, t.artist);
        out[0xD2] = '0';
    }
    // 64 KiB of SPC700 RAM: the driver idles in a loop at $0400; the rest holds tables and
    // sample-like data. The DSP keeps all voices keyed off and the output muted.
    fillPlausible(out, 0x100 + 0x0500, rng);
    std::fill(out.begin() + 0x100, out.begin() + 0x100 + 0x0500, std::uint8_t{0});
    out[0x100 + 0x0400] = 0x2F;  // BRA -2
    out[0x100 + 0x0401] = 0xFE;
    std::fill(out.begin() + 0x100 + 0xFFC0, out.begin() + 0x10100, std::uint8_t{0});
    std::fill(out.begin() + 0x10100, out.end(), std::uint8_t{0});
    out[0x10100 + 0x6C] = 0xE0;  // FLG: soft reset, mute, echo writes off
    out[0x10100 + 0x5C] = 0xFF;  // KOFF
    if (t.xid6) {
        Bytes x;
        appendXid6String(x, 0x01, t.song);
        appendXid6String(x, 0x02, t.game);
        appendXid6String(x, 0x03, t.artist);
        if (!t.publisher.empty()) appendXid6String(x, 0x13, t.publisher);
        x.insert(x.end(), {0x14, 0, static_cast<std::uint8_t>(t.year & 0xFF), static_cast<std::uint8_t>(t.year >> 8)});
        const std::uint32_t intro = static_cast<std::uint32_t>(t.seconds) * 64000u;
        x.insert(x.end(), {0x30, 4, 4, 0});
        for (int i = 0; i < 4; ++i) x.push_back(static_cast<std::uint8_t>(intro >> (8 * i)));
        append(out, "xid6");
        const std::uint32_t n = static_cast<std::uint32_t>(x.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        out.insert(out.end(), x.begin(), x.end());
    }
    return out;
}

Bytes makeGbs(const ChipTags& t, std::size_t size, Rng& rng) {
    Bytes out(std::max<std::size_t>(size, 0x80), 0);
    out[0] = 'G';
    out[1] = 'B';
    out[2] = 'S';
    out[3] = 1;
    out[4] = static_cast<std::uint8_t>(std::clamp(t.tracks, 1, 255));
    out[5] = 1;
    put16(out, 0x06, 0x0400);  // load
    put16(out, 0x08, 0x0400);  // init: RET
    put16(out, 0x0A, 0x0401);  // play: RET
    put16(out, 0x0C, 0xFFFE);  // stack
    putField(out, 0x10, 32, t.title);
    putField(out, 0x30, 32, t.author);
    putField(out, 0x50, 32, t.copyright);
    fillPlausible(out, 0x72, rng);
    out[0x70] = 0xC9;
    out[0x71] = 0xC9;
    return out;
}

Bytes makeHes(const ChipTags& t, std::size_t size, Rng& rng) {
    Bytes out(std::max<std::size_t>(size, 0x100), 0);
    const std::string magic = "HESM";
    std::copy(magic.begin(), magic.end(), out.begin());
    out[0x04] = 0;
    out[0x05] = 0;
    put16(out, 0x06, 0x4000);  // init, in ROM bank 0 (MPR2)
    const std::uint8_t banks[8] = {0xFF, 0xF8, 0, 1, 2, 3, 4, 5};
    std::copy(banks, banks + 8, out.begin() + 0x08);
    const std::string data = "DATA";
    std::copy(data.begin(), data.end(), out.begin() + 0x10);
    put32(out, 0x14, static_cast<std::uint32_t>(out.size() - 0x20));
    put32(out, 0x18, 0);
    fillPlausible(out, 0xA0, rng);
    out[0x20] = 0x60;  // RTS
    putField(out, 0x40, 32, t.title);
    putField(out, 0x60, 32, t.author);
    putField(out, 0x80, 32, t.copyright);
    return out;
}

Bytes makeKss(std::size_t size, Rng& rng) {
    Bytes out(std::clamp<std::size_t>(size, 0x20, 0x10 + 0xB000), 0);
    const std::string magic = "KSCC";
    std::copy(magic.begin(), magic.end(), out.begin());
    put16(out, 0x04, 0x4000);  // load
    put16(out, 0x06, static_cast<unsigned>(out.size() - 0x10));
    put16(out, 0x08, 0x4000);  // init: RET
    put16(out, 0x0A, 0x4001);  // play: RET
    fillPlausible(out, 0x12, rng);
    out[0x10] = 0xC9;
    out[0x11] = 0xC9;
    return out;
}

Bytes makeAy(const ChipTags& t, const std::vector<std::string>& trackNames, std::size_t size, Rng& rng) {
    const int tracks = std::clamp(static_cast<int>(trackNames.size()), 1, 255);
    Bytes out(0x14, 0);
    const std::string magic = "ZXAYEMUL";
    std::copy(magic.begin(), magic.end(), out.begin());
    out[0x10] = static_cast<std::uint8_t>(tracks - 1);
    // Relative pointers: signed big-endian offsets from the pointer's own position.
    auto point = [&](std::size_t from, std::size_t to) {
        const int offset = static_cast<int>(to) - static_cast<int>(from);
        out[from] = static_cast<std::uint8_t>((offset >> 8) & 0xFF);
        out[from + 1] = static_cast<std::uint8_t>(offset & 0xFF);
    };
    auto text = [&](const std::string& s) {
        const std::size_t at = out.size();
        append(out, s);
        out.push_back(0);
        return at;
    };
    point(0x0C, text(t.author));
    point(0x0E, text(t.copyright));
    const std::size_t songs = out.size();
    out.resize(songs + 4 * tracks, 0);
    point(0x12, songs);
    for (int i = 0; i < tracks; ++i) point(songs + 4 * i, text(trackNames.empty() ? t.title : trackNames[i]));
    // One song data record for every track: length 3 minutes, fade 5 s, shared points and blocks.
    const std::size_t data = out.size();
    out.resize(data + 14 + 6 + 8, 0);
    for (int i = 0; i < tracks; ++i) point(songs + 4 * i + 2, data);
    out[data + 0] = 0;
    out[data + 1] = 1;
    out[data + 2] = 2;
    out[data + 3] = 3;
    out[data + 4] = (9000 >> 8);
    out[data + 5] = 9000 & 0xFF;
    out[data + 7] = 250;
    const std::size_t points = data + 14, blocks = points + 6;
    point(data + 10, points);
    point(data + 12, blocks);
    out[points + 0] = 0xF0;  // stack $F000
    out[points + 2] = 0x80;  // init $8000: RET
    out[points + 4] = 0x80;  // interrupt $8001: RET
    out[points + 5] = 0x01;
    const std::size_t code = out.size();
    const std::size_t codeSize = std::clamp<std::size_t>(size > code ? size - code : 2, 2, 0x7000);
    out[blocks] = 0x80;  // block at $8000
    out[blocks + 2] = static_cast<std::uint8_t>(codeSize >> 8);
    out[blocks + 3] = static_cast<std::uint8_t>(codeSize & 0xFF);
    point(blocks + 4, code);
    out.resize(code + codeSize, 0);
    fillPlausible(out, code + 2, rng);
    out[code] = 0xC9;
    out[code + 1] = 0xC9;
    return out;
}

Bytes makeSap(const ChipTags& t, std::size_t size, Rng& rng) {
    Bytes out;
    append(out, "SAP\r\nAUTHOR \"" + t.author + "\"\r\nNAME \"" + t.title + "\"\r\nDATE \"" + t.copyright + "\"\r\n");
    if (t.tracks > 1) append(out, "SONGS " + std::to_string(t.tracks) + "\r\n");
    append(out, "TYPE B\r\nINIT 2000\r\nPLAYER 2001\r\n");
    const std::size_t length = std::clamp<std::size_t>(size > out.size() + 6 ? size - out.size() - 6 : 2, 2, 0x8000);
    const unsigned end = 0x2000 + static_cast<unsigned>(length) - 1;
    out.insert(out.end(), {0xFF, 0xFF, 0x00, 0x20, static_cast<std::uint8_t>(end & 0xFF), static_cast<std::uint8_t>(end >> 8)});
    const std::size_t code = out.size();
    out.resize(code + length, 0);
    fillPlausible(out, code + 2, rng);
    out[code] = 0x60;  // RTS
    out[code + 1] = 0x60;
    return out;
}

Bytes makeGym(const ChipTags& t, int seconds, Rng& rng) {
    Bytes out(0x1AC, 0);
    const std::string magic = "GYMX";
    std::copy(magic.begin(), magic.end(), out.begin());
    // Song, game, copyright, emulator, dumper, comment: GYM has no field for the composer.
    putField(out, 0x04, 32, t.title);
    putField(out, 0x24, 32, t.title);
    putField(out, 0x44, 32, t.copyright);
    putField(out, 0x64, 32, "tolvar-demogen");
    putField(out, 0x84, 32, "tolvar-demogen");
    if (!t.author.empty()) putField(out, 0xA4, 256, "Composed by " + t.author);
    // Loop start 0 and not packed: libgme reads only unpacked GYM files.
    const int frames = std::max(1, seconds) * 60;
    out.reserve(out.size() + static_cast<std::size_t>(frames) * 12);
    const std::uint8_t regs[] = {0x28, 0xA0, 0xA4, 0xA1, 0xA5, 0x40, 0x44, 0x48, 0x4C};
    for (int f = 0; f < frames; ++f) {
        const int writes = static_cast<int>(rng.next() % 4);
        for (int w = 0; w < writes; ++w) {
            const std::uint64_t r = rng.next();
            if (r % 5 == 0) {
                out.insert(out.end(), {0x03, static_cast<std::uint8_t>(0x90 | ((r >> 8) & 0x6F))});
            } else {
                out.insert(out.end(), {static_cast<std::uint8_t>(1 + (r >> 4) % 2), regs[(r >> 8) % sizeof regs],
                                       static_cast<std::uint8_t>(r >> 16)});
            }
        }
        out.push_back(0x00);
    }
    return out;
}

}  // namespace demogen
