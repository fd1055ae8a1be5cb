// m3u playlists as game-music sets ship them: NEZplug lines ("file::NSF,$0A,Title,2:30,,10")
// with "# @TITLE"-style or "# Game:"-style header comments, plain and #EXTINF lines, and
// vgmstream's "!tags.m3u" with global "# @TAG" and per-file "# %TAG" lines.
// Thread contract: pure functions, any thread.
#include "library/tags_internal.h"

#include <algorithm>

namespace tolvar::library {

using namespace detail;

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool StartsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// The comma-separated fields after "::", with "\," and "\\" standing for the character.
std::vector<std::string> SplitFields(std::string_view s) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) fields.back() += s[++i];
        else if (s[i] == ',') fields.emplace_back();
        else fields.back() += s[i];
    }
    return fields;
}

// A NEZplug track number: "$xx" hexadecimal and zero-based; decimal one-based, except for
// KSS, where the engine reads decimal as zero-based too. -1 when it is no number.
int ParseTrack(std::string_view s, std::string_view type) {
    s = TrimBlanks(s);
    if (s.empty()) return 0;
    long n = 0;
    bool hex = s.front() == '$';
    if (hex) s.remove_prefix(1);
    if (s.empty()) return -1;
    for (char c : s) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else return -1;
        n = n * (hex ? 16 : 10) + v;
        if (n > 0xFFFF) return -1;
    }
    if (!hex && type != "KSS") --n;
    return static_cast<int>(n);
}

struct Pending {
    std::string title;  // from "# %TITLE" or #EXTINF, for the next file line
    int lengthMs = -1;
};

struct Header {
    M3uPlaylist& list;
    bool artistIsComposer = false;
    bool makerFromCopyright = false;

    void title(std::string_view v) {
        if (list.title.empty()) list.title = v;
    }
    void artist(std::string_view v) {
        list.artist = v;
        artistIsComposer = false;
    }
    void composer(std::string_view v) {
        if (list.artist.empty() || artistIsComposer) list.artist = v, artistIsComposer = true;
    }
    void year(std::string_view v) {
        if (std::string y = ExtractYear(v); !y.empty()) list.year = y;
    }
    void maker(std::string_view v) {
        std::string y, m;
        SplitCopyright(v, y, m);
        if (!m.empty()) list.maker = m, makerFromCopyright = false;
        if (list.year.empty()) list.year = y;
    }
    void copyright(std::string_view v) {
        std::string y, m;
        SplitCopyright(v, y, m);
        if (list.maker.empty() || makerFromCopyright) list.maker = m, makerFromCopyright = true;
        if (list.year.empty()) list.year = y;
    }
    void system(std::string_view v) { list.system = v; }

    // "# @NAME value" (vgmstream and NEZplug) or "# Name: value".
    bool tag(std::string_view name, std::string_view value) {
        if (value.empty() || IsPlaceholder(value)) return true;
        if (EqualsNoCase(name, "TITLE") || EqualsNoCase(name, "ALBUM") || EqualsNoCase(name, "GAME")) title(value);
        else if (EqualsNoCase(name, "ARTIST")) artist(value);
        else if (EqualsNoCase(name, "COMPOSER")) composer(value);
        else if (EqualsNoCase(name, "DATE") || EqualsNoCase(name, "YEAR")) year(value);
        else if (EqualsNoCase(name, "COMPANY") || EqualsNoCase(name, "PUBLISHER")) maker(value);
        else if (EqualsNoCase(name, "COPYRIGHT")) copyright(value);
        else if (EqualsNoCase(name, "SYSTEM")) system(value);
        else return false;
        return true;
    }
};

void Comment(std::string_view c, Header& header, Pending& pending) {
    if (StartsNoCase(c, "#EXTINF:")) {
        // "#EXTINF:seconds,title"; players may put attributes after the seconds.
        std::string_view v = c.substr(8);
        std::size_t comma = v.find(',');
        int ms = ParseClock(v.substr(0, comma));
        pending.lengthMs = ms > 0 ? ms : -1;  // -1 and 0 mean unknown
        if (comma != std::string_view::npos) pending.title = TrimBlanks(v.substr(comma + 1));
        return;
    }
    c = TrimBlanks(c.substr(1));
    if (!c.empty() && (c.front() == '@' || c.front() == '%')) {
        const char kind = c.front();
        c.remove_prefix(1);
        std::size_t gap = c.find_first_of(" \t");
        std::string_view name = c.substr(0, gap);
        std::string_view value = gap == std::string_view::npos ? std::string_view() : TrimBlanks(c.substr(gap));
        if (kind == '@') header.tag(name, value);
        else if (EqualsNoCase(name, "TITLE") && !value.empty()) pending.title = value;
        return;
    }
    std::size_t colon = c.find(':');
    if (colon != std::string_view::npos && colon > 0 && c.substr(0, colon).find(' ') == std::string_view::npos)
        header.tag(c.substr(0, colon), TrimBlanks(c.substr(colon + 1)));
}

}  // namespace

M3uPlaylist ParseM3u(std::string_view text) {
    M3uPlaylist list;
    Header header{list};
    Pending pending;
    const std::string all = DecodeRaw(text);
    std::size_t pos = 0;
    std::string line;
    while (pos < all.size()) {
        std::size_t eol = all.find('\n', pos);
        if (eol == std::string::npos) eol = all.size();
        line.assign(all, pos, eol - pos);
        pos = eol + 1;
        CleanText(line);  // the CR of CR LF becomes a blank and goes
        if (line.empty()) continue;
        if (line.front() == '#') {
            Comment(line, header, pending);
            continue;
        }

        M3uEntry e;
        std::size_t sep = line.find("::");
        if (sep == std::string::npos) {
            e.file = line;
        } else {
            e.file = TrimBlanks(std::string_view(line).substr(0, sep));
            std::vector<std::string> f = SplitFields(std::string_view(line).substr(sep + 2));
            f.resize(std::max<std::size_t>(f.size(), 6));
            for (char c : TrimBlanks(f[0])) e.type += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            e.track = ParseTrack(f[1], e.type);
            if (e.type.empty() || e.track < 0) {
                pending = {};
                continue;  // not a line the engine could play either
            }
            e.title = TrimBlanks(f[2]);
            e.lengthMs = ParseClock(f[3]);
            // A loop "N-" counts from the end of the track: no loop length to give.
            std::string_view loop = TrimBlanks(f[4]);
            if (!loop.empty() && loop.back() != '-') e.loopMs = ParseClock(loop);
            e.fadeMs = ParseClock(f[5]);
        }
        if (e.file.empty()) {
            pending = {};
            continue;
        }
        if (IsPlaceholder(e.title)) e.title.clear();
        if (e.title.empty() && !IsPlaceholder(pending.title)) e.title = std::move(pending.title);
        if (e.lengthMs < 0) e.lengthMs = pending.lengthMs;
        list.entries.push_back(std::move(e));
        pending = {};
    }
    return list;
}

}  // namespace tolvar::library
