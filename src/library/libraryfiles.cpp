// Thread contract: see libraryfiles.h.
#include "library/libraryfiles.h"

#include "gamefiles/gamedb.h"
#include "gamefiles/numbers.h"
#include "gamefiles/regularfile.h"
#include "gamefiles/romset.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string_view>
#include <thread>

namespace tolvar::library {
namespace {

constexpr std::uint64_t kMaxLibraryFile = 64ull * 1024 * 1024;

std::string LengthText(int ms) {
    int cs = (ms + 5) / 10;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d.%02d", cs / 6000, cs / 100 % 60, cs % 100);
    return buf;
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Tags are text to show: a control character in one carries nothing to show, and a line
// break or TAB would end a line or a field of the file it is written into.
std::string Blanked(std::string_view t) {
    std::string out(t);
    for (char& c : out)
        if (IsControl(c)) c = ' ';
    return out;
}

// Places and reported paths must come back byte for byte, so a field that holds one is
// escaped: "\\" for a backslash, "\xHH" for a control character or one of `also`.
std::string Escaped(std::string_view s, std::string_view also = {}) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\') {
            out += "\\\\";
        } else if (IsControl(c) || also.find(c) != std::string_view::npos) {
            const auto u = static_cast<unsigned char>(c);
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The inverse of Escaped; a backslash that starts no escape stays as it is.
std::string Unescaped(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && HexDigit(s[i + 2]) >= 0 &&
                   HexDigit(s[i + 3]) >= 0) {
            out += static_cast<char>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3]));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The first line of the files whose fields are escaped. Files written before have no such
// line and are read as they are; an older program skips it as a line without a TAB.
constexpr std::string_view kEscapedHead =
    "# Written by Tolvar's music import: in the fields below, \\\\ is a backslash and \\xHH a control character.";

// A title as a list line keeps it: no control characters, "<" and ">" escaped, and nothing
// the list reader takes as a marker ("$end" closes a section, a leading "//" drops the line).
std::string ListTitle(std::string_view t) {
    std::string out;
    for (char c : t) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += IsControl(c) ? ' ' : c;
    }
    for (std::size_t at; (at = out.find("$end")) != std::string::npos;) out.replace(at, 4, "$ end");
    if (out.rfind("//", 0) == 0) out.replace(0, 2, "/ /");
    return out;
}

// A composer as a list file's head line keeps it: the title's escapes, and none of the
// markers the reader looks for in any line of the head.
std::string ListValue(std::string_view t) {
    const std::string title = ListTitle(t);
    std::string out;
    for (std::size_t i = 0; i < title.size(); ++i) {
        out += title[i];
        if (title[i] != '$') continue;
        const std::string_view after = std::string_view(title).substr(i + 1);
        if (after.starts_with("main") || after.starts_with("default=") || after.starts_with("songmax=")) out += ' ';
    }
    return out;
}

// The composers of the list: "$composer=" for the one most songs have, "$composer#N="
// for each song whose composer differs (empty where it has none). Readers before these
// lines skip them as comments.
std::string ComposerLines(const ImportedSet& s, bool japanese) {
    auto composerOf = [japanese](const ImportedSong& song) -> const std::string& {
        return japanese && !song.composerJp.empty() ? song.composerJp
               : !song.composer.empty()              ? song.composer
                                                     : song.composerJp;
    };
    std::map<std::string, int> counts;
    for (const ImportedSong& song : s.songs)
        if (!composerOf(song).empty()) ++counts[composerOf(song)];
    std::string common;
    int most = 0;
    for (const auto& [name, n] : counts)
        if (n > most) common = name, most = n;
    if (common.empty()) return {};
    std::string out = "$composer=" + ListValue(common) + "\r\n";
    for (const ImportedSong& song : s.songs)
        if (composerOf(song) != common)
            out += "$composer#" + std::to_string(song.song) + "=" + ListValue(composerOf(song)) + "\r\n";
    return out;
}

