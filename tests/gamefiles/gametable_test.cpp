// The engine's compact game table: every entry comes back as it was written, texts are handed
// out NUL-ended, and joining a generated table gives what joining the entries gives.
#include "gamefiles/gamedb.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvar::engine;

namespace {

using Text = GameTable::Text;

void ExpectSame(const GameEntry& a, const GameEntry& b) {
    EXPECT_EQ(a.romName, b.romName);
    EXPECT_EQ(a.parent, b.parent);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.maker, b.maker);
    EXPECT_EQ(a.board, b.board);
    EXPECT_EQ(a.defaultSong, b.defaultSong);
    EXPECT_EQ(a.playlist, b.playlist);
    EXPECT_EQ(a.files, b.files);
    ASSERT_EQ(a.songs.size(), b.songs.size()) << a.romName;
    for (std::size_t i = 0; i < a.songs.size(); ++i) {
        EXPECT_EQ(a.songs[i].song, b.songs[i].song);
        EXPECT_EQ(a.songs[i].file, b.songs[i].file);
        EXPECT_EQ(a.songs[i].track, b.songs[i].track);
        EXPECT_EQ(a.songs[i].lengthMs, b.songs[i].lengthMs);
    }
}

TEST(GameTable, EveryEntryComesBackAsAdded) {
    GameEntry plain;
    plain.romName = "plain";
    plain.title = "T";
    plain.files = {"a.nsf"};
    GameEntry full;
    full.romName = "full";
    full.parent = "plain";
    static constexpr char kTitle[] = "A title longer than any short string keeps inline, \xE3\x81\x82 and a \0 NUL";
    full.title = std::string(kTitle, sizeof kTitle - 1);  // the NUL inside included
    full.maker = "Maker";
    full.board = 65535;
    full.defaultSong = 300;
    full.playlist = false;
    full.files = {"", "01 x.vgm", std::string(5000, 'f')};
    // Numbers at the edges of what the parser takes: song 0, tracks and songs past 16 bits,
    // no length (-1) and the longest length.
    full.songs = {{0, 0, 0, -1}, {1, 2, 70000, 24 * 3600 * 1000}, {2000000, 1, 127, 128}, {128, 0, 16383, 16384}};
    GameEntry empty;  // no texts, no files, no songs
    empty.romName = "e";

    GameTable table;
    for (const GameEntry* g : {&plain, &full, &empty}) table.add(*g);
    table.shrink();
    ASSERT_EQ(table.size(), 3u);
    ExpectSame(table.entry(0), plain);
    ExpectSame(table.entry(1), full);
    ExpectSame(table.entry(2), empty);

    // Texts as the engine hands them out: a view ending in a NUL.
    const std::string_view title = table.text(1, Text::Title);
    EXPECT_EQ(title, full.title);
    EXPECT_EQ(title.data()[title.size()], '\0');
    EXPECT_EQ(table.text(0, Text::Parent), "");
    EXPECT_EQ(*table.text(0, Text::Parent).data(), '\0');
    EXPECT_EQ(table.text(1, Text::Maker), "Maker");
    EXPECT_EQ(table.highestSong(0), 0);
    EXPECT_EQ(table.highestSong(1), 2000000);
    EXPECT_EQ(table.defaultSong(1), 300);
    EXPECT_EQ(table.board(1), 65535);
    EXPECT_EQ(table.find("full"), 1);
    EXPECT_EQ(table.find("missing"), -1);

    table.keepIf([](std::size_t i) { return i != 0; });
    ASSERT_EQ(table.size(), 2u);
    ExpectSame(table.entry(0), full);
    ExpectSame(table.entry(1), empty);
}

