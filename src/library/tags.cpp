// Format detection, the ReadTags dispatch and the copyright and year rules that every
// reader shares.
// Thread contract: pure functions, any thread.
#include "library/tags_internal.h"
#include "library/filenames.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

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

namespace {

// Every text field, so that no reader has to remember a placeholder test of its own.
void ClearPlaceholders(FileTags& t) {
    for (std::string* s : {&t.game, &t.gameJp, &t.system, &t.systemJp, &t.author, &t.authorJp, &t.maker, &t.year,
                           &t.copyright, &t.comment})
        if (IsPlaceholder(*s)) s->clear();
    for (TrackTags& track : t.tracks)
        for (std::string* s : {&track.title, &track.titleJp})
            if (IsPlaceholder(*s)) s->clear();
}

}  // namespace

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
    case MusicFormat::Sid: return "SID";
    case MusicFormat::AdLib: return "AdLib";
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
    if (starts("PSID") || starts("RSID")) return MusicFormat::Sid;
    if (HasAdLibSignature(data, size)) return MusicFormat::AdLib;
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
    case MusicFormat::Sid: ReadSid(data, size, out); break;
    case MusicFormat::AdLib: ReadAdLib(fileName, data, size, out); break;
    case MusicFormat::Unknown: {
        const std::string ext = ExtensionOf(fileName);
        // Most AdLib formats have no signature: their name tells them.
        if (size > 0 && IsAdLibExtension(ext)) {
            ReadAdLib(fileName, data, size, out);
            break;
        }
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
    ClearPlaceholders(out);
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
    if (IsPlaceholder(maker)) maker.clear();  // "1986 Unknown", "(C) 1990 -"
}