std::string TrackList(const ImportedSet& s, bool japanese) {
    // The place is only read by people; escaped, it can neither end the comment nor hold a
    // marker ("$main") that the list reader looks for in any line.
    std::string out = "// " + std::string(japanese ? "Japanese" : "English") + " track list of " +
                      Escaped(s.SourcePath(), "$") +
                      ", written by Tolvar's music import.\r\n"
                      "// A list of the same name in the program's lists folder is used instead of this one.\r\n";
    out += "$default=" + std::to_string(s.defaultSong) + "\r\n";
    out += "$songmax=" + std::to_string(s.songMax) + "\r\n";
    out += ComposerLines(s, japanese);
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
std::string DbValue(std::string_view v) {
    const std::string out = Blanked(v);
    std::size_t a = out.find_first_not_of(' '), b = out.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
}

std::string Reason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Writes `text` to `path` and forces it to the disk: a full disk may only say so when the
// data is flushed or the file closed, and a rename of data not yet on the disk can leave
// an empty file after a crash. "" or why not; a file begun is removed again.
std::string WriteDurably(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return Reason("cannot create " + path, errno);
    int error = 0;
    for (std::size_t done = 0; done < text.size() && !error;) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) error = errno;
        else if (n == 0) error = EIO;
    }
    if (!error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error && errno != EINTR) error = errno;
    if (!error) return {};
    unlink(path.c_str());
    return Reason("cannot write " + path, error);
}

// Renames reach the disk once the folder itself is flushed.
void SyncFolder(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

std::string MakeFolders(const std::string& path) {
    for (std::size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at) {
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return Reason("cannot make the folder " + part, errno);
    }
    return {};
}

// The names of a folder's regular files that end in `suffix`.
std::vector<std::string> FilesEndingIn(const std::string& dir, std::string_view suffix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (name.size() > suffix.size() && name.ends_with(suffix) && it->is_regular_file(typeError)) names.push_back(name);
    }
    return names;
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

// Lines of TAB-separated fields, escaped when the first line says so.
template <typename F>
void ForEachEscapedLine(const std::string& text, F f) {
    bool escaped = false, first = true;
    ForEachLine(text, [&](const std::string& line) {
        if (first && line == kEscapedHead) escaped = true;
        first = false;
        f(line, escaped);
    });
}

}  // namespace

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
    std::string text;
    return ReadLibraryFile(libraryDir + kLibrarySources, text) ? ParseSources(text) : std::map<std::string, std::string>();
}

namespace {

template <typename F>
void ForEachSource(const std::string& text, F f) {
    ForEachEscapedLine(text, [&](const std::string& line, bool escaped) {
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) return;
        const std::string_view name = std::string_view(line).substr(0, tab);
        const std::string_view place = std::string_view(line).substr(tab + 1);
        if (escaped) f(name, std::string_view(Unescaped(place)));
        else f(name, place);
    });
}

}  // namespace

std::map<std::string, std::string> ParseSources(const std::string& text) {
    std::map<std::string, std::string> out;
    ForEachSource(text, [&](std::string_view name, std::string_view place) { out.emplace(name, place); });
    return out;
}

void ReadSourcesEach(const std::string& libraryDir,
                     const std::function<void(std::string_view name, std::string_view place)>& each) {
    std::string text;
    if (ReadLibraryFile(libraryDir + kLibrarySources, text)) ForEachSource(text, each);
}

std::vector<ImportProblem> ReadReport(const std::string& libraryDir) {
    std::string text;
    return ReadLibraryFile(libraryDir + kLibraryReport, text) ? ParseReport(text) : std::vector<ImportProblem>();
}

std::vector<ImportProblem> ParseReport(const std::string& text) {
    std::vector<ImportProblem> out;
    ForEachEscapedLine(text, [&](const std::string& line, bool escaped) {
        std::size_t tab = line.rfind('\t');
        if (tab == std::string::npos) return;
        if (escaped) out.push_back({Unescaped(line.substr(0, tab)), Unescaped(line.substr(tab + 1))});
        else out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    });
    return out;
}

// The engine's own reader, so the import refuses what a load would.
// Read straight into the text: the cache of a large collection is some 100 MB.
bool ReadLibraryFile(const std::string& path, std::string& out) {
    out.clear();
    return readRegular(AT_FDCWD, path, kMaxLibraryFile, out).outcome == FileRead::Outcome::Read;
}

