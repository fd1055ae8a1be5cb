// Tags of the smaller formats: GBS (fixed text fields), HES (none), KSS (device flags and
// the KSSX track range), AY (strings behind relative pointers) and SAP (a text header).
// Thread contract: pure functions, any thread.
#include "library/tags_internal.h"

#include <cstring>

namespace tolvar::library::detail {

namespace {

bool LooksLikeCopyright(std::string_view s) {
    if (!ExtractYear(s).empty()) return true;
    for (std::string_view mark : {"(c)", "\xC2\xA9", "copyright"})
        for (std::size_t i = 0; i + mark.size() <= s.size(); ++i)
            if (EqualsNoCase(s.substr(i, mark.size()), mark)) return true;
    return false;
}

}  // namespace

void ReadGbs(const std::uint8_t* d, std::size_t size, FileTags& out) {
    out.chips = {"Game Boy APU"};
    if (size < 0x70) {
        CutShort(out);
        return;
    }
    out.trackCount = d[0x04];
    out.game = FieldText(d, size, 0x10, 32);
    out.author = FieldText(d, size, 0x30, 32);
    out.copyright = FieldText(d, size, 0x50, 32);
    SplitCopyright(out.copyright, out.year, out.maker);
    if (out.trackCount == 0) {
        out.playable = false;
        out.whyNot = "the GBS header lists no songs";
    }
}

void ReadHes(const std::uint8_t*, std::size_t size, FileTags& out) {
    // The header has neither text nor a song count: the driver takes any song number.
    out.chips = {"HuC6280"};
    out.trackCount = 0;
    if (size < 0x20) CutShort(out);
}

void ReadKss(const std::uint8_t* d, std::size_t size, FileTags& out) {
    if (size < 0x10) {
        CutShort(out);
        return;
    }
    const std::uint8_t flags = d[0x0F];
    // The driver's mode names the machine; the header has no text to say more.
    out.system = flags & 0x02 ? "Sega Master System" : "MSX";
    if (flags & 0x02) {
        out.chips.push_back("SN76489");  // the Sega Master System and Game Gear mode
        if (flags & 0x01) out.chips.push_back("YM2413");
    } else {
        out.chips.push_back("AY-3-8910");  // MSX
        if (flags & 0x01) out.chips.push_back("YM2413");
        if (flags & 0x08) out.chips.push_back("Y8950");
    }
    if (std::memcmp(d, "KSSX", 4) == 0 && d[0x0E] >= 0x10) {
        if (size < 0x20) {
            CutShort(out);
            return;
        }
        // Songs are numbered first..last in the driver's own numbering, which is also the
        // engine's track number: count from 0 so that none of them is left out.
        const std::uint32_t first = Le16(d, size, 0x18), last = Le16(d, size, 0x1A);
        if (last >= first && (first | last) != 0) out.trackCount = static_cast<int>(last) + 1;
    }
}

void ReadAy(const std::uint8_t* d, std::size_t size, FileTags& out) {
    out.chips = {"AY-3-8910"};
    if (size < 0x14) {
        CutShort(out);
        return;
    }
    // Pointers are big-endian int16 offsets from the pointer's own position; 0 is none.
    auto follow = [&](std::size_t field) -> std::size_t {
        if (!HasBytes(size, field, 2)) return 0;
        auto rel = static_cast<std::int16_t>(d[field] << 8 | d[field + 1]);
        if (rel == 0) return 0;
        auto target = static_cast<std::int64_t>(field) + rel;
        return target > 0 && static_cast<std::size_t>(target) < size ? static_cast<std::size_t>(target) : 0;
    };
    auto text = [&](std::size_t at) { return at ? FieldText(d, size, at, 256) : std::string(); };
    auto be16 = [&](std::size_t at) { return unsigned(d[at] << 8 | d[at + 1]); };

    out.author = text(follow(0x0C));
    std::string misc = text(follow(0x0E));
    // The free text holds the game or the copyright line, by how rippers use it.
    if (LooksLikeCopyright(misc)) {
        out.copyright = misc;
        SplitCopyright(out.copyright, out.year, out.maker);
    } else {
        out.game = misc;
    }
    out.trackCount = d[0x10] + 1;
    if (std::size_t songs = follow(0x12)) {
        for (int i = 0; i < out.trackCount; ++i) {
            std::size_t entry = songs + 4 * std::size_t(i);
            if (!HasBytes(size, entry, 4)) break;
            TrackTags t;
            t.track = i;
            t.title = text(follow(entry));
            // Song data: four channel bytes, then length and fade in 1/50 s frames.
            std::size_t data = follow(entry + 2);
            if (data && HasBytes(size, data, 8)) {
                unsigned frames = be16(data + 4), fade = be16(data + 6);
                if (frames) t.lengthMs = static_cast<int>(frames) * 20;
                if (frames || fade) t.fadeMs = static_cast<int>(fade) * 20;
            }
            if (!t.title.empty() || t.lengthMs >= 0) out.tracks.push_back(std::move(t));
        }
    }
}

void ReadSap(const std::uint8_t* d, std::size_t size, FileTags& out) {
    out.trackCount = 1;
    const std::string_view all(reinterpret_cast<const char*>(d), size);
    std::size_t binary = all.find("\xFF\xFF");
    std::string_view header = all.substr(0, binary);
    bool stereo = false;
    std::vector<int> times;
    std::size_t pos = header.find('\n') + 1;
    while (pos < header.size()) {
        std::size_t eol = header.find('\n', pos);
        std::string_view line = header.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
        pos = eol == std::string_view::npos ? header.size() : eol + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t blank = line.find(' ');
        std::string_view key = line.substr(0, blank);
        std::string_view value = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        auto quoted = [&] {
            std::string_view v = value;
            if (!v.empty() && v.front() == '"') {
                v.remove_prefix(1);
                v = v.substr(0, v.rfind('"'));
            }
            std::string s = DecodeText(v);
            if (IsUnknownMark(s)) s.clear();
            return s;
        };
        if (key == "AUTHOR") out.author = quoted();
        else if (key == "NAME") out.game = quoted();
        else if (key == "DATE") out.year = ExtractYear(quoted());
        else if (key == "SONGS") {
            int n = 0;
            for (char c : value) {
                if (c < '0' || c > '9' || n > 1000) break;
                n = n * 10 + (c - '0');
            }
            if (n > 0) out.trackCount = n;
        } else if (key == "TIME") times.push_back(ParseClock(value));
        else if (key == "STEREO") stereo = true;
    }
    out.chips = {stereo ? "2xPOKEY" : "POKEY"};
    for (int i = 0; i < static_cast<int>(times.size()) && i < out.trackCount; ++i) {
        if (times[i] < 0) continue;
        TrackTags t;
        t.track = i;
        t.lengthMs = times[i];
        out.tracks.push_back(t);
    }
    if (binary == std::string_view::npos) CutShort(out);
}

}  // namespace tolvar::library::detail