namespace {

// Lower-case ASCII letters and digits of a name, every other ASCII byte dropped and other
// bytes kept: "TurboGrafx-16", "Turbografx 16" and "TURBOGRAFX16" meet as "turbografx16".
std::string SystemKey(std::string_view s) {
    std::string key;
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) key += c;
        else if (c >= 'A' && c <= 'Z') key += static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

struct SystemNames {
    const char* name;                  // the one the catalogue shows
    std::vector<const char*> aliases;  // as tags write them; compared by SystemKey
};

// The machines of game-music rips and what their tags call them. The format's own names
// (NES, Game Boy, Super Nintendo, PC Engine, ZX Spectrum, Atari 8-bit, Sega Mega Drive)
// lead their rows, so a file's tag and the format's implied machine agree. An arcade
// board is a machine of its own and keeps its name.
const std::vector<SystemNames>& SystemTable() {
    static const std::vector<SystemNames> table{
        {"Sega Mega Drive", {"Mega Drive", "Megadrive", "Genesis", "Sega Genesis", "MD", "SMD", "Sega MD",
                             "メガドライブ", "メガドラ", "セガメガドライブ"}},
        {"Sega Mega-CD", {"Mega CD", "Sega CD", "Mega-CD", "Sega Mega CD", "メガCD", "メガ-CD"}},
        {"Sega 32X", {"32X", "Super 32X", "Genesis 32X", "Mega Drive 32X", "スーパー32X"}},
        {"Sega Master System", {"Master System", "SMS", "Mark III", "Sega Mark III", "Sega Mark 3", "Mark 3",
                                "マスターシステム", "セガマスターシステム", "セガマークIII", "マークIII"}},
        {"Sega Game Gear", {"Game Gear", "GG", "ゲームギア"}},
        {"Sega SG-1000", {"SG-1000", "SG1000", "SC-3000", "Sega SC-3000"}},
        {"Sega Saturn", {"Saturn", "セガサターン"}},
        {"Sega Dreamcast", {"Dreamcast", "ドリームキャスト"}},
        {"NES", {"Famicom", "Family Computer", "Nintendo Famicom", "Nintendo Entertainment System", "Nintendo NES",
                 "FC", "ファミコン", "ファミリーコンピュータ"}},
        {"Famicom Disk System", {"FDS", "Disk System", "Nintendo Famicom Disk System", "ディスクシステム"}},
        {"Super Nintendo", {"SNES", "Super NES", "Super Famicom", "SFC", "Super Nintendo Entertainment System",
                            "Nintendo Super Famicom", "Nintendo SNES", "スーパーファミコン", "スーファミ"}},
        {"Game Boy", {"GB", "Nintendo Game Boy", "Gameboy", "Game Boy Color", "Gameboy Color", "GBC",
                      "Nintendo Game Boy Color", "Game Boy Colour", "ゲームボーイ", "ゲームボーイカラー"}},
        {"Game Boy Advance", {"GBA", "Gameboy Advance", "Nintendo Game Boy Advance", "ゲームボーイアドバンス"}},
        {"Nintendo 64", {"N64", "ニンテンドウ64", "ニンテンドー64"}},
        {"PC Engine", {"TurboGrafx-16", "TurboGrafx", "TG-16", "TG16", "PCE", "NEC PC Engine", "Turbo Grafx 16",
                       "NEC TurboGrafx-16", "PCエンジン"}},
        {"PC Engine CD", {"PC Engine CD-ROM", "TurboGrafx-CD", "TurboGrafx CD", "CD-ROM2", "PCE CD", "PCエンジンCD"}},
        {"MSX", {"MSX1", "MSX2", "MSX2+", "MSX 2", "MSX turbo R", "MSX turboR", "MSX-Music"}},
        {"Sharp X68000", {"X68000", "X68k", "X680x0", "X68", "Sharp X68k"}},
        {"Sharp X1", {"X1", "X1 turbo", "Sharp X1 turbo"}},
        {"NEC PC-8801", {"PC-8801", "PC-88", "PC88", "PC8801", "PC-8801mkII", "PC-8801mkII SR", "PC-8801 mkII SR",
                         "PC-8801SR", "PC-8801MA", "PC-8801FA", "PC-8801FH", "PC-8801MH", "NEC PC-88", "PC-88VA"}},
        {"NEC PC-9801", {"PC-9801", "PC-98", "PC98", "PC9801", "PC-9821", "NEC PC-98", "PC-9801VM", "PC-9801UV",
                         "PC-9801VX", "PC-9801RA", "PC-98x1"}},
        {"FM Towns", {"FM-Towns", "Fujitsu FM Towns", "FM TOWNS"}},
        {"ZX Spectrum", {"Spectrum", "Sinclair ZX Spectrum", "ZX Spectrum 128", "Spectrum 128", "ZX-Spectrum"}},
        {"Amstrad CPC", {"CPC", "Amstrad"}},
        {"Atari 8-bit", {"Atari XL", "Atari XE", "Atari XL/XE", "Atari 800", "Atari 800XL", "Atari 400/800",
                         "Atari 8bit"}},
        {"Commodore 64", {"C64", "C-64", "Commodore64", "CBM 64"}},
        {"Neo Geo", {"Neo-Geo", "NeoGeo", "SNK Neo Geo", "Neo Geo MVS", "Neo Geo AES", "MVS", "ネオジオ"}},
        {"WonderSwan", {"Bandai WonderSwan", "WonderSwan Color", "ワンダースワン"}},
        {"Arcade", {"アーケード", "Arcade game", "Coin-op"}},
    };
    return table;
}

const char* KnownSystem(std::string_view name) {
    static const std::map<std::string, const char*> byKey = [] {
        std::map<std::string, const char*> m;
        for (const SystemNames& s : SystemTable()) {
            m.emplace(SystemKey(s.name), s.name);
            for (const char* a : s.aliases) m.emplace(SystemKey(a), s.name);
        }
        return m;
    }();
    const std::string key = SystemKey(name);
    if (key.empty()) return nullptr;
    auto it = byKey.find(key);
    return it == byKey.end() ? nullptr : it->second;
}

std::string_view TrimmedView(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool IsPlaceholder(std::string_view text) {
    std::string t = DecodeText(text);
    std::string_view v = t;
    // "(none)", "<unknown>", "[?]": a placeholder in brackets is one too.
    if (v.size() >= 2 && ((v.front() == '(' && v.back() == ')') || (v.front() == '<' && v.back() == '>') ||
                          (v.front() == '[' && v.back() == ']')))
        v = TrimmedView(v.substr(1, v.size() - 2));
    if (v.empty()) return !t.empty();
    if (v.find_first_not_of("?-_.*") == std::string_view::npos) return true;  // "?", "???", "-", "--", "..."
    for (std::string_view w : {"none", "unknown", "unk", "n/a", "n.a.", "na", "nil", "null", "no name", "noname",
                               "not known", "untitled", "no title", "tbd", "\xE4\xB8\x8D\xE6\x98\x8E" /* 不明 */,
                               "\xE3\x81\xAA\xE3\x81\x97" /* なし */})
        if (EqualsNoCase(v, w)) return true;
    return false;
}

bool HasJapanese(std::string_view s) {
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0xE0 || c >= 0xF0) continue;
        std::uint32_t cp = (c & 0x0F) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6 |
                           (static_cast<unsigned char>(s[i + 2]) & 0x3F);
        if ((cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xFF66 && cp <= 0xFF9F))
            return true;
    }
    return false;
}