std::uint64_t InputsSignature(const std::vector<std::string>& romPaths, const std::set<std::string>& handWritten,
                              const std::vector<const FoundFile*>& files) {
    // The version of what is written: a program that writes differently starts afresh.
    // Hashed piece by piece (FNV-1a): 100,000 files would make a text of tens of MB.
    std::uint64_t h = 14695981039346656037ull;
    auto add = [&h](std::string_view s) {
        for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    };
    add("library 4\n");
    for (const std::string& d : romPaths) add(d), add("\n");
    for (const std::string& name : handWritten) add(name), add("\n");
    for (const FoundFile* f : files) {
        add(f->path), add("\t"), add(std::to_string(f->size)), add("\t"), add(std::to_string(f->mtimeNs)), add("\n");
    }
    return h;
}

bool LibraryIsCurrent(const std::string& libraryDir, std::uint64_t signature) {
    std::string lastSignature;
    struct stat dbStat {};
    return !libraryDir.empty() && ReadLibraryFile(libraryDir + kLibrarySignature, lastSignature) &&
           lastSignature == std::to_string(signature) && stat((libraryDir + kLibraryDatabase).c_str(), &dbStat) == 0;
}

ImportCache ReadImportCache(const std::string& libraryDir) {
    std::string bytes;
    if (libraryDir.empty() || !ReadLibraryFile(libraryDir + kLibraryCache, bytes)) return {};
    return LoadCache(bytes);
}

const char* UnusableNameReason(std::string_view name) {
    if (name.empty()) return "its name is empty";
    if (std::any_of(name.begin(), name.end(), IsControl)) return "its name holds a control character";
    if (name.front() == ' ' || name.back() == ' ') return "its name begins or ends with a blank";
    if (name.front() == '@' && parseNumber(name.substr(1)))
        return "its name is \"@\" and a number, which the game database reads as a file's place";
    return nullptr;
}

namespace {

constexpr std::string_view kDatabaseHead =
    "# The game database of the music import, written by Tolvar from the files' own tags.\r\n"
    "# It is written anew by every import: describe a set in the program's gamedb.txt instead,\r\n"
    "# and that entry wins over the one here.\r\n";

// The generated files' hashes: FNV-1a, so that a file written as it grows is hashed
// without being held whole.
struct TextHash {
    std::uint64_t h = 1469598103934665603ull;
    void Add(std::string_view s) {
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    }
};

std::string WriteAll(int fd, std::string_view text, const std::string& path) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n == 0) return Reason("cannot write " + path, EIO);
        else if (errno != EINTR) return Reason("cannot write " + path, errno);
    }
    return {};
}

// Where the lines of the library's whole files go: a string, or a file written as it grows.
struct Sink {
    virtual ~Sink() = default;
    virtual void Add(std::string_view text) = 0;
};

struct StringSink final : Sink {
    std::string text;
    void Add(std::string_view t) override { text += t; }
};

// The whole files every set adds to, in the order the sets come: the database's boards
// (numbered as first met) and games, the game information list and the places.
struct WholeFiles {
    Sink& games;
    Sink& info;
    Sink& sources;
    std::map<std::pair<std::string, std::string>, int> boards;
    std::string boardText;

    WholeFiles(Sink& g, Sink& i, Sink& s) : games(g), info(i), sources(s) {
        sources.Add(kEscapedHead);
        sources.Add("\r\n");
    }

    // False (and nothing added) for a set with a file the database cannot name.
    bool Add(const ImportedSet& s) {
        if (std::any_of(s.files.begin(), s.files.end(), [](const std::string& f) { return UnusableNameReason(f); }))
            return false;
        auto [it, added] = boards.try_emplace({s.system, s.hardware}, static_cast<int>(boards.size()) + 1);
        if (added)
            boardText += "\r\n[board " + std::to_string(it->second) + "]\r\nname = " + DbValue(s.system) +
                         "\r\nhardware = " + DbValue(s.hardware) + "\r\n";
        std::string game = "\r\n[game " + s.romName + "]\r\ntitle = " + DbValue(s.title) +
                           "\r\nmaker = " + DbValue(s.maker) + "\r\nboard = " + std::to_string(it->second) +
                           "\r\ndefault = " + std::to_string(s.defaultSong) + "\r\nplaylist = off\r\n";
        for (const std::string& f : s.files) game += "file = " + f + "\r\n";
        // Every song the set has, so that song numbers outside the album play too.
        std::map<int, const ImportedSong*> bySong;
        for (const ImportedSong& song : s.songs) bySong[song.song] = &song;
        for (const auto& [number, song] : bySong) {
            game += "song = " + std::to_string(number) + ", @" + std::to_string(song->file + 1) + ", " +
                    std::to_string(song->track + 1);
            // A length beyond what the database reader takes would drop the whole game.
            if (song->lengthMs >= 1000 && engine::parseLengthMs(LengthText(song->lengthMs)) > 0)
                game += ", " + LengthText(song->lengthMs);
            game += "\r\n";
        }
        games.Add(game);
        if (!s.titleJp.empty() || !s.year.empty())
            info.Add(s.romName + "\t" + Blanked(s.titleJp) + "\t" + Blanked(s.year) + "\r\n");
        sources.Add(s.romName + "\t" + Escaped(s.SourcePath()) + "\r\n");
        return true;
    }
};