// The parse the engine keeps and the one the import reads agree, problems included, also
// for games skipped after the parse (a board that never comes).
TEST(GameTable, ParsesAsTheDatabaseParses) {
    const std::string text =
        "[game late]\ntitle = Late board\nboard = 9\nfile = a.vgm\nsong = 2, a.vgm, 1, 1:00\n"
        "[game gone]\ntitle = No board\nboard = 4\nfile = b\n"
        "[game late]\ntitle = Twice\nboard = 9\nfile = c\n"
        "[game bad]\ntitle = x\nboard = 9\nsong = 1\n"
        "[board 9]\nname = Nine\nhardware = SN76489\n"
        "[game last]\ntitle = Last\nmaker = M\nparent = late\nboard = 9\ndefault = 3\nplaylist = off\n"
        "file = one\nfile = two\nsong = 1, @2, 4\nsong = 3, one, 1, 0:01.5\n";
    std::vector<std::string> tableErrors, dbErrors;
    const GameTable table = parseGameTable(text, "db.txt", tableErrors);
    const GameDatabase db = parseGameDatabase(text, "db.txt", dbErrors);
    EXPECT_EQ(tableErrors, dbErrors);
    ASSERT_EQ(tableErrors.size(), 3u);
    EXPECT_NE(tableErrors[2].find("db.txt:6: game 'gone' uses board 4"), std::string::npos) << tableErrors[2];
    ASSERT_EQ(table.size(), 2u);
    ASSERT_EQ(db.games.size(), 2u);
    for (std::size_t i = 0; i < table.size(); ++i) ExpectSame(table.entry(i), db.games[i]);
    const GameEntry last = table.entry(1);
    EXPECT_EQ(last.parent, "late");
    EXPECT_FALSE(last.playlist);
    ASSERT_EQ(last.songs.size(), 2u);
    EXPECT_EQ(last.songs[0].file, 1);
    EXPECT_EQ(last.songs[0].track, 3);
    EXPECT_EQ(last.songs[0].lengthMs, -1);
    EXPECT_EQ(last.songs[1].lengthMs, 1500);
    EXPECT_EQ(table.boardEntry(9)->name, "Nine");
    EXPECT_EQ(table.boardEntry(4), nullptr);
}

// Joining tables keeps the engine's numbers as joining entries does: the hand-written games
// first, a generated game whose set name is taken dropped, generated boards renumbered.
TEST(GameTable, MergesAsTheEntriesMerge) {
    const std::string hand = "[board 3]\nname = Hand\nhardware = h\n[game one]\ntitle = Mine\nboard = 3\nfile = m\n";
    std::string generated = "[board 1]\nname = A\nhardware = a\n[board 2]\nname = B\nhardware = b\n";
    for (int i = 0; i < 300; ++i)
        generated += "[game " + std::string(i == 7 ? "one" : "g" + std::to_string(i)) + "]\ntitle = Title " +
                     std::to_string(i) + "\nboard = " + std::to_string(1 + i % 2) + "\nfile = f" + std::to_string(i) +
                     "\nsong = 1, @1, " + std::to_string(1 + i) + ", " + std::to_string(i + 1) + "\n";
    std::vector<std::string> errors;
    GameDatabase entries = parseGameDatabase(hand, "gamedb.txt", errors);
    mergeGeneratedDatabase(entries, parseGameDatabase(generated, "library", errors));
    GameTable table = parseGameTable(hand, "gamedb.txt", errors);
    table.mergeGenerated(parseGameTable(generated, "library", errors));
    table.shrink();
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(table.size(), 300u);
    ASSERT_EQ(entries.games.size(), 300u);
    for (std::size_t i = 0; i < table.size(); ++i) ExpectSame(table.entry(i), entries.games[i]);
    EXPECT_EQ(table.text(0, Text::Title), "Mine");
    EXPECT_EQ(table.find("g8"), 8);
    ASSERT_EQ(table.boards.size(), 3u);
    EXPECT_EQ(table.boardEntry(4)->name, "A");
    EXPECT_EQ(table.boardEntry(5)->name, "B");
    EXPECT_EQ(table.board(1), 4);
    const std::string_view last = table.text(299, Text::Title);
    EXPECT_EQ(last, "Title 299");
    EXPECT_EQ(last.data()[last.size()], '\0');
}

}  // namespace