std::string CanonicalSystem(std::string_view name) {
    const std::string text = DecodeText(name);
    if (text.empty() || IsPlaceholder(text)) return {};
    if (const char* known = KnownSystem(text)) return known;
    // "Sega Genesis / Mega Drive", "NES/Famicom", "Master System (Mark III)": one machine
    // under its names, each of which the table knows as the same one.
    const char* common = nullptr;
    std::size_t parts = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find_first_of("/()|,;", at);
        if (end == std::string::npos) end = text.size();
        std::string_view part = TrimmedView(std::string_view(text).substr(at, end - at));
        if (!part.empty()) {
            const char* known = KnownSystem(part);
            if (!known || (common && std::strcmp(common, known) != 0)) return text;
            common = known;
            ++parts;
        }
        at = end + 1;
    }
    return parts > 1 && common ? common : text;
}

std::string TitleFromName(std::string_view name) {
    std::string out;
    int depth = 0;
    for (char c : name) {
        if (c == '(' || c == '[' || c == '{') ++depth;
        else if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
        else if (depth == 0) out += c;
    }
    // Blanks the parts leave behind: doubled inside, and at the ends with the separators
    // that joined a part ("Game - [NES]", "Game_(Maker)").
    std::string text;
    for (char c : out) {
        if (c == '_') c = ' ';
        if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += c;
    }
    while (!text.empty() && In(" -,;:~", text.back())) text.pop_back();
    std::size_t first = text.find_first_not_of(" -,;:~");
    return first == std::string::npos ? std::string() : text.substr(first);
}

GameTitles ChooseGameTitles(const std::string& listTitle, const std::string& game, const std::string& gameJp,
                            std::string_view name) {
    const std::string fromName = TitleFromName(name);
    GameTitles t;
    // A playlist speaks for the set over its files' headers, which are often a careless
    // rip's; so where its title is Japanese, the name the collector gave comes first.
    const std::string* withList[] = {&listTitle, &fromName, &game, &gameJp};
    const std::string* withoutList[] = {&game, &gameJp, &fromName, &fromName};
    for (const std::string* s : listTitle.empty() ? withoutList : withList)
        if (t.title.empty() && !s->empty() && !HasJapanese(*s)) t.title = *s;
    for (const std::string* s : {&listTitle, &gameJp, &game, &fromName})
        if (t.titleJp.empty() && !s->empty() && HasJapanese(*s)) t.titleJp = *s;
    if (t.title.empty()) t.title = !t.titleJp.empty() ? t.titleJp : std::string(name);
    return t;
}

}  // namespace tolvar::library