std::string ReportText(const std::vector<ImportProblem>& problems) {
    std::string report;
    if (!problems.empty()) report = std::string(kEscapedHead) + "\r\n";
    for (const ImportProblem& p : problems) report += Escaped(p.path) + "\t" + Escaped(p.reason) + "\r\n";
    return report;
}

const char* const kListFolders[] = {"lists/en/", "lists/jp/"};
constexpr const char* kGamesPart = "gamedb.txt.games.tmp";  // the database's games, before its boards join them

}  // namespace

// A file of the library written as it grows, hashed on the way.
struct FileSink final : Sink {
    std::string path, buffer, error;
    TextHash hash;
    int fd = -1;

    void Open(std::string p) {
        path = std::move(p);
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) error = Reason("cannot create " + path, errno);
    }
    void Add(std::string_view t) override {
        hash.Add(t);
        buffer += t;
        if (buffer.size() >= (1u << 16)) Flush();
    }
    void Flush() {
        if (fd >= 0 && error.empty()) error = WriteAll(fd, buffer, path);
        buffer.clear();
    }
    // Flushed to the disk when `sync`; "" or why not.
    std::string Close(bool sync) {
        Flush();
        if (fd >= 0) {
            if (error.empty() && sync && fsync(fd) != 0) error = Reason("cannot write " + path, errno);
            if (close(fd) != 0 && error.empty() && errno != EINTR) error = Reason("cannot write " + path, errno);
            fd = -1;
        }
        return error;
    }
    ~FileSink() override {
        if (fd >= 0) close(fd);
    }
};

std::map<std::string, std::string> GenerateLibraryFiles(const std::vector<ImportedSet>& sets,
                                                        const std::vector<ImportProblem>& problems) {
    std::map<std::string, std::string> o;
    StringSink games, info, sources;
    WholeFiles whole(games, info, sources);
    for (const ImportedSet& s : sets) {
        if (!whole.Add(s)) continue;
        o["lists/en/" + s.romName + ".lst"] = TrackList(s, false);
        o["lists/jp/" + s.romName + ".lst"] = TrackList(s, true);
    }
    o[kLibraryDatabase] = std::string(kDatabaseHead) + whole.boardText + games.text;
    o[kLibraryInfoList] = info.text;
    o[kLibrarySources] = sources.text;
    o[kLibraryReport] = ReportText(problems);
    return o;
}

struct LibraryWriter::State {
    struct Output {
        std::string name;
        std::uint64_t hash;
        bool staged;  // written beside the old one, to replace it
    };
    FileSink games, info, sources;
    std::unique_ptr<WholeFiles> whole;
    CacheText cache;
    FileSink cacheFile;
    std::vector<Output> outputs;  // every generated file, in the order written
    std::string error;
    bool finished = false;

    void Note(const std::string& why) {
        if (error.empty()) error = why;
    }
};

LibraryWriter::LibraryWriter(std::string libraryDir, const ImportCache& before)
    : lib_(std::move(libraryDir)), before_(before), state_(std::make_unique<State>()) {
    State& st = *state_;
    for (const char* folder : kListFolders)
        if (st.error.empty()) st.error = MakeFolders(lib_ + folder);
    if (st.error.empty()) {
        // What a run that was killed left half written; the lock says no other run writes now.
        for (const std::string& dir : {lib_, lib_ + kListFolders[0], lib_ + kListFolders[1]})
            for (const std::string& name : FilesEndingIn(dir, ".tmp")) unlink((dir + name).c_str());
        st.games.Open(lib_ + kGamesPart);
        st.info.Open(lib_ + kLibraryInfoList + ".tmp");
        st.sources.Open(lib_ + kLibrarySources + ".tmp");
        st.cacheFile.Open(lib_ + kLibraryCache + ".tmp");
    }
    st.whole = std::make_unique<WholeFiles>(st.games, st.info, st.sources);
}

