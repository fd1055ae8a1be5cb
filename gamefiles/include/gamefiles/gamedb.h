// The engine's game database: boards and games read from a hand-editable text file
// (format in docs/formats.md). A broken entry is skipped and reported, never fatal.
// Thread contract: parsing is a pure function; the engine holds its lock while it
// reads the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::engine {

// A song of known play length fades out over the last kLengthFadeMs of that length (over
// its last quarter when the length is shorter than four times that). The import adds it to
// tag lengths that give no fade of their own.
constexpr int kLengthFadeMs = 2000;

struct SongMap {
    int song = 0;        // engine song number
    int file = 0;        // index into GameEntry::files
    int track = 0;       // zero-based track of that file
    int lengthMs = -1;   // play length from the database, -1 when none
};

struct GameEntry {
    std::string romName;
    std::string parent;
    std::string title;
    std::string maker;
    int board = 0;
    int defaultSong = 1;
    bool playlist = true;             // false: no m3u, no format playlist; a file's own tracks
    std::vector<std::string> files;   // the first one is the main file
    std::vector<SongMap> songs;       // empty: song n is track n-1 of the main file
};

struct BoardEntry {
    std::string name;
    std::string hardware;
};

struct GameDatabase {
    std::vector<GameEntry> games;
    std::map<int, BoardEntry> boards;
};

// The database as the engine keeps it while it runs: a fixed record per game, every text in
// one block (each ending in a NUL, so the engine hands it out as it is), the file names and
// song maps packed in another. A collection of 100,000 games costs a fifth of what the
// entries above cost; a game's whole entry is made again when it is loaded.
class GameTable {
public:
    enum class Text : std::uint8_t { RomName, Parent, Title, Maker };

    std::map<int, BoardEntry> boards;

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    // A view whose data() ends in a NUL (texts holding a NUL are cut there by C callers).
    std::string_view text(std::size_t game, Text which) const;
    int board(std::size_t game) const { return records_[game].board; }
    int defaultSong(std::size_t game) const { return records_[game].defaultSong; }
    // The highest song the entry maps; 0 when it maps none (song n is then track n-1).
    int highestSong(std::size_t game) const { return records_[game].highestSong; }
    // The game's entry, equal to the one that was added.
    GameEntry entry(std::size_t game) const;
    // The first game of this set name; -1 when there is none.
    int find(std::string_view romName) const;
    const BoardEntry* boardEntry(int number) const;

    void add(const GameEntry& game);
    // Keeps the games for which keep(index) is true, in their order.
    template <typename Keep>
    void keepIf(Keep&& keep);
    // The generated games after these (see mergeGeneratedDatabase).
    void mergeGenerated(GameTable generated);
    // Gives back the room the blocks grew beyond what they hold.
    void shrink();

private:
    struct Record {
        std::uint32_t text = 0;       // the set name's offset in texts_; the other texts follow it
        std::uint32_t length[4] = {};  // each text's length, without its NUL
        std::uint32_t packed = 0;     // offset in packed_: file count, files, song count, songs
        std::int32_t board = 0;
        std::int32_t defaultSong = 1;
        std::int32_t highestSong = 0;
        bool playlist = true;
    };
    std::vector<Record> records_;
    std::string texts_;
    std::vector<std::uint8_t> packed_;
};

template <typename Keep>
void GameTable::keepIf(Keep&& keep) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (keep(i)) records_[out++] = records_[i];
    records_.resize(out);  // the dropped games' bytes stay in the blocks until the table goes
}

// Parses database text. Each problem is appended to `errors` as "<source>:<line>: text".
GameDatabase parseGameDatabase(std::string_view text, std::string_view source,
                               std::vector<std::string>& errors);
// The same database, as the engine keeps it (the same games, texts and problems).
GameTable parseGameTable(std::string_view text, std::string_view source, std::vector<std::string>& errors);

// Appends the games of a generated database (the music import's) after `into`'s own,
// whose numbers do not move. A generated game whose set name `into` already has is
// dropped: the hand-written entry wins. The generated boards are renumbered above every
// board of `into`, in their own order, and their games follow.
void mergeGeneratedDatabase(GameDatabase& into, GameDatabase generated);

// A ROM set name that is safe as a file base name: letters, digits, '_', '-', '.',
// not starting with '.', at most 64 bytes.
bool isValidRomName(std::string_view name);

// Play length text: "M:SS", "M:SS.ff" or seconds ("75", "75.5"). -1 when invalid.
int parseLengthMs(std::string_view text);

}  // namespace tolvar::engine
