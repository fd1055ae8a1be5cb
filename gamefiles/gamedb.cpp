// Thread contract: see gamedb.h.
#include "gamefiles/gamedb.h"

#include "gamefiles/numbers.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tolvar::engine {
namespace {

std::vector<std::string_view> splitCommas(std::string_view s) {
    std::vector<std::string_view> parts;
    while (true) {
        auto comma = s.find(',');
        parts.push_back(trimBlanks(s.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    return parts;
}

// One entry while it is being read; committed at the next header or the end.
struct Pending {
    enum Kind { None, Board, Game } kind = None;
    int line = 0;
    bool broken = false;
    int boardNo = 0;
    BoardEntry board;
    GameEntry game;
    bool hasTitle = false, hasBoard = false, hasName = false, hasHardware = false;
    std::string_view romName;  // in the source text, which outlives the parse
    struct RawSong { int line; int song; std::string file; int track; int lengthMs; };
    std::vector<RawSong> rawSongs;
};

class Parser {
public:
    Parser(std::string_view source, std::vector<std::string>& errors)
        : source_(source), errors_(errors) {}

    void line(int no, std::string_view text) {
        text = trimBlanks(text);
        if (text.empty() || text.front() == '#' || text.front() == ';') return;
        if (text.front() == '[') {
            commit();
            header(no, text);
            return;
        }
        if (cur_.kind == Pending::None) {
            if (!orphanReported_) error(no, "line outside any [board] or [game] entry");
            orphanReported_ = true;
            return;
        }
        if (cur_.broken) return;
        auto eq = text.find('=');
        if (eq == std::string_view::npos) return fail(no, "expected 'key = value'");
        auto key = trimBlanks(text.substr(0, eq));
        auto value = trimBlanks(text.substr(eq + 1));
        if (cur_.kind == Pending::Board) boardKey(no, key, value);
        else gameKey(no, key, value);
    }

    GameTable finish() {
        commit();
        // Games may name boards defined later in the file, so boards are checked last.
        std::vector<bool> kept(table_.size(), true);
        bool dropped = false;
        for (std::size_t i = 0; i < table_.size(); ++i) {
            if (!table_.boards.count(table_.board(i))) {
                error(gameLines_[i], "game '" + std::string(table_.text(i, GameTable::Text::RomName)) + "' uses board " +
                                         std::to_string(table_.board(i)) + ", which has no entry; game skipped");
                kept[i] = false;
                dropped = true;
            }
        }
        if (dropped) table_.keepIf([&](std::size_t i) { return kept[i]; });
        table_.shrink();
        return std::move(table_);
    }

private:
    void error(int no, const std::string& msg) {
        errors_.push_back(std::string(source_) + ":" + std::to_string(no) + ": " + msg);
    }
    void fail(int no, const std::string& msg) {
        error(no, msg + "; entry skipped");
        cur_.broken = true;
    }

    void header(int no, std::string_view text) {
        cur_ = Pending{};
        cur_.line = no;
        if (text.back() != ']') {
            cur_.kind = Pending::Board;  // any kind: just mark it broken
            return fail(no, "header without closing ']'");
        }
        auto inner = trimBlanks(text.substr(1, text.size() - 2));
        auto space = inner.find(' ');
        auto kind = inner.substr(0, space);
        auto arg = space == std::string_view::npos ? std::string_view{} : trimBlanks(inner.substr(space));
        if (kind == "board") {
            cur_.kind = Pending::Board;
            auto n = parseNumber(arg);
            if (!n || *n < 0 || *n > 65535) return fail(no, "board number must be 0 to 65535");
            cur_.boardNo = *n;
        } else if (kind == "game") {
            cur_.kind = Pending::Game;
            if (!isValidRomName(arg)) return fail(no, "invalid ROM set name '" + std::string(arg) + "'");
            cur_.game.romName = std::string(arg);
            cur_.romName = arg;
        } else {
            cur_.kind = Pending::Board;
            fail(no, "unknown entry '[" + std::string(inner) + "]'");
        }
    }

    void boardKey(int no, std::string_view key, std::string_view value) {
        if (key == "name") {
            cur_.board.name = value;
            cur_.hasName = true;
        } else if (key == "hardware") {
            cur_.board.hardware = value;
            cur_.hasHardware = true;
        } else {
            fail(no, "unknown board key '" + std::string(key) + "'");
        }
    }

    void gameKey(int no, std::string_view key, std::string_view value) {
        auto& g = cur_.game;
        if (key == "title") {
            g.title = value;
            cur_.hasTitle = true;
        } else if (key == "maker") {
            g.maker = value;
        } else if (key == "parent") {
            if (!value.empty() && !isValidRomName(value))
                return fail(no, "invalid parent name '" + std::string(value) + "'");
            g.parent = value;
        } else if (key == "board") {
            auto n = parseNumber(value);
            if (!n || *n < 0 || *n > 65535) return fail(no, "board must be a number from 0 to 65535");
            g.board = *n;
            cur_.hasBoard = true;
        } else if (key == "default") {
            auto n = parseNumber(value);
            if (!n || *n < 0) return fail(no, "default must be a song number");
            g.defaultSong = *n;
        } else if (key == "playlist") {
            if (value == "on") g.playlist = true;
            else if (value == "off") g.playlist = false;
            else return fail(no, "playlist must be 'on' or 'off'");
        } else if (key == "file") {
            if (value.empty()) return fail(no, "empty file name");
            g.files.emplace_back(value);
        } else if (key == "song") {
            auto parts = splitCommas(value);
            if (parts.size() < 2 || parts.size() > 4)
                return fail(no, "song needs 'N, FILE[, TRACK[, LENGTH]]'");
            auto n = parseNumber(parts[0]);
            if (!n || *n < 0) return fail(no, "bad song number '" + std::string(parts[0]) + "'");
            int track = 1;
            if (parts.size() >= 3) {
                auto t = parseNumber(parts[2]);
                if (!t || *t < 1) return fail(no, "bad track number '" + std::string(parts[2]) + "'");
                track = *t;
            }
            int length = -1;
            if (parts.size() == 4) {
                length = parseLengthMs(parts[3]);
                if (length <= 0) return fail(no, "bad play length '" + std::string(parts[3]) + "'");
            }
            cur_.rawSongs.push_back({no, *n, std::string(parts[1]), track - 1, length});
        } else {
            fail(no, "unknown game key '" + std::string(key) + "'");
        }
    }

    void commit() {
        Pending p = std::move(cur_);
        cur_ = Pending{};
        if (p.kind == Pending::None || p.broken) return;
        if (p.kind == Pending::Board) {
            if (!p.hasName || !p.hasHardware) return error(p.line, "board needs 'name' and 'hardware'; entry skipped");
            if (table_.boards.count(p.boardNo))
                return error(p.line, "board " + std::to_string(p.boardNo) + " defined twice; entry skipped");
            table_.boards[p.boardNo] = std::move(p.board);
            return;
        }
        auto& g = p.game;
        if (!p.hasTitle || !p.hasBoard || g.files.empty())
            return error(p.line, "game '" + g.romName + "' needs 'title', 'board' and 'file'; entry skipped");
        if (romNames_.count(p.romName))
            return error(p.line, "game '" + g.romName + "' defined twice; entry skipped");
        std::set<int> seen;
        // Each name's last file line, looked up once per song: a game may list many files.
        std::unordered_map<std::string_view, int> fileLines;
        if (!p.rawSongs.empty()) {
            fileLines.reserve(g.files.size());
            for (std::size_t i = 0; i < g.files.size(); ++i) fileLines[g.files[i]] = static_cast<int>(i);
        }
        for (auto& raw : p.rawSongs) {
            auto line = fileLines.find(raw.file);
            int fileIndex = line == fileLines.end() ? -1 : line->second;
            // "@K" is the game's K-th file line, for names a comma would cut.
            if (fileIndex < 0 && raw.file.size() > 1 && raw.file[0] == '@') {
                auto k = parseNumber(std::string_view(raw.file).substr(1));
                if (k && *k >= 1 && static_cast<std::size_t>(*k) <= g.files.size()) fileIndex = *k - 1;
            }
            if (fileIndex < 0)
                return error(raw.line, "song " + std::to_string(raw.song) + " names '" + raw.file +
                                           "', which is no 'file' of the game; entry skipped");
            if (!seen.insert(raw.song).second)
                return error(raw.line, "song " + std::to_string(raw.song) + " mapped twice; entry skipped");
            g.songs.push_back({raw.song, fileIndex, raw.track, raw.lengthMs});
        }
        romNames_.insert(p.romName);
        table_.add(g);
        gameLines_.push_back(p.line);
    }

    std::string_view source_;
    std::vector<std::string>& errors_;
    GameTable table_;
    Pending cur_;
    std::unordered_set<std::string_view> romNames_;
    std::vector<int> gameLines_;
    bool orphanReported_ = false;
};

std::optional<int> digits(std::string_view s) {
    if (s.empty() || s.size() > 6) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

void putNumber(std::vector<std::uint8_t>& out, std::uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t takeNumber(const std::uint8_t*& at) {
    std::uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t b = *at++;
        v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
    }
}

}  // namespace

std::string_view GameTable::text(std::size_t game, Text which) const {
    const Record& r = records_[game];
    std::size_t at = r.text;
    const auto index = static_cast<std::size_t>(which);
    for (std::size_t k = 0; k < index; ++k) at += r.length[k] + 1;
    return std::string_view(texts_.data() + at, r.length[index]);
}

GameEntry GameTable::entry(std::size_t game) const {
    const Record& r = records_[game];
    GameEntry g;
    g.romName = text(game, Text::RomName);
    g.parent = text(game, Text::Parent);
    g.title = text(game, Text::Title);
    g.maker = text(game, Text::Maker);
    g.board = r.board;
    g.defaultSong = r.defaultSong;
    g.playlist = r.playlist;
    const std::uint8_t* at = packed_.data() + r.packed;
    g.files.resize(takeNumber(at));
    for (std::string& file : g.files) {
        const std::uint32_t length = takeNumber(at);
        file.assign(reinterpret_cast<const char*>(at), length);
        at += length;
    }
    g.songs.resize(takeNumber(at));
    for (SongMap& m : g.songs) {
        m.song = static_cast<int>(takeNumber(at));
        m.file = static_cast<int>(takeNumber(at));
        m.track = static_cast<int>(takeNumber(at));
        m.lengthMs = static_cast<int>(takeNumber(at)) - 1;
    }
    return g;
}

int GameTable::find(std::string_view romName) const {
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (text(i, Text::RomName) == romName) return static_cast<int>(i);
    return -1;
}

const BoardEntry* GameTable::boardEntry(int number) const {
    auto it = boards.find(number);
    return it == boards.end() ? nullptr : &it->second;
}

void GameTable::add(const GameEntry& g) {
    // The parser's numbers are never negative: song, file and track numbers from 0, a length
    // of -1 (none) or more, so each packs as a small unsigned number.
    Record r;
    r.text = static_cast<std::uint32_t>(texts_.size());
    const std::string* texts[] = {&g.romName, &g.parent, &g.title, &g.maker};
    for (std::size_t k = 0; k < 4; ++k) {
        r.length[k] = static_cast<std::uint32_t>(texts[k]->size());
        texts_.append(*texts[k]);
        texts_.push_back('\0');
    }
    r.packed = static_cast<std::uint32_t>(packed_.size());
    putNumber(packed_, static_cast<std::uint32_t>(g.files.size()));
    for (const std::string& file : g.files) {
        putNumber(packed_, static_cast<std::uint32_t>(file.size()));
        packed_.insert(packed_.end(), file.begin(), file.end());
    }
    putNumber(packed_, static_cast<std::uint32_t>(g.songs.size()));
    for (const SongMap& m : g.songs) {
        putNumber(packed_, static_cast<std::uint32_t>(m.song));
        putNumber(packed_, static_cast<std::uint32_t>(m.file));
        putNumber(packed_, static_cast<std::uint32_t>(m.track));
        putNumber(packed_, static_cast<std::uint32_t>(m.lengthMs + 1));
        r.highestSong = std::max(r.highestSong, m.song);
    }
    r.board = g.board;
    r.defaultSong = g.defaultSong;
    r.playlist = g.playlist;
    records_.push_back(r);
}

void GameTable::mergeGenerated(GameTable generated) {
    int next = boards.empty() ? 0 : boards.rbegin()->first + 1;
    std::map<int, int> renumbered;
    for (auto& [number, board] : generated.boards) {
        renumbered[number] = next;
        boards[next++] = std::move(board);
    }
    std::unordered_set<std::string_view> known;
    known.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) known.insert(text(i, Text::RomName));
    std::vector<Record> added;
    added.reserve(generated.records_.size());
    const auto textBase = static_cast<std::uint32_t>(texts_.size());
    const auto packedBase = static_cast<std::uint32_t>(packed_.size());
    for (std::size_t i = 0; i < generated.records_.size(); ++i) {
        if (known.count(generated.text(i, Text::RomName))) continue;
        Record r = generated.records_[i];
        r.text += textBase;
        r.packed += packedBase;
        r.board = renumbered.at(r.board);  // the parser kept only games whose board exists
        added.push_back(r);
    }
    known.clear();  // it views texts_, which may move below
    texts_ += generated.texts_;
    packed_.insert(packed_.end(), generated.packed_.begin(), generated.packed_.end());
    records_.insert(records_.end(), added.begin(), added.end());
}

void GameTable::shrink() {
    records_.shrink_to_fit();
    texts_.shrink_to_fit();
    packed_.shrink_to_fit();
}

void mergeGeneratedDatabase(GameDatabase& into, GameDatabase generated) {
    int next = into.boards.empty() ? 0 : into.boards.rbegin()->first + 1;
    std::map<int, int> renumbered;
    for (auto& [number, board] : generated.boards) {
        renumbered[number] = next;
        into.boards[next++] = std::move(board);
    }
    std::set<std::string> known;
    for (auto& g : into.games) known.insert(g.romName);
    into.games.reserve(into.games.size() + generated.games.size());
    for (auto& g : generated.games) {
        if (known.count(g.romName)) continue;
        g.board = renumbered.at(g.board);  // the parser kept only games whose board exists
        into.games.push_back(std::move(g));
    }
}

bool isValidRomName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

int parseLengthMs(std::string_view text) {
    text = trimBlanks(text);
    int minutes = 0;
    auto colon = text.find(':');
    if (colon != std::string_view::npos) {
        auto m = digits(text.substr(0, colon));
        if (!m) return -1;
        minutes = *m;
        text.remove_prefix(colon + 1);
    }
    auto dot = text.find('.');
    auto s = digits(text.substr(0, dot));
    if (!s || (colon != std::string_view::npos && *s > 59)) return -1;
    int ms = 0;
    if (dot != std::string_view::npos) {
        auto frac = text.substr(dot + 1);
        if (frac.empty() || frac.size() > 3 || !digits(frac)) return -1;
        ms = *digits(frac);
        for (auto n = frac.size(); n < 3; ++n) ms *= 10;
    }
    long long total = (static_cast<long long>(minutes) * 60 + *s) * 1000 + ms;
    if (total > 24LL * 3600 * 1000) return -1;
    return static_cast<int>(total);
}

GameDatabase parseGameDatabase(std::string_view text, std::string_view source,
                               std::vector<std::string>& errors) {
    GameTable table = parseGameTable(text, source, errors);
    GameDatabase db;
    db.games.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) db.games.push_back(table.entry(i));
    db.boards = std::move(table.boards);
    return db;
}

GameTable parseGameTable(std::string_view text, std::string_view source, std::vector<std::string>& errors) {
    Parser parser(source, errors);
    int no = 0;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        parser.line(++no, line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return parser.finish();
}

}  // namespace tolvar::engine