LibraryWriter::~LibraryWriter() {
    State& st = *state_;
    if (st.finished) return;
    // Never finished (a cancel): nothing written replaces anything, and nothing stays.
    for (FileSink* f : {&st.games, &st.info, &st.sources, &st.cacheFile}) {
        f->Close(false);
        if (!f->path.empty()) unlink(f->path.c_str());
    }
    for (const State::Output& o : st.outputs)
        if (o.staged) unlink((lib_ + o.name + ".tmp").c_str());
}

void LibraryWriter::Reserve(std::size_t sets) { state_->outputs.reserve(2 * sets + 8); }

// Whether the file's text is what the last run wrote (and the file is still there).
bool LibraryWriter::Unchanged(const std::string& name, std::uint64_t hash) const {
    auto last = before_.outputs.find(name);
    struct stat sb {};
    return last != before_.outputs.end() && last->second == hash && stat((lib_ + name).c_str(), &sb) == 0;
}

// The file's text goes beside the old one when it differs from what the last run wrote.
void LibraryWriter::Stage(const std::string& name, std::string_view text) {
    State& st = *state_;
    TextHash hash;
    hash.Add(text);
    st.outputs.push_back({name, hash.h, false});
    if (Unchanged(name, hash.h) || !st.error.empty()) return;
    st.error = WriteDurably(lib_ + name + ".tmp", std::string(text));
    if (st.error.empty()) st.outputs.back().staged = true;
}

// A file written as it grew: kept to replace the old one only when it differs.
void LibraryWriter::Settle(const std::string& name, FileSink& file) {
    State& st = *state_;
    st.outputs.push_back({name, file.hash.h, false});
    const bool same = Unchanged(name, file.hash.h);
    st.Note(file.Close(!same));
    if (same || !st.error.empty()) unlink(file.path.c_str());
    else st.outputs.back().staged = true;
}

void LibraryWriter::AddSet(const ImportedSet& set) {
    if (!state_->whole->Add(set)) return;
    Stage("lists/en/" + set.romName + ".lst", TrackList(set, false));
    Stage("lists/jp/" + set.romName + ".lst", TrackList(set, true));
}

void LibraryWriter::AddCacheEntry(const std::string& path, const CacheEntry& entry) {
    State& st = *state_;
    st.cache.Add(path, entry);
    if (st.cache.buffered() >= (1u << 20)) st.cacheFile.Add(st.cache.TakeBytes());
}

