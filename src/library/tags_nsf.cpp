// NSF and NSFe tags: the NSF header's fixed text fields and expansion chips, the NSFe
// chunks (INFO, auth, tlbl, time, fade, plst), and the same chunks where an NSF2 file
// carries them after its program data.
// Thread contract: pure functions, any thread.
#include "library/tags_internal.h"

#include <cstring>

namespace tolvar::library::detail {

namespace {

void AddExpansionChips(std::uint8_t bits, FileTags& out) {
    static const char* const names[] = {"VRC6", "VRC7", "FDS", "MMC5", "Namco 163", "Sunsoft 5B"};
    out.chips.push_back("2A03");
    for (int i = 0; i < 6; ++i)
        if (bits & (1 << i)) out.chips.push_back(names[i]);
}

// What the chunks say, gathered before the track count is known for sure.
struct Chunks {
    bool info = false, data = false, end = false, cut = false;
    int songs = 1;
    std::uint8_t expansion = 0;
    std::vector<std::string> titles;
    std::vector<int> times, fades, order;
    std::string game, artist, copyright;
};

// Zero-terminated strings one after another; a last one without its zero counts too.
std::vector<std::string> SplitStrings(const std::uint8_t* p, std::size_t n, std::size_t most) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < n && out.size() < most) {
        std::size_t len = 0;
        while (i + len < n && p[i + len] != 0) ++len;
        std::string s = DecodeText(std::string_view(reinterpret_cast<const char*>(p + i), len));
        if (IsUnknownMark(s)) s.clear();
        out.push_back(std::move(s));
        i += len + 1;
    }
    return out;
}

std::vector<int> Int32s(const std::uint8_t* p, std::size_t n) {
    std::vector<int> out;
    out.reserve(n / 4);
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
        auto v = static_cast<std::int32_t>(Le32(p, n, i));
        out.push_back(v < 0 ? -1 : v);
    }
    return out;
}

// Walks chunks (uint32 length, four-character id, data) from `pos` to "NEND".
void ReadChunks(const std::uint8_t* d, std::size_t size, std::size_t pos, Chunks& c) {
    while (true) {
        if (!HasBytes(size, pos, 8)) {
            c.cut = true;
            return;
        }
        const std::size_t len = Le32(d, size, pos);
        const char* id = reinterpret_cast<const char*>(d + pos + 4);
        if (std::memcmp(id, "NEND", 4) == 0) {
            c.end = true;
            return;
        }
        if (!HasBytes(size, pos + 8, len)) {
            c.cut = true;
            return;
        }
        const std::uint8_t* p = d + pos + 8;
        if (std::memcmp(id, "INFO", 4) == 0 && len >= 8) {
            c.info = true;
            c.expansion = p[7];
            c.songs = len >= 9 ? p[8] : 1;
        } else if (std::memcmp(id, "DATA", 4) == 0) {
            c.data = true;
        } else if (std::memcmp(id, "auth", 4) == 0) {
            auto s = SplitStrings(p, len, 4);
            s.resize(4);
            c.game = std::move(s[0]);
            c.artist = std::move(s[1]);
            c.copyright = std::move(s[2]);
        } else if (std::memcmp(id, "tlbl", 4) == 0) {
            c.titles = SplitStrings(p, len, 256);
        } else if (std::memcmp(id, "time", 4) == 0) {
            c.times = Int32s(p, len);
        } else if (std::memcmp(id, "fade", 4) == 0) {
            c.fades = Int32s(p, len);
        } else if (std::memcmp(id, "plst", 4) == 0) {
            c.order.assign(p, p + len);
        }
        // Anything else, including chunks marked required by an upper-case first letter,
        // carries nothing the catalogue shows.
        pos += 8 + len;
    }
}

// Tracks and playlist from the chunks, for the `songs` tracks the file holds.
void ApplyChunks(const Chunks& c, int songs, FileTags& out) {
    if (!c.game.empty()) out.game = c.game;
    if (!c.artist.empty()) out.author = c.artist;
    if (!c.copyright.empty()) {
        out.copyright = c.copyright;
        SplitCopyright(out.copyright, out.year, out.maker);
    }
    for (int i = 0; i < songs; ++i) {
        TrackTags t;
        t.track = i;
        auto at = [i](const std::vector<int>& v) { return i < static_cast<int>(v.size()) ? v[i] : -1; };
        if (i < static_cast<int>(c.titles.size())) t.title = c.titles[i];
        t.lengthMs = at(c.times);
        t.fadeMs = at(c.fades);
        if (!t.title.empty() || t.lengthMs >= 0 || t.fadeMs >= 0) out.tracks.push_back(std::move(t));
    }
    out.playlist.clear();
    for (int n : c.order)
        if (n < songs) out.playlist.push_back(n);
}

}  // namespace

void ReadNsf(const std::uint8_t* d, std::size_t size, FileTags& out) {
    if (size < 0x80) {
        CutShort(out);
        return;
    }
    out.trackCount = d[0x06];
    out.game = FieldText(d, size, 0x0E, 32);
    out.author = FieldText(d, size, 0x2E, 32);
    out.copyright = FieldText(d, size, 0x4E, 32);
    SplitCopyright(out.copyright, out.year, out.maker);
    AddExpansionChips(d[0x7B], out);

    // NSF2 may append NSFe-style chunks after the program data; the header keeps the
    // program size (24 bits at 0x7D) only then.
    const std::size_t program = Le24(d, size, 0x7D);
    if (d[0x05] >= 2 && program > 0 && HasBytes(size, 0x80, program)) {
        Chunks c;
        ReadChunks(d, size, 0x80 + program, c);
        ApplyChunks(c, out.trackCount, out);
    }
    if (out.trackCount == 0) {
        out.playable = false;
        out.whyNot = "the NSF header lists no songs";
    }
}

void ReadNsfe(const std::uint8_t* d, std::size_t size, FileTags& out) {
    Chunks c;
    ReadChunks(d, size, 4, c);
    if (!c.info) {
        if (c.cut) {
            CutShort(out);
        } else {
            out.playable = false;
            out.whyNot = "the NSFE file has no INFO chunk";
        }
        return;
    }
    out.trackCount = c.songs;
    AddExpansionChips(c.expansion, out);
    ApplyChunks(c, c.songs, out);
    if (c.cut) {
        CutShort(out);  // the engine refuses a chunk list without its end
    } else if (!c.data) {
        out.playable = false;
        out.whyNot = "the NSFE file has no DATA chunk";
    } else if (c.songs == 0) {
        out.playable = false;
        out.whyNot = "the NSFE INFO chunk lists no songs";
    }
}

}  // namespace tolvar::library::detail
