// The engine's game database: boards and games read from a hand-editable text file
// (format in docs/formats.md). A broken entry is skipped and reported, never fatal.
// Thread contract: parsing is a pure function; the engine holds its lock while it
// reads the result.
#pragma once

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

// Parses database text. Each problem is appended to `errors` as "<source>:<line>: text".
GameDatabase parseGameDatabase(std::string_view text, std::string_view source,
                               std::vector<std::string>& errors);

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