LibraryWrite LibraryWriter::Finish(const std::vector<ImportProblem>& problems, std::uint64_t signature) {
    State& st = *state_;
    st.finished = true;
    LibraryWrite result;
    for (FileSink* f : {&st.games, &st.info, &st.sources, &st.cacheFile}) st.Note(f->error);
    Settle(kLibraryInfoList, st.info);
    Settle(kLibrarySources, st.sources);
    Stage(kLibraryReport, ReportText(problems));

    // The database goes last but for the cache and the signature: the engine reads it as
    // the sign that the rest is in place, and the signature says the whole run is. Its
    // boards come first, so its games, written as they came, are copied in after them.
    st.Note(st.games.Close(false));
    FileSink db;
    db.Open(lib_ + kLibraryDatabase + ".tmp");
    db.Add(kDatabaseHead);
    db.Add(st.whole->boardText);
    if (st.error.empty()) {
        const int in = open(st.games.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) st.Note(Reason("cannot read " + st.games.path, errno));
        std::string chunk(1 << 16, '\0');
        for (ssize_t n; in >= 0 && (n = read(in, chunk.data(), chunk.size())) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                st.Note(Reason("cannot read " + st.games.path, errno));
                break;
            }
            db.Add(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        }
        if (in >= 0) close(in);
    }
    unlink(st.games.path.c_str());
    st.whole.reset();
    Settle(kLibraryDatabase, db);
    std::size_t generated = 0;
    for (const State::Output& o : st.outputs) generated += o.staged;

    // The cache: its files' records went to its file as they came; the generated files'
    // hashes and the count of files close it.
    {
        const std::uint32_t count = st.cache.count();
        st.cache.BeginOutputs(static_cast<std::uint32_t>(st.outputs.size()));
        for (const State::Output& o : st.outputs) {
            st.cache.AddOutput(o.name, o.hash);
            if (st.cache.buffered() >= (1u << 20)) st.cacheFile.Add(st.cache.TakeBytes());
        }
        const bool headWritten = st.cacheFile.hash.h != TextHash{}.h;
        st.cacheFile.Add(std::move(st.cache).Finish());
        st.cacheFile.Flush();
        if (st.cacheFile.error.empty() && headWritten && st.cacheFile.fd >= 0 &&
            pwrite(st.cacheFile.fd, &count, 4, CacheText::kCountAt) != 4)
            st.cacheFile.error = Reason("cannot write " + st.cacheFile.path, errno);
        st.Note(st.cacheFile.Close(true));
    }
    if (st.error.empty()) st.error = WriteDurably(lib_ + kLibrarySignature + ".tmp", std::to_string(signature));
    const bool allWritten = st.error.empty();

    // Only when every file is on the disk does any replace its old one, so a failure leaves
    // the library as it was.
    std::vector<const std::string*> names;
    for (const State::Output& o : st.outputs)
        if (o.staged) names.push_back(&o.name);
    const std::string cacheName = kLibraryCache, signatureName = kLibrarySignature;
    names.push_back(&cacheName);
    if (allWritten) names.push_back(&signatureName);
    std::size_t renamed = 0;
    if (allWritten)
        for (; renamed < names.size(); ++renamed) {
            const std::string path = lib_ + *names[renamed];
            if (std::rename((path + ".tmp").c_str(), path.c_str()) != 0) {
                st.error = Reason("cannot replace " + path, errno);
                break;
            }
        }
    for (std::size_t i = renamed; i < names.size(); ++i) unlink((lib_ + *names[i] + ".tmp").c_str());
    result.changed = std::min(renamed, generated) > 0;
    result.error = st.error;
    if (!result.error.empty()) return result;

    // Lists no longer generated go, also those a lost cache does not know of: the list
    // folders of the library hold nothing but what the import writes.
    std::sort(st.outputs.begin(), st.outputs.end(),
              [](const State::Output& a, const State::Output& b) { return a.name < b.name; });
    auto isGenerated = [&](const std::string& name) {
        auto it = std::lower_bound(st.outputs.begin(), st.outputs.end(), name,
                                   [](const State::Output& o, const std::string& n) { return o.name < n; });
        return it != st.outputs.end() && it->name == name;
    };
    std::set<std::string> gone;
    for (auto& [name, hash] : before_.outputs)
        if (!isGenerated(name)) gone.insert(name);
    for (const char* folder : kListFolders)
        for (const std::string& name : FilesEndingIn(lib_ + folder, ".lst"))
            if (!isGenerated(folder + name)) gone.insert(folder + name);
    for (const std::string& name : gone) {
        if (unlink((lib_ + name).c_str()) == 0) result.changed = true;
        else if (errno != ENOENT && result.error.empty()) result.error = Reason("cannot remove " + lib_ + name, errno);
    }
    SyncFolder(lib_);
    for (const char* folder : kListFolders) SyncFolder(lib_ + folder);
    return result;
}

LibraryLock::~LibraryLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
}

bool LibraryLock::Take(const std::string& libraryDir, const std::atomic<bool>* cancel,
                       const std::function<void()>& waiting, std::string& why) {
    why = MakeFolders(libraryDir);
    if (!why.empty()) return false;
    const std::string path = libraryDir + kLibraryLock;
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);  // a lock needs no writing
    if (fd_ < 0) {
        why = Reason("cannot lock the library " + path, errno);
        return false;
    }
    // Polled, so that a cancel reaches an import that waits.
    for (bool told = false;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            why = Reason("cannot lock the library " + path, errno);
            break;
        }
        if (cancel && cancel->load()) break;
        if (!told && waiting) waiting();
        told = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(fd_);
    fd_ = -1;
    return false;
}

}  // namespace tolvar::library
