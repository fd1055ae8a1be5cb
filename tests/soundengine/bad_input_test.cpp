// Damaged archives and music files fail the load cleanly (event 4, then 13) and leave
// nothing behind; a database with broken entries keeps its good ones.
#include "engine_fixture.h"
#include "gamedb.h"

using namespace enginetest;

namespace {

demogen::Bytes truncated(demogen::Bytes b, std::size_t keep) {
    b.resize(std::min(keep, b.size()));
    return b;
}

TEST_F(EngineTest, DamagedRomSetsFailTheLoadCleanly) {
    database(R"(
[board 1]
name = b
hardware = h
[game notzip]
title = t
board = 1
file = a.vgm
[game emptyzip]
title = t
board = 1
file = a.vgm
[game truncvgm]
title = t
board = 1
file = a.vgm
[game truncnsf]
title = t
board = 1
file = a.nsf
[game badcrc]
title = t
board = 1
file = a.vgm
[game huge]
title = t
board = 1
file = a.vgm
[game tiny]
title = t
board = 1
file = a.vgm
[game unknownformat]
title = t
board = 1
file = a.txt
[game badclock]
title = t
board = 1
file = a.vgm
[game good]
title = t
board = 1
file = a.vgm
)");
    auto vgm = demogen::makeToneVgm(440, 1);
    rawRom("notzip", {'P', 'K', 3, 4, 'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
    rom("emptyzip", {});
    rom("truncvgm", {{"a.vgm", truncated(vgm, 0x30)}});
    rom("truncnsf", {{"a.nsf", truncated(demogen::makeDemoNsf(), 0x70)}});
    {
        // Flip a byte of the stored data: the CRC check must catch it.
        auto zip = demogen::makeZip({{"a.vgm", vgm}});
        zip[zip.size() / 2] ^= 0x55;
        rawRom("badcrc", zip);
    }
    rom("huge", {{"a.vgm", demogen::Bytes(65u * 1024 * 1024, 0)}});
    rom("tiny", {{"a.vgm", {'V', 'g'}}});
    rom("unknownformat", {{"a.txt", demogen::Bytes(1000, 'x')}});
    {
        // A PSG clock of 54 Hz overflows libgme's buffers; it must be refused before.
        auto bad = vgm;
        bad[0x0C] = 54;
        bad[0x0D] = bad[0x0E] = bad[0x0F] = 0;
        rom("badclock", {{"a.vgm", bad}});
    }
    rom("good", {{"a.vgm", vgm}});
    start();
    for (const char* set : {"notzip", "emptyzip", "truncvgm", "truncnsf", "badcrc", "huge", "tiny", "unknownformat", "badclock"}) {
        load("good");
        rec.events.clear();
        load(set);
        EXPECT_EQ(rec.codes(), (std::vector<int>{11, 4, 13})) << set;
        EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_GAME, 0), -1) << set;
        rec.events.clear();
        m1snd_run(M1SND_RUN_PUMP, 0);
        EXPECT_TRUE(rec.events.empty()) << set;
    }
}

TEST_F(EngineTest, BrokenDatabaseEntriesAreSkipped) {
    database(R"(
[board 1]
name = Good board
hardware = chip
[board 1]
name = duplicate number
hardware = x
[board x]
name = bad number
hardware = x
[game first]
title = First
board = 1
file = a.vgm
[game ../escape]
title = path in the name
board = 1
file = a.vgm
[game nofile]
title = no music file
board = 1
[game badkey]
title = t
board = 1
file = a.vgm
colour = red
[game badsong]
title = t
board = 1
file = a.vgm
song = 1, b.vgm
[game noboard]
title = t
board = 42
file = a.vgm
[game first]
title = duplicate set name
board = 1
file = a.vgm
[widget 3]
title = unknown entry
[game last]
title = Last
board = 0x1
file = a.vgm
song = $2, a.vgm, 1, 0:30
)");
    testing::internal::CaptureStderr();
    int count = m1snd_get_info_int(M1SND_INT_GAME_COUNT, 0);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(m1snd_get_info_str(M1SND_STR_ROMNAME, 0), "first");
    EXPECT_STREQ(m1snd_get_info_str(M1SND_STR_ROMNAME, 1), "last");
    EXPECT_STREQ(m1snd_get_info_str(M1SND_STR_BOARD_NAME, 1), "Good board");
    // One line per problem, each with the file and the line.
    for (const char* where : {"gamedb.txt:5:", "gamedb.txt:8:", "gamedb.txt:15:", "gamedb.txt:19:", "gamedb.txt:26:",
                              "gamedb.txt:31:", "gamedb.txt:32:", "gamedb.txt:36:", "gamedb.txt:40:"})
        EXPECT_NE(err.find(where), std::string::npos) << where << "\n" << err;
}

TEST(GameDatabase, SongMappingAndLengths) {
    std::vector<std::string> errors;
    auto db = tolvar::engine::parseGameDatabase(
        "[board 2]\r\nname = n\r\nhardware = h\r\n[game g]\r\ntitle = T\r\nboard = 2\r\ndefault=3\r\n"
        "file = x.vgm\r\nfile = y.nsf\r\nsong = 3, y.nsf, 4, 1:02.5\r\nsong = 0x10, x.vgm\r\n",
        "db", errors);
    ASSERT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(db.games.size(), 1u);
    auto& g = db.games[0];
    EXPECT_EQ(g.defaultSong, 3);
    ASSERT_EQ(g.songs.size(), 2u);
    EXPECT_EQ(g.songs[0].song, 3);
    EXPECT_EQ(g.songs[0].file, 1);
    EXPECT_EQ(g.songs[0].track, 3);
    EXPECT_EQ(g.songs[0].lengthMs, 62500);
    EXPECT_EQ(g.songs[1].song, 16);
    EXPECT_EQ(g.songs[1].track, 0);
    EXPECT_EQ(g.songs[1].lengthMs, -1);

    struct { const char* text; int ms; } lengths[] = {
        {"75", 75000}, {"75.5", 75500}, {"1:05", 65000}, {"1:05.25", 65250}, {"0:00.123", 123},
        {"1:60", -1}, {"abc", -1}, {"1:", -1}, {"", -1}, {"1.2.3", -1}, {"-5", -1}};
    for (auto c : lengths) EXPECT_EQ(tolvar::engine::parseLengthMs(c.text), c.ms) << c.text;

    std::string longName(65, 'a');
    struct { const char* name; bool ok; } names[] = {
        {"abc", true}, {"a_b-c.1", true}, {"", false}, {".hidden", false}, {"a/b", false},
        {"..", false}, {"a b", false}, {"a\\b", false}, {longName.c_str(), false}};
    for (auto c : names) EXPECT_EQ(tolvar::engine::isValidRomName(c.name), c.ok) << c.name;
}

}  // namespace
