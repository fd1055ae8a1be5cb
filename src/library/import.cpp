// Thread contract: see import.h.
#include "library/import.h"

#include "gamefiles/gamedb.h"
#include "gamefiles/romset.h"
#include "library/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

namespace tolvar::library {
namespace {

constexpr std::size_t kMaxSetName = 64;
constexpr std::uint64_t kMaxLibraryFile = 64ull * 1024 * 1024;

std::uint32_t Fnv1a(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Only compared with what the same program stored before.
std::uint64_t Hash64(std::string_view s) { return std::hash<std::string_view>{}(s); }



std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string BaseName(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string StripExtension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Japanese script (kana, CJK ideographs, their punctuation, half-width kana) anywhere in UTF-8.
bool IsJapanese(std::string_view s) {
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

// What the format says of the machine, where the tags are silent: the format implies it.
std::string SystemOfFormat(MusicFormat f) {
    switch (f) {
    case MusicFormat::Nsf:
    case MusicFormat::Nsfe: return "NES";
    case MusicFormat::Gbs: return "Game Boy";
    case MusicFormat::Spc: return "Super Nintendo";
    case MusicFormat::Hes: return "PC Engine";
    case MusicFormat::Ay: return "ZX Spectrum";
    case MusicFormat::Sap: return "Atari 8-bit";
    case MusicFormat::Gym: return "Sega Mega Drive";
    default: return {};
    }
}

bool SingleTrackFormat(MusicFormat f) {
    return f == MusicFormat::Vgm || f == MusicFormat::Vgz || f == MusicFormat::Spc || f == MusicFormat::Gym;
}

// Tracks a file holds for numbering. HES and KSCC headers do not say; libgme offers 256.
int TracksOf(const FileTags& t) {
    if (t.trackCount > 0) return t.trackCount;
    return SingleTrackFormat(t.format) ? 1 : 256;
}

// Without a playlist, a file whose header does not count its tracks gives no list rows:
// 256 rows of which most are silence would be no album.
int ListedTracksOf(const FileTags& t) { return t.trackCount > 0 || SingleTrackFormat(t.format) ? TracksOf(t) : 0; }

// ---------------------------------------------------------------- the walk

struct FoundFile {
    std::string name;   // file name
    std::string path;   // full path (as built from the ROM folder)
    std::string rel;    // path below the ROM folder
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};

struct FoundDir {
    std::string rel;    // "" for the ROM folder itself
    std::vector<FoundFile> files;
};

struct Walker {
    int maxDepth;
    const std::atomic<bool>* cancel;
    std::set<std::pair<dev_t, ino_t>> seenDirs, seenFiles;  // so no link is followed twice

    void walk(const std::string& path, const std::string& rel, int depth, std::vector<FoundDir>& out) {
        if (cancel && cancel->load()) return;
        DIR* d = opendir(path.c_str());
        if (!d) return;
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;  // ".", "..", and hidden folders such as .git
            names.emplace_back(e->d_name);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        FoundDir here{rel, {}};
        std::vector<std::pair<std::string, std::string>> subdirs;
        for (const std::string& n : names) {
            const std::string full = JoinPath(path, n);
            struct stat st {};
            if (stat(full.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (depth < maxDepth && seenDirs.insert({st.st_dev, st.st_ino}).second)
                    subdirs.emplace_back(full, rel.empty() ? n : rel + "/" + n);
            } else if (S_ISREG(st.st_mode) && seenFiles.insert({st.st_dev, st.st_ino}).second) {
                here.files.push_back({n, full, rel.empty() ? n : rel + "/" + n, static_cast<std::int64_t>(st.st_size),
                                      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
            }
        }
        out.push_back(std::move(here));
        for (auto& [full, subRel] : subdirs) walk(full, subRel, depth + 1, out);
    }
};

// ---------------------------------------------------------------- sets

struct Item {
    std::string entry;      // the name the engine opens inside the set
    const FileTags* tags;
};

struct Playlist {
    std::string name;
    const M3uPlaylist* list;
};

struct SetInput {
    std::string romDir, relPath;
    std::string nameSource;     // file or folder name the set name is made from
    std::string shownName;      // the same, shown where no tag gives a title
    std::vector<Item> items;
    std::vector<Playlist> playlists;
};

struct Unit {
    int item = 0;
    int track = 0;
    std::string title;
    int lengthMs = -1;
    int fadeMs = -1;
};

bool SameFile(const std::string& listed, const std::string& entry) {
    return Lower(BaseName(listed)) == Lower(BaseName(entry));
}

int FindItem(const std::vector<Item>& items, const std::string& listed) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (SameFile(listed, items[i].entry)) return static_cast<int>(i);
    return -1;
}

bool IsTagsList(const std::string& name) { return Lower(BaseName(name)) == "!tags.m3u"; }

const M3uEntry* TagsEntryFor(const Playlist* tags, const std::string& entry) {
    if (!tags) return nullptr;
    for (const M3uEntry& e : tags->list->entries)
        if (SameFile(e.file, entry)) return &e;
    return nullptr;
}

// The playlist that orders the set: one beside a music file of the same base name first,
// else the one that names most of the set's files.
const Playlist* ChooseOrder(const SetInput& in) {
    const Playlist* best = nullptr;
    int bestScore = 0;
    for (const Playlist& p : in.playlists) {
        if (IsTagsList(p.name)) continue;
        int score = 0;
        for (const M3uEntry& e : p.list->entries)
            if (FindItem(in.items, e.file) >= 0) ++score;
        for (const Item& it : in.items)
            if (Lower(StripExtension(BaseName(p.name))) == Lower(StripExtension(BaseName(it.entry)))) score += 1000;
        if (score > bestScore) {
            best = &p;
            bestScore = score;
        }
    }
    return best;
}

std::vector<Unit> UnitsFrom(const Playlist& p, const std::vector<Item>& items) {
    std::vector<Unit> units;
    for (const M3uEntry& e : p.list->entries) {
        int item = FindItem(items, e.file);
        if (item < 0) continue;
        if (e.track >= 0) {
            units.push_back({item, e.track, e.title, e.lengthMs, e.fadeMs});
        } else if (SingleTrackFormat(items[static_cast<std::size_t>(item)].tags->format) ||
                   TracksOf(*items[static_cast<std::size_t>(item)].tags) == 1) {
            units.push_back({item, 0, e.title, e.lengthMs, e.fadeMs});
        } else {
            for (int t = 0; t < TracksOf(*items[static_cast<std::size_t>(item)].tags); ++t) units.push_back({item, t, {}, -1, -1});
        }
    }
    return units;
}

const TrackTags* TrackOf(const FileTags& t, int track) {
    for (const TrackTags& tr : t.tracks)
        if (tr.track == track) return &tr;
    return nullptr;
}

// First text of the list that is not Japanese, else the first text at all.
std::string FirstEnglish(std::initializer_list<const std::string*> texts) {
    for (const std::string* s : texts)
        if (!s->empty() && !IsJapanese(*s)) return *s;
    for (const std::string* s : texts)
        if (!s->empty()) return *s;
    return {};
}

std::string FirstJapanese(std::initializer_list<const std::string*> texts) {
    for (const std::string* s : texts)
        if (!s->empty() && IsJapanese(*s)) return *s;
    return {};
}

std::string FirstOf(std::initializer_list<const std::string*> texts) {
    for (const std::string* s : texts)
        if (!s->empty()) return *s;
    return {};
}

// Builds one set from its playable files. False when nothing of it can be played.
bool BuildSet(const SetInput& in, ImportedSet& set) {
    if (in.items.empty()) return false;
    const Playlist* order = ChooseOrder(in);
    const Playlist* tagsList = nullptr;
    for (const Playlist& p : in.playlists)
        if (IsTagsList(p.name)) tagsList = &p;

    std::vector<Unit> units;
    if (order) units = UnitsFrom(*order, in.items);
    if (units.empty() && tagsList) units = UnitsFrom(*tagsList, in.items);
    if (units.empty() && in.items.size() == 1 && !in.items[0].tags->playlist.empty()) {
        for (int t : in.items[0].tags->playlist) units.push_back({0, t, {}, -1, -1});
    }

    // Files in album order, then the rest by name.
    std::vector<int> fileOrder;
    std::vector<bool> placed(in.items.size(), false);
    for (const Unit& u : units)
        if (!placed[static_cast<std::size_t>(u.item)]) {
            placed[static_cast<std::size_t>(u.item)] = true;
            fileOrder.push_back(u.item);
        }
    std::vector<int> rest;
    for (std::size_t i = 0; i < in.items.size(); ++i)
        if (!placed[i]) rest.push_back(static_cast<int>(i));
    std::sort(rest.begin(), rest.end(), [&](int a, int b) {
        return in.items[static_cast<std::size_t>(a)].entry < in.items[static_cast<std::size_t>(b)].entry;
    });
    if (units.empty()) {
        for (int i : rest)
            for (int t = 0; t < ListedTracksOf(*in.items[static_cast<std::size_t>(i)].tags); ++t)
                units.push_back({i, t, {}, -1, -1});
    }
    fileOrder.insert(fileOrder.end(), rest.begin(), rest.end());

    // Song numbers: a set of one file keeps the file's own numbers; a set of several counts
    // through every track of every file in file order.
    std::map<std::pair<int, int>, int> songOf;
    int songMax = 0;
    if (in.items.size() == 1) {
        songMax = TracksOf(*in.items[0].tags);
        for (int t = 0; t < songMax; ++t) songOf[{0, t}] = t + 1;
    } else {
        for (int i : fileOrder)
            for (int t = 0; t < TracksOf(*in.items[static_cast<std::size_t>(i)].tags); ++t) songOf[{i, t}] = ++songMax;
    }
    std::vector<int> fileIndex(in.items.size(), -1);
    for (std::size_t k = 0; k < fileOrder.size(); ++k) {
        fileIndex[static_cast<std::size_t>(fileOrder[k])] = static_cast<int>(k);
        set.files.push_back(in.items[static_cast<std::size_t>(fileOrder[k])].entry);
    }

    std::set<int> listed;
    for (const Unit& u : units) {
        auto it = songOf.find({u.item, u.track});
        if (it == songOf.end() || !listed.insert(it->second).second) continue;
        const Item& item = in.items[static_cast<std::size_t>(u.item)];
        const TrackTags* tag = TrackOf(*item.tags, u.track);
        const M3uEntry* tagged = TagsEntryFor(tagsList, item.entry);
        static const std::string kNone;
        const std::string& tagTitle = tag ? tag->title : kNone;
        const std::string& tagTitleJp = tag ? tag->titleJp : kNone;
        const std::string& tagsListTitle = tagged && SingleTrackFormat(item.tags->format) ? tagged->title : kNone;
        ImportedSong s;
        s.song = it->second;
        s.file = fileIndex[static_cast<std::size_t>(u.item)];
        s.track = u.track;
        // A playlist's title wins over the file's own, whatever its script.
        const std::string listTitle = FirstOf({&u.title, &tagsListTitle});
        s.title = listTitle.empty() ? FirstEnglish({&tagTitle, &tagTitleJp}) : listTitle;
        s.titleJp = FirstJapanese({&listTitle, &tagTitleJp, &tagTitle});
        int length = u.lengthMs > 0 ? u.lengthMs : (tag ? tag->lengthMs : -1);
        int fade = u.lengthMs > 0 ? u.fadeMs : (tag ? tag->fadeMs : -1);
        // The engine fades the end of a known length: without a fade of the file's own, the
        // length leaves room for the engine's after the music.
        if (length > 0) s.lengthMs = length + (fade >= 0 ? fade : engine::kLengthFadeMs);
        set.songs.push_back(std::move(s));
    }
    set.songMax = songMax;
    set.defaultSong = set.songs.empty() ? 1 : set.songs.front().song;

    // The set's own fields: a playlist's header first, then the files' tags in album order.
    const M3uPlaylist empty;
    const M3uPlaylist& o = order ? *order->list : empty;
    const M3uPlaylist& g = tagsList ? *tagsList->list : empty;
    std::string game, gameJp, maker, year, system, systemJp;
    std::vector<std::string> chips;
    for (int i : fileOrder) {
        const FileTags& t = *in.items[static_cast<std::size_t>(i)].tags;
        if (game.empty()) game = t.game;
        if (gameJp.empty()) gameJp = t.gameJp;
        if (maker.empty()) maker = t.maker;
        if (year.empty()) year = t.year;
        if (system.empty()) system = t.system;
        if (systemJp.empty()) systemJp = t.systemJp;
        for (const std::string& c : t.chips)
            if (std::find(chips.begin(), chips.end(), c) == chips.end()) chips.push_back(c);
    }
    const std::string formatSystem = SystemOfFormat(in.items[static_cast<std::size_t>(fileOrder[0])].tags->format);
    const std::string listTitle = FirstOf({&o.title, &g.title});
    set.title = listTitle.empty() ? FirstEnglish({&game, &gameJp, &in.shownName}) : listTitle;
    set.titleJp = FirstJapanese({&o.title, &g.title, &gameJp, &game});
    set.maker = FirstOf({&o.maker, &g.maker, &maker});
    set.year = FirstOf({&o.year, &g.year, &year});
    set.system = FirstEnglish({&o.system, &g.system, &system, &systemJp, &formatSystem});
    for (std::size_t i = 0; i < chips.size(); ++i) set.hardware += (i ? ", " : "") + chips[i];
    set.romDir = in.romDir;
    set.relPath = in.relPath;
    return true;
}

// ---------------------------------------------------------------- set names

// Latin-1 letters with accents read as their plain letters, so "Château" stays readable.
const char* PlainLetter(std::uint32_t cp) {
    static const char* const kTable[64] = {
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "y"};
    return cp >= 0xC0 && cp <= 0xFF ? kTable[cp - 0xC0] : nullptr;
}

// The name with its suffix "-xxxxxxxx" (a hash of where the set lies) within 64 bytes.
std::string WithSuffix(const std::string& base, const std::string& where) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%08x", Fnv1a(where));
    std::string b = base.substr(0, kMaxSetName - std::strlen(suffix));
    while (!b.empty() && (b.back() == '_' || b.back() == '-' || b.back() == '.')) b.pop_back();
    return (b.empty() ? std::string("set") : b) + suffix;
}

struct Namer {
    std::set<std::string> hand;    // the hand-written database's sets
    std::set<std::string> taken;   // generated names so far
    std::set<std::string> places;  // relative paths named so far

    // Empty when the set is the hand-written one or was taken from an earlier ROM folder.
    std::string name(const std::string& source, const std::string& rel, bool atRoot) {
        const bool lossy = std::any_of(source.begin(), source.end(), [](char c) { return c & 0x80; });
        std::string base = SafeSetName(source);
        if (atRoot && hand.count(StripExtension(source)) && Lower(ExtensionOf(source)) == "zip") return {};
        if (!places.insert(rel).second) return {};
        std::string chosen = base;
        bool plainNameFree = !base.empty() && !hand.count(base) && !taken.count(base);
        // A name made from letters outside ASCII keeps a suffix, so it never depends on order.
        if (!plainNameFree || (lossy && !NameHasLetters(source))) chosen = WithSuffix(base, rel);
        for (int n = 2; hand.count(chosen) || taken.count(chosen); ++n) chosen = WithSuffix(base, rel + "#" + std::to_string(n));
        taken.insert(chosen);
        return chosen;
    }

    static bool NameHasLetters(const std::string& source) {
        const std::string stem = StripExtension(source);
        return std::any_of(stem.begin(), stem.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
    }
};

// ---------------------------------------------------------------- generated files

std::string LengthText(int ms) {
    int cs = (ms + 5) / 10;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d.%02d", cs / 6000, cs / 100 % 60, cs % 100);
    return buf;
}

// A title as a list line keeps it: no line breaks, "<" and ">" escaped, and nothing the
// list reader takes as a marker ("$end" closes a section, a leading "//" drops the line).
std::string ListTitle(std::string t) {
    std::string out;
    for (char c : t) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '\r' || c == '\n') out += ' ';
        else out += c;
    }
    for (std::size_t at; (at = out.find("$end")) != std::string::npos;) out.replace(at, 4, "$ end");
    if (out.rfind("//", 0) == 0) out.replace(0, 2, "/ /");
    return out;
}

std::string TrackList(const ImportedSet& s, bool japanese) {
    std::string out = "// " + std::string(japanese ? "Japanese" : "English") + " track list of " + s.SourcePath() +
                      ", written by Tolvar's music import.\r\n"
                      "// A list of the same name in the program's lists folder is used instead of this one.\r\n";
    out += "$default=" + std::to_string(s.defaultSong) + "\r\n";
    out += "$songmax=" + std::to_string(s.songMax) + "\r\n";
    out += "$main\r\n";
    for (const ImportedSong& song : s.songs) {
        const std::string& title = japanese && !song.titleJp.empty() ? song.titleJp
                                   : !song.title.empty()             ? song.title
                                                                     : song.titleJp;
        out += "#" + std::to_string(song.song) + " " + ListTitle(title);
        if (song.lengthMs >= 1000) out += " <" + LengthText(song.lengthMs) + ">";
        out += "\r\n";
    }
    out += "$end\r\n";
    return out;
}

// Values of the database are one line each, without the blanks the reader would trim.
std::string DbValue(const std::string& v) {
    std::string out;
    for (char c : v) out += (c == '\r' || c == '\n') ? ' ' : c;
    std::size_t a = out.find_first_not_of(' '), b = out.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
}

struct Outputs {
    std::map<std::string, std::string> files;  // path below the library folder -> text
};

Outputs Generate(const std::vector<ImportedSet>& sets, const std::vector<ImportProblem>& problems) {
    Outputs o;
    std::string db =
        "# The game database of the music import, written by Tolvar from the files' own tags.\r\n"
        "# It is written anew by every import: describe a set in the program's gamedb.txt instead,\r\n"
        "# and that entry wins over the one here.\r\n";
    std::map<std::pair<std::string, std::string>, int> boards;
    std::string boardText;
    for (const ImportedSet& s : sets) {
        auto [it, added] = boards.try_emplace({s.system, s.hardware}, static_cast<int>(boards.size()) + 1);
        if (added)
            boardText += "\r\n[board " + std::to_string(it->second) + "]\r\nname = " + DbValue(s.system) +
                         "\r\nhardware = " + DbValue(s.hardware) + "\r\n";
    }
    db += boardText;
    std::string info, sources;
    for (const ImportedSet& s : sets) {
        db += "\r\n[game " + s.romName + "]\r\ntitle = " + DbValue(s.title) + "\r\nmaker = " + DbValue(s.maker) +
              "\r\nboard = " + std::to_string(boards[{s.system, s.hardware}]) +
              "\r\ndefault = " + std::to_string(s.defaultSong) + "\r\nplaylist = off\r\n";
        for (const std::string& f : s.files) db += "file = " + f + "\r\n";
        // Every song the set has, so that song numbers outside the album play too.
        std::map<int, const ImportedSong*> bySong;
        for (const ImportedSong& song : s.songs) bySong[song.song] = &song;
        for (const auto& [number, song] : bySong) {
            db += "song = " + std::to_string(number) + ", @" + std::to_string(song->file + 1) + ", " +
                  std::to_string(song->track + 1);
            if (song->lengthMs >= 1000) db += ", " + LengthText(song->lengthMs);
            db += "\r\n";
        }
        if (!s.titleJp.empty() || !s.year.empty()) info += s.romName + "\t" + s.titleJp + "\t" + s.year + "\r\n";
        sources += s.romName + "\t" + s.SourcePath() + "\r\n";
        o.files["lists/en/" + s.romName + ".lst"] = TrackList(s, false);
        o.files["lists/jp/" + s.romName + ".lst"] = TrackList(s, true);
    }
    std::string report;
    for (const ImportProblem& p : problems) report += p.path + "\t" + p.reason + "\r\n";
    o.files[kLibraryDatabase] = db;
    o.files[kLibraryInfoList] = info;
    o.files[kLibrarySources] = sources;
    o.files[kLibraryReport] = report;
    return o;
}

bool WriteAtomically(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool MakeFolders(const std::string& path) {
    for (std::size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at) {
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// A small file of the library, read whole only when it is a regular file of sane size
// (the engine's reader: it never blocks on a FIFO and refuses anything else).
bool ReadLibraryFile(const std::string& path, std::string& out) {
    engine::Bytes bytes;
    std::string why;
    if (!engine::readRegularFile(AT_FDCWD, path, kMaxLibraryFile, bytes, why)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

template <typename F>
void ForEachLine(const std::string& text, F f) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t lf = text.find('\n', at);
        std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        f(line);
        if (lf == std::string::npos) break;
        at = lf + 1;
    }
}

std::set<std::string> HandWrittenSets(const std::string& path) {
    std::set<std::string> names;
    std::string text;
    if (path.empty() || !ReadLibraryFile(path, text)) return names;
    std::vector<std::string> errors;
    for (const auto& g : engine::parseGameDatabase(text, "gamedb.txt", errors).games) names.insert(g.romName);
    return names;
}

}  // namespace

std::string SafeSetName(const std::string& fileName) {
    std::string stem = StripExtension(BaseName(fileName));
    std::string out;
    bool gap = false;
    auto put = [&](const std::string& piece) {
        if (gap && !out.empty()) out += '_';
        gap = false;
        out += piece;
    };
    for (std::size_t i = 0; i < stem.size(); ++i) {
        auto c = static_cast<unsigned char>(stem[i]);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            put(std::string(1, static_cast<char>(c)));
        } else if (c >= 'A' && c <= 'Z') {
            put(std::string(1, static_cast<char>(c - 'A' + 'a')));
        } else if (c == 0xC3 && i + 1 < stem.size()) {
            const char* plain = PlainLetter(0xC0 + (static_cast<unsigned char>(stem[i + 1]) & 0x3F));
            ++i;
            if (plain) put(plain);
            else gap = true;
        } else {
            gap = true;
        }
    }
    if (out.size() > kMaxSetName) out.resize(kMaxSetName);
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

std::string LibraryFolder(const std::string& appDir) {
    // The engine finds the generated database by the same rule.
    const char* over = std::getenv("TOLVAR_LIBRARY");
    const char* db = std::getenv("TOLVAR_GAMEDB");
    std::string dir;
    if (over && *over) {
        dir = over;
    } else if (db && *db) {
        const std::string path = db;
        const std::size_t slash = path.rfind('/');
        dir = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "library";
    } else {
        dir = appDir + "library";
    }
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::map<std::string, std::string> ReadSources(const std::string& libraryDir) {
    std::map<std::string, std::string> out;
    std::string text;
    if (!ReadLibraryFile(libraryDir + kLibrarySources, text)) return out;
    ForEachLine(text, [&](const std::string& line) {
        std::size_t tab = line.find('\t');
        if (tab != std::string::npos && tab > 0) out.emplace(line.substr(0, tab), line.substr(tab + 1));
    });
    return out;
}

std::vector<ImportProblem> ReadReport(const std::string& libraryDir) {
    std::vector<ImportProblem> out;
    std::string text;
    if (!ReadLibraryFile(libraryDir + kLibraryReport, text)) return out;
    ForEachLine(text, [&](const std::string& line) {
        std::size_t tab = line.rfind('\t');
        if (tab != std::string::npos) out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    });
    return out;
}

ImportResult RunImport(const ImportOptions& options, const ProgressFn& progress, const std::atomic<bool>* cancel) {
    ImportResult result;
    auto cancelled = [&] { return cancel && cancel->load(); };

    ImportCache fresh;

    // The walk first, so progress can count against the whole.
    struct Folder {
        std::string romDir;
        std::vector<FoundDir> dirs;
    };
    std::vector<Folder> folders;
    Walker walker{options.maxDepth, cancel, {}, {}};
    for (const std::string& romDir : options.romPaths) {
        if (romDir.empty()) continue;
        const std::string resolved = romDir.front() == '/' ? romDir : JoinPath(options.baseDir, romDir);
        Folder f{romDir, {}};
        struct stat st {};
        if (stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && walker.seenDirs.insert({st.st_dev, st.st_ino}).second)
            walker.walk(resolved, "", 0, f.dirs);
        for (auto& d : f.dirs) result.filesSeen += static_cast<int>(d.files.size());
        folders.push_back(std::move(f));
    }
    if (cancelled()) {
        result.cancelled = true;
        return result;
    }

    std::vector<const FoundFile*> files;
    for (const Folder& folder : folders)
        for (const FoundDir& dir : folder.dirs)
            for (const FoundFile& f : dir.files) files.push_back(&f);

    // Nothing changed since the last run (the same files, sizes and times, folders and
    // hand-written sets): when the caller needs no list of the sets, there is nothing to do,
    // and the cache is not even read. This is every start of the program but the first.
    Namer namer;
    namer.hand = HandWrittenSets(options.handDatabase);
    // The version of what is written: a program that writes differently starts afresh.
    std::string inputs = "library 1\n";
    for (const std::string& d : options.romPaths) inputs += d + '\n';
    for (const std::string& h : namer.hand) inputs += h + '\n';
    for (const FoundFile* f : files)
        inputs += f->path + '\t' + std::to_string(f->size) + '\t' + std::to_string(f->mtimeNs) + '\n';
    const std::uint64_t signature = Hash64(inputs);
    const std::string& lib = options.libraryDir;
    std::string lastSignature;
    struct stat dbStat {};
    const bool unchanged = options.write && !lib.empty() && ReadLibraryFile(lib + kLibrarySignature, lastSignature) &&
                           lastSignature == std::to_string(signature) &&
                           stat((lib + kLibraryDatabase).c_str(), &dbStat) == 0;
    if (unchanged && !options.listSets) return result;

    ImportCache old;
    if (!lib.empty()) {
        std::string bytes;
        if (ReadLibraryFile(lib + kLibraryCache, bytes)) old = LoadCache(bytes);
    }

    // Every file the cache does not know is read, on a few threads: the import is bound by
    // reading and inflating, and files are independent of each other.
    std::vector<CacheEntry> entries(files.size());
    std::vector<std::size_t> toRead;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FoundFile& f = *files[i];
        auto hit = old.files.find(f.path);
        if (hit != old.files.end() && hit->second.size == f.size && hit->second.mtimeNs == f.mtimeNs)
            entries[i] = std::move(hit->second);
        else
            toRead.push_back(i);
    }
    result.filesRead = static_cast<int>(toRead.size());
    std::atomic<std::size_t> next{0}, read{0};
    auto work = [&] {
        for (std::size_t k; !cancelled() && (k = next.fetch_add(1)) < toRead.size(); read.fetch_add(1)) {
            const FoundFile& f = *files[toRead[k]];
            entries[toRead[k]] = {f.size, f.mtimeNs, ScanFile(f.path, f.name)};
        }
    };
    {
        const unsigned helpers = std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1);
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < helpers && toRead.size() > 8; ++t) pool.emplace_back(work);
        ImportProgress step;
        step.total = result.filesSeen;
        // This thread reads too, and reports between its files.
        for (std::size_t k; !cancelled() && (k = next.fetch_add(1)) < toRead.size(); read.fetch_add(1)) {
            const FoundFile& f = *files[toRead[k]];
            step.current = f.path;
            step.done = static_cast<int>(files.size() - toRead.size() + read.load());
            if (progress) progress(step);
            entries[toRead[k]] = {f.size, f.mtimeNs, ScanFile(f.path, f.name)};
        }
        pool.clear();  // joins
        step.done = step.total;
        if (progress && !cancelled()) progress(step);
    }
    if (cancelled()) {
        result.cancelled = true;
        return result;
    }

    std::size_t fileIndex = 0;
    for (const Folder& folder : folders) {
        for (const FoundDir& dir : folder.dirs) {
            std::vector<const ScannedFile*> scanned;
            for (const FoundFile& f : dir.files)
                scanned.push_back(&fresh.files.insert_or_assign(f.path, std::move(entries[fileIndex++])).first->second.file);

            // Problems, and the folder's loose music, playlists and archives.
            std::vector<Item> single;            // one-track files of this folder
            std::vector<std::pair<std::size_t, Item>> multi;  // multi-track files, with their file
            std::vector<Playlist> lists;
            for (std::size_t i = 0; i < dir.files.size(); ++i) {
                const FoundFile& f = dir.files[i];
                const ScannedFile& s = *scanned[i];
                if (s.kind == ScannedFile::Kind::Unreadable) {
                    result.problems.push_back({JoinPath(folder.romDir, f.rel), s.why});
                    continue;
                }
                for (const std::string& broken : s.brokenEntries) {
                    std::size_t tab = broken.find('\t');
                    result.problems.push_back({JoinPath(folder.romDir, f.rel) + "/" + broken.substr(0, tab),
                                               broken.substr(tab + 1)});
                }
                if (s.kind == ScannedFile::Kind::Playlist) lists.push_back({f.name, &s.playlists[0].list});
                if (s.kind != ScannedFile::Kind::Music) continue;
                const ScannedMusic& m = s.music[0];
                if (!m.tags.playable) {
                    result.problems.push_back({JoinPath(folder.romDir, f.rel), m.tags.whyNot});
                    continue;
                }
                if (SingleTrackFormat(m.tags.format))
                    single.push_back({f.name, &m.tags});
                else
                    multi.emplace_back(i, Item{f.name, &m.tags});
            }

            auto addSet = [&](SetInput in, bool atRoot) {
                ImportedSet set;
                if (!BuildSet(in, set)) return;
                set.romName = namer.name(in.nameSource, in.relPath, atRoot);
                if (set.romName.empty()) return;
                result.sets.push_back(std::move(set));
            };
            const bool atRoot = dir.rel.empty();
            for (std::size_t i = 0; i < dir.files.size(); ++i) {
                const ScannedFile& s = *scanned[i];
                if (s.kind != ScannedFile::Kind::Archive) continue;
                const FoundFile& f = dir.files[i];
                SetInput in{folder.romDir, f.rel, f.name, StripExtension(f.name), {}, {}};
                for (const ScannedMusic& m : s.music) {
                    if (m.tags.playable)
                        in.items.push_back({m.name, &m.tags});
                    else
                        result.problems.push_back({JoinPath(folder.romDir, f.rel) + "/" + m.name, m.tags.whyNot});
                }
                for (const ScannedPlaylist& p : s.playlists) in.playlists.push_back({p.name, &p.list});
                if (in.items.empty() && s.music.empty() && s.brokenEntries.empty())
                    result.problems.push_back({JoinPath(folder.romDir, f.rel), "holds no music file"});
                addSet(std::move(in), atRoot);
            }
            for (auto& [i, item] : multi) {
                const FoundFile& f = dir.files[i];
                SetInput in{folder.romDir, f.rel, f.name, StripExtension(f.name), {item}, {}};
                for (const Playlist& p : lists)
                    if (IsTagsList(p.name) ||
                        Lower(StripExtension(p.name)) == Lower(StripExtension(f.name)))
                        in.playlists.push_back(p);
                addSet(std::move(in), atRoot);
            }
            // One-track files of a subfolder are the unpacked set that folder is; in the ROM
            // folder itself, or alone in a folder, each is a set of its own.
            if (single.size() >= 2 && !atRoot) {
                const std::string folderName = BaseName(dir.rel);
                SetInput in{folder.romDir, dir.rel, folderName, folderName, single, lists};
                addSet(std::move(in), false);
            } else {
                for (const Item& item : single) {
                    const std::string rel = atRoot ? item.entry : dir.rel + "/" + item.entry;
                    SetInput in{folder.romDir, rel, item.entry, StripExtension(item.entry), {item}, {}};
                    for (const Playlist& p : lists)
                        if (IsTagsList(p.name) || Lower(StripExtension(p.name)) == Lower(StripExtension(item.entry)))
                            in.playlists.push_back(p);
                    addSet(std::move(in), atRoot);
                }
            }
        }
    }

    if (!options.write || options.libraryDir.empty()) return result;

    if (unchanged) return result;  // the sets as listed; nothing to write

    // Write what changed; a file whose text is the same as last time is left alone.
    Outputs out = Generate(result.sets, result.problems);
    if (!MakeFolders(lib + "lists/en/") || !MakeFolders(lib + "lists/jp/")) return result;
    // The database last: the engine reads it as the sign that the rest is in place.
    std::vector<std::string> order;
    for (auto& [name, text] : out.files)
        if (name != kLibraryDatabase) order.push_back(name);
    order.push_back(kLibraryDatabase);
    for (const std::string& name : order) {
        const std::string& text = out.files[name];
        const std::uint64_t h = Hash64(text);
        fresh.outputs[name] = h;
        auto before = old.outputs.find(name);
        struct stat st {};
        if (before != old.outputs.end() && before->second == h && stat((lib + name).c_str(), &st) == 0) continue;
        if (WriteAtomically(lib + name, text)) result.changed = true;
    }
    for (auto& [name, hash] : old.outputs) {
        (void)hash;
        if (!out.files.count(name) && std::remove((lib + name).c_str()) == 0) result.changed = true;
    }
    WriteAtomically(lib + kLibraryCache, SaveCache(fresh));
    WriteAtomically(lib + kLibrarySignature, std::to_string(signature));
    return result;
}

}  // namespace tolvar::library
