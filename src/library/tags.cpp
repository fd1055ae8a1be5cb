// Format detection, the ReadTags dispatch and the copyright and year rules that every
// reader shares.
// Thread contract: pure functions, any thread.
#include "library/tags_internal.h"
#include "library/filenames.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tolvar::library {

namespace detail {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

int UnitsToMs(std::uint64_t units, std::uint64_t perSecond) {
    if (perSecond == 0) return -1;
    if (units > (std::uint64_t(1) << 50)) return INT_MAX;
    std::uint64_t ms = (units * 1000 + perSecond / 2) / perSecond;
    return ms > std::uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Whether `c` is one of `set` (never the terminator).
bool In(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

bool PlausibleYear(int y) { return y >= 1970 && y <= 2099; }

int FourDigits(std::string_view s, std::size_t at) {
    int v = 0;
    for (std::size_t i = at; i < at + 4; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

// A year that starts at `at` and is not part of a longer number: four digits, or "'86".
// Returns the year (0 when none) and its length in `len`.
int YearAt(std::string_view s, std::size_t at, std::size_t& len) {
    auto digitsFrom = [&](std::size_t i) {
        std::size_t n = 0;
        while (i + n < s.size() && IsDigit(s[i + n])) ++n;
        return n;
    };
    if (at < s.size() && s[at] == '\'' && digitsFrom(at + 1) == 2) {
        int v = (s[at + 1] - '0') * 10 + (s[at + 2] - '0');
        len = 3;
        return v >= 70 ? 1900 + v : 2000 + v;
    }
    if (digitsFrom(at) == 4 && (at == 0 || !IsDigit(s[at - 1]))) {
        int v = FourDigits(s, at);
        len = 4;
        return PlausibleYear(v) ? v : 0;
    }
    return 0;
}

// Separators between the years of a range or list: "1986-1987", "1986, 87", "1986~87".
std::size_t RangeSeparator(std::string_view s, std::size_t at) {
    std::size_t i = at;
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t sep = 0;
    if (i < s.size() && In("-,/~&", s[i])) sep = 1;
    else if (s.compare(i, 3, "\xE2\x80\x93") == 0 || s.compare(i, 3, "\xEF\xBD\x9E") == 0) sep = 3;  // – ～
    if (!sep) return 0;
    i += sep;
    while (i < s.size() && s[i] == ' ') ++i;
    return i - at;
}

bool IsMakerSuffix(std::string_view word) {
    for (const char* w : {"Co", "Inc", "Ltd", "Corp", "Bros", "Jr", "Int'l", "Intl", "Mfg"})
        if (EqualsNoCase(word, w)) return true;
    return false;
}

}  // namespace

std::string ExtractYear(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!IsDigit(text[i])) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        while (i + n < text.size() && IsDigit(text[i + n])) ++n;
        if ((n == 4 || n == 6 || n == 8) && PlausibleYear(FourDigits(text, i))) return std::string(text.substr(i, 4));
        i += n;
    }
    return {};
}

int ParseClock(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    std::int64_t total = 0, part = -1;
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            part = (part < 0 ? 0 : part) * 10 + (c - '0');
            if (part > 1000000) return -1;
        } else if (c == ':' && part >= 0 && total < 1000000) {
            total = total * 60 + part;
            part = -1;
        } else {
            break;
        }
    }
    if (part < 0) return -1;
    std::int64_t ms = (total * 60 + part) * 1000;
    if (i < s.size() && s[i] == '.') {
        int scale = 100;
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) ms += (s[i] - '0') * scale;
    }
    return ms > 0x7FFFFFFF ? -1 : static_cast<int>(ms);
}

void CutShort(FileTags& out) {
    out.playable = false;
    out.whyNot = std::string(FormatName(out.format)) + " header is cut short";
}

}  // namespace detail

using namespace detail;

const char* FormatName(MusicFormat format) {
    switch (format) {
    case MusicFormat::Nsf: return "NSF";
    case MusicFormat::Nsfe: return "NSFE";
    case MusicFormat::Gbs: return "GBS";
    case MusicFormat::Spc: return "SPC";
    case MusicFormat::Vgm: return "VGM";
    case MusicFormat::Vgz: return "VGZ";
    case MusicFormat::Hes: return "HES";
    case MusicFormat::Kss: return "KSS";
    case MusicFormat::Ay: return "AY";
    case MusicFormat::Sap: return "SAP";
    case MusicFormat::Gym: return "GYM";
    case MusicFormat::Unknown: break;
    }
    return "";
}

MusicFormat DetectFormat(const std::uint8_t* data, std::size_t size) {
    if (!data) return MusicFormat::Unknown;
    auto starts = [&](const char* magic) {
        std::size_t n = std::strlen(magic);
        return size >= n && std::memcmp(data, magic, n) == 0;
    };
    if (starts("NESM\x1A")) return MusicFormat::Nsf;
    if (starts("NSFE")) return MusicFormat::Nsfe;
    if (starts("GBS")) return MusicFormat::Gbs;
    if (starts("SNES-SPC700 Sound File Data")) return MusicFormat::Spc;
    if (starts("Vgm ")) return MusicFormat::Vgm;
    if (starts("HESM")) return MusicFormat::Hes;
    if (starts("KSCC") || starts("KSSX")) return MusicFormat::Kss;
    if (starts("ZXAYEMUL")) return MusicFormat::Ay;
    if (starts("SAP\r\n") || starts("SAP\n")) return MusicFormat::Sap;
    if (starts("GYMX")) return MusicFormat::Gym;
    if (starts("\x1F\x8B") && GzipHoldsVgm(data, size)) return MusicFormat::Vgz;
    return MusicFormat::Unknown;
}

