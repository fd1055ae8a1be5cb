// The game database at the scale a hostile or runaway import can write: a game of 400,000
// files and as many songs, named directly and by "@K". Its parse is linear; this program's
// ctest time-out (far above what the parse needs, far below what a quadratic one takes) is
// the guard that catches it otherwise.
#include "gamefiles/gamedb.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvar::engine;

namespace {

TEST(GameDatabaseScale, AGameOfManyFilesAndSongsParsesWhole) {
    constexpr int kFiles = 400000;
    std::string text = "[board 1]\nname = b\nhardware = h\n[game big]\ntitle = Big\nboard = 1\n";
    text.reserve(static_cast<std::size_t>(kFiles) * 48);
    for (int i = 1; i <= kFiles; ++i) text += "file = f" + std::to_string(i) + ".vgm\n";
    // Odd songs by name, even ones by "@K"; a name that starts with '@' is still a name.
    for (int i = 1; i <= kFiles; ++i)
        text += "song = " + std::to_string(i) + (i % 2 ? ", f" + std::to_string(i) + ".vgm" : ", @" + std::to_string(i)) +
                ", 1, 0:30\n";
    std::vector<std::string> errors;
    const GameDatabase db = parseGameDatabase(text, "big.txt", errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(db.games.size(), 1u);
    const GameEntry& g = db.games[0];
    ASSERT_EQ(g.files.size(), static_cast<std::size_t>(kFiles));
    ASSERT_EQ(g.songs.size(), static_cast<std::size_t>(kFiles));
    for (int i = 0; i < kFiles; i += 9973) {
        EXPECT_EQ(g.songs[static_cast<std::size_t>(i)].song, i + 1);
        EXPECT_EQ(g.songs[static_cast<std::size_t>(i)].file, i);
        EXPECT_EQ(g.songs[static_cast<std::size_t>(i)].lengthMs, 30000);
    }
}

// The rules the lookup keeps: a name listed twice maps to its last line, "@K" past the last
// file is no file, and a name found as written wins over reading it as "@K".
TEST(GameDatabaseScale, SongFilesResolveAsBefore) {
    const std::string head = "[board 1]\nname = b\nhardware = h\n[game g]\ntitle = G\nboard = 1\n";
    struct Case { std::string body; int file; bool kept; };
    const Case cases[] = {
        {"file = a\nfile = b\nfile = a\nsong = 1, a\n", 2, true},
        {"file = a\nfile = b\nsong = 1, @2\n", 1, true},
        {"file = a\nfile = @1\nfile = c\nsong = 1, @1\n", 1, true},
        {"file = a\nsong = 1, @2\n", -1, false},
        {"file = a\nsong = 1, @0\n", -1, false},
        {"file = a\nsong = 1, b\n", -1, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> errors;
        const GameDatabase db = parseGameDatabase(head + c.body, "g.txt", errors);
        ASSERT_EQ(db.games.size(), c.kept ? 1u : 0u) << c.body;
        if (c.kept) {
            EXPECT_EQ(db.games[0].songs.at(0).file, c.file) << c.body;
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.body;
            EXPECT_NE(errors[0].find("which is no 'file' of the game; entry skipped"), std::string::npos) << errors[0];
        }
    }
}

}  // namespace