FileTags ReadTags(std::string_view fileName, const std::uint8_t* data, std::size_t size) {
    FileTags out;
    if (!data) size = 0;
    out.format = DetectFormat(data, size);
    switch (out.format) {
    case MusicFormat::Nsf: ReadNsf(data, size, out); break;
    case MusicFormat::Nsfe: ReadNsfe(data, size, out); break;
    case MusicFormat::Gbs: ReadGbs(data, size, out); break;
    case MusicFormat::Spc: ReadSpc(data, size, out); break;
    case MusicFormat::Vgm: ReadVgm(data, size, out); break;
    case MusicFormat::Vgz: ReadVgz(data, size, out); break;
    case MusicFormat::Hes: ReadHes(data, size, out); break;
    case MusicFormat::Kss: ReadKss(data, size, out); break;
    case MusicFormat::Ay: ReadAy(data, size, out); break;
    case MusicFormat::Sap: ReadSap(data, size, out); break;
    case MusicFormat::Gym: ReadGym(data, size, false, out); break;
    case MusicFormat::Unknown: {
        const std::string ext = ExtensionOf(fileName);
        // Headerless GYM is a bare register log: only the name tells it apart.
        if (EqualsNoCase(ext, "gym") && size > 0 && data[0] <= 3) {
            out.format = MusicFormat::Gym;
            ReadGym(data, size, true, out);
            break;
        }
        out.playable = false;
        if (size == 0) {
            out.whyNot = "the file is empty";
        } else if (HasMusicExtension(fileName)) {
            std::string upper(ext);
            for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            out.whyNot = "no " + upper + " header at the start of the file";
        } else {
            out.whyNot = "not a game-music file that Tolvar knows";
        }
        break;
    }
    }
    return out;
}

void SplitCopyright(std::string_view text, std::string& year, std::string& maker) {
    year.clear();
    maker.clear();
    const std::string s = DecodeText(text);  // a no-op for the UTF-8 that readers pass
    if (s.empty() || IsUnknownMark(s)) return;

    // The copyright and phonogram marks in their usual spellings.
    static constexpr std::string_view marks[] = {"(c)", "(p)", "\xC2\xA9", "\xE2\x84\x97", "copyright",
                                                 "copr.", "all rights reserved"};
    std::string t;
    t.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        bool hit = false;
        for (std::string_view m : marks) {
            if (s.size() - i >= m.size() && EqualsNoCase(std::string_view(s).substr(i, m.size()), m)) {
                t += ' ';
                i += m.size();
                hit = true;
                break;
            }
        }
        if (!hit) t += s[i++];
    }
    std::string_view v(t);
    auto trimFront = [](std::string_view x) {
        while (!x.empty() && In(" \t,.;:-/()[]", x.front())) x.remove_prefix(1);
        return x;
    };
    v = trimFront(v);

    std::size_t len = 0;
    if (int y = YearAt(v, 0, len)) {
        year = std::to_string(y);
        std::size_t pos = len;
        // Further years of a range or list ("1986-1987", "1986, 87") belong to the year.
        while (std::size_t sep = RangeSeparator(v, pos)) {
            std::size_t at = pos + sep, n = 0;
            while (at + n < v.size() && IsDigit(v[at + n])) ++n;
            if (n == 4 && YearAt(v, at, len)) pos = at + 4;
            else if (n == 2) pos = at + 2;
            else break;
        }
        v = v.substr(pos);
    } else {
        // A trailing year: "Maker 1986", "Maker, 1986", "Maker (1986-1987)", "Maker 1986-87".
        std::size_t e = v.size();
        while (e > 0 && In(" .,)]", v[e - 1])) --e;
        std::size_t b = e;
        while (b > 0 && IsDigit(v[b - 1])) --b;
        int found = 0;
        std::size_t cut = b;
        if (e - b == 4 || e - b == 2) {
            int last = e - b == 4 ? YearAt(v, b, len) : 0;
            std::size_t p = b;
            while (p > 0 && v[p - 1] == ' ') --p;
            std::size_t sepLen = 0;
            if (p > 0 && In("-~/,&", v[p - 1])) sepLen = 1;
            else if (p >= 3 && (v.compare(p - 3, 3, "\xE2\x80\x93") == 0 || v.compare(p - 3, 3, "\xEF\xBD\x9E") == 0))
                sepLen = 3;
            if (sepLen) {
                std::size_t f = p - sepLen;
                while (f > 0 && v[f - 1] == ' ') --f;
                if (f >= 4) {
                    if (int first = YearAt(v, f - 4, len)) found = first, cut = f - 4;
                }
            }
            if (!found) found = last;
        }
        if (found) {
            year = std::to_string(found);
            v = v.substr(0, cut);
        }
    }

    // The rest is the maker, without the punctuation that joined it to the year, but
    // with the dot of "Co.", "Inc." or "Ltd." kept.
    v = trimFront(v);
    const bool openBracket = v.find_first_of("([") != std::string_view::npos;
    while (!v.empty()) {
        char c = v.back();
        if (c == '.') {
            std::size_t w = v.size() - 1;
            while (w > 0 && (IsAsciiLetter(v[w - 1]) || v[w - 1] == '\'')) --w;
            if (IsMakerSuffix(v.substr(w, v.size() - 1 - w))) break;
        } else if (!In(" \t,;:-/([", c) && !(!openBracket && In(")]", c))) {
            break;
        }
        v.remove_suffix(1);
    }
    maker = std::string(v);
}

}  // namespace tolvar::library
