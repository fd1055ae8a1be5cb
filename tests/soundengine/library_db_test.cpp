// The generated game database beside the hand-written one, reading both again while a
// song plays (option 6), the highest song (code 9), and `playlist = off`.
#include "engine_fixture.h"
#include "gamefiles/gamedb.h"
#include "set_writer.h"

using namespace enginetest;

namespace {

const char* kHand = R"(
[board 3]
name = Hand three
hardware = H3
[board 7]
name = Hand seven
hardware = H7
[game alpha]
title = Alpha
board = 3
file = a.vgm
[game shared]
title = Hand Shared
board = 7
file = a.vgm
)";

const char* kGenerated = R"([board 2]
name = Gen two
hardware = G2
[board 1]
name = Gen one
hardware = G1
[game shared]
title = Generated Shared
board = 1
playlist = off
file = x.vgm
[game gamma]
title = Gamma
board = 2
playlist = off
file = g.vgm
song = 1, g.vgm, 1, 0:02
[game delta]
title = Delta
board = 1
file = d.vgm
[game broken]
title = Broken
board = 1
file = b.vgm
colour = red
)";

class LibraryDb : public EngineTest {
protected:
    void generated(const std::string& text, const fs::path& folder = {}) {
        writeText(((folder.empty() ? dir_ / "library" : folder) / "gamedb.txt").string(), text);
    }
    std::vector<std::string> setNames() {
        std::vector<std::string> names;
        for (int g = 0; g < m1snd_get_info_int(M1SND_INT_GAME_COUNT, 0); ++g)
            names.push_back(m1snd_get_info_str(M1SND_STR_ROMNAME, g));
        return names;
    }
};

TEST_F(LibraryDb, GeneratedGamesFollowTheHandWrittenOnesOnBoardsOfTheirOwn) {
    database(kHand);
    generated(kGenerated);
    testing::internal::CaptureStderr();
    auto names = setNames();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "shared", "gamma", "delta"}));
    EXPECT_STREQ(m1snd_get_info_str(M1SND_STR_TITLE, 1), "Hand Shared");  // the hand-written entry wins
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_BOARD, 0), 3);
    // Generated boards 1 and 2 become 8 and 9, above the hand-written 7.
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_BOARD, 2), 9);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_BOARD, 3), 8);
    EXPECT_STREQ(m1snd_get_info_str(M1SND_STR_BOARD_NAME, 9), "Gen two");
    EXPECT_STREQ(m1snd_get_info_str(M1SND_STR_HARDWARE, 8), "G1");
    EXPECT_STREQ(m1snd_get_info_str(M1SND_STR_BOARD_NAME, 7), "Hand seven");
    EXPECT_NE(std::string(m1snd_get_info_str(M1SND_STR_ENGINE, 0)).find("4 games"), std::string::npos);
    // Only the broken entry is reported, with the generated file's own line.
    EXPECT_NE(err.find("library/gamedb.txt:26: unknown game key 'colour'"), std::string::npos) << err;
    EXPECT_EQ(err.find("shared"), std::string::npos) << err;

    // A generated game loads and announces its own board's hardware.
    rom("gamma", {{"g.vgm", demogen::makeToneVgm(440, 1)}});
    start();
    load("gamma");
    ASSERT_EQ(rec.codes(), (std::vector<int>{11, 3, 6, 7}));
    EXPECT_EQ(rec.events[1].text, "G2");
}

TEST_F(LibraryDb, TheLibraryFolderComesFromTheEnvironmentAndMayBeMissing) {
    database(kHand);
    testing::internal::CaptureStderr();
    EXPECT_EQ(setNames().size(), 2u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no generated file: nothing to say

    generated(kGenerated, dir_ / "elsewhere");
    generated("[board 1]\nname = x\nhardware = y\n[game ignored]\ntitle = t\nboard = 1\nfile = a.vgm\n");
    setenv("TOLVAR_LIBRARY", (dir_ / "elsewhere").c_str(), 1);
    m1snd_shutdown();
    testing::internal::CaptureStderr();
    EXPECT_EQ(setNames(), (std::vector<std::string>{"alpha", "shared", "gamma", "delta"}));
    testing::internal::GetCapturedStderr();
}

TEST(GeneratedDatabase, TenThousandEntriesMerge) {
    // The import writes one entry per set; the parse and the merge stay linear.
    std::string text = "[board 0]\nname = b\nhardware = h\n";
    for (int i = 0; i < 10000; ++i) {
        std::string n = std::to_string(i);
        text += "[game set" + n + "]\ntitle = Set " + n + "\nboard = 0\nplaylist = off\nfile = " + n +
                ".vgm\nsong = 1, " + n + ".vgm, 1, 1:00\nsong = 2, " + n + ".vgm, 2\n";
    }
    std::vector<std::string> errors;
    auto hand = tolvar::engine::parseGameDatabase("[board 5]\nname=n\nhardware=h\n[game set7]\ntitle=t\nboard=5\nfile=a\n",
                                                  "gamedb.txt", errors);
    auto gen = tolvar::engine::parseGameDatabase(text, "library/gamedb.txt", errors);
    ASSERT_TRUE(errors.empty()) << errors.front();
    tolvar::engine::mergeGeneratedDatabase(hand, std::move(gen));
    ASSERT_EQ(hand.games.size(), 10000u);
    EXPECT_EQ(hand.games[0].title, "t");
    EXPECT_EQ(hand.games[1].romName, "set0");
    EXPECT_EQ(hand.games[1].board, 6);
    EXPECT_FALSE(hand.games[1].playlist);
    EXPECT_EQ(hand.games[9999].songs.size(), 2u);
}

TEST(GeneratedDatabase, PlaylistKey) {
    std::vector<std::string> errors;
    auto db = tolvar::engine::parseGameDatabase(
        "[board 1]\nname=n\nhardware=h\n[game on]\ntitle=t\nboard=1\nfile=a\n[game off]\ntitle=t\nboard=1\n"
        "playlist = off\nfile=a\n[game bad]\ntitle=t\nboard=1\nplaylist = no\nfile=a\n",
        "db", errors);
    ASSERT_EQ(db.games.size(), 2u);
    EXPECT_TRUE(db.games[0].playlist);
    EXPECT_FALSE(db.games[1].playlist);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "db:16: playlist must be 'on' or 'off'; entry skipped");
}

TEST_F(LibraryDb, ReloadWhilePlayingKeepsTheSongAndFollowsTheSet) {
    const std::string boardAndTone =
        "[board 1]\nname = b\nhardware = SN76489\n"
        "[game tone]\ntitle = Tone\nboard = 1\nfile = a.vgm\nfile = b.vgm\nsong = 1, a.vgm\nsong = 2, b.vgm\n";
    database(boardAndTone);
    rom("tone", {{"a.vgm", demogen::makeToneVgm(440, 10)}, {"b.vgm", demogen::makeToneVgm(880, 10)}});
    start();
    m1snd_setoption(M1SND_OPT_START_SONG, 1);
    load("tone");
    render(1);
    const char* oldTitle = m1snd_get_info_str(M1SND_STR_TITLE, 0);
    EXPECT_STREQ(oldTitle, "Tone");

    // A game comes before it and the import adds one: the set moves to number 1.
    database("[game first]\ntitle = First\nboard = 1\nfile = z.vgm\n" + boardAndTone);
    generated("[board 1]\nname = g\nhardware = h\n[game gen]\ntitle = Gen\nboard = 1\nfile = g.vgm\n");
    EXPECT_EQ(m1snd_setoption(M1SND_OPT_RELOAD_DB, 0), 0);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_GAME_COUNT, 0), 3);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_GAME, 0), 1);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_SONG, 0), 1);
    EXPECT_NE(std::string(m1snd_get_info_str(M1SND_STR_ENGINE, 0)).find("3 games"), std::string::npos);
    std::size_t before = rec.samples.size();
    render(2);
    EXPECT_NEAR(frequencyOf(rec.samples, before / 2, 22050), 440, 4.4);  // the same song plays on
    EXPECT_EQ(rec.countOf(7), 1);
    EXPECT_EQ(rec.countOf(8), 0);

    // The set leaves the database: no number, but the game plays on and changes songs.
    database("[board 1]\nname = b\nhardware = h\n[game other]\ntitle = Other\nboard = 1\nfile = o.vgm\n");
    m1snd_setoption(M1SND_OPT_RELOAD_DB, 12345);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_GAME, 0), -1);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_SONG, 0), 1);
    EXPECT_EQ(m1snd_run(M1SND_RUN_SONG, 2), 0);
    rec.samples.clear();
    render(1);
    EXPECT_NEAR(frequencyOf(rec.samples, 4410, 22050), 880, 8.8);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_SONG, 0), 2);

    // It comes back under a new number.
    database("[board 1]\nname = b\nhardware = h\n[game other]\ntitle = Other\nboard = 1\nfile = o.vgm\n" +
             boardAndTone.substr(boardAndTone.find("[game")));
    m1snd_setoption(M1SND_OPT_RELOAD_DB, 0);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_GAME, 0), 1);
}

TEST_F(LibraryDb, HighestSongComesFromTheListOrTheLoadedFile) {
    database(R"(
[board 1]
name = b
hardware = h
[game listed]
title = t
board = 1
file = demo.nsf
song = 1, demo.nsf, 2
song = 5, demo.nsf, 1
song = 3, demo.nsf, 3
[game nsf]
title = t
board = 1
file = demo.nsf
)");
    rom("listed", {{"demo.nsf", demogen::makeDemoNsf()}});
    rom("nsf", {{"demo.nsf", demogen::makeDemoNsf()}});
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_MAX_SONG, 0), 5);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_MAX_SONG, 1), 0);  // unknown until it is loaded
    start();
    load("nsf");
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_MAX_SONG, 1), 6);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_MAX_SONG, 0), 5);
    load("listed");
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_MAX_SONG, 1), 0);
    for (int index : {-1, 2, INT32_MAX}) EXPECT_EQ(m1snd_get_info_int(M1SND_INT_MAX_SONG, index), 0) << index;
}

// Song N of a `playlist = off` game plays the file's own track N, whatever playlists the
// file has inside it or beside it.
TEST_F(LibraryDb, PlaylistOffPlaysTheFilesOwnTracks) {
    database(R"(
[board 1]
name = b
hardware = h
[game plain]
title = t
board = 1
file = demo.nsf
[game nsfeplain]
title = t
board = 1
file = demo.nsfe
[game nsfe]
title = t
board = 1
file = demo.nsfe
[game nsfeoff]
title = t
board = 1
playlist = off
file = demo.nsfe
song = 1, demo.nsfe, 1
song = 3, demo.nsfe, 3
[game m3u]
title = t
board = 1
file = demo.nsf
[game m3uoff]
title = t
board = 1
playlist = off
file = demo.nsf
)");
    auto nsf = demogen::makeDemoNsf();
    auto nsfe = makeNsfe(nsf, {2, 0});  // the file's own playlist: track 3, then track 1
    std::string m3u = "demo.nsf::NSF,3,Third,0:40,,\n";
    rom("plain", {{"demo.nsf", nsf}});
    rom("nsfeplain", {{"demo.nsfe", makeNsfe(nsf, {})}});
    rom("nsfe", {{"demo.nsfe", nsfe}});
    rom("nsfeoff", {{"demo.nsfe", nsfe}});
    rom("m3u", {{"demo.nsf", nsf}, {"demo.m3u", Bytes(m3u.begin(), m3u.end())}});
    rom("m3uoff", {{"demo.nsf", nsf}, {"demo.m3u", Bytes(m3u.begin(), m3u.end())}});
    start();
    auto firstSecond = [&](const std::string& set, int song) {
        m1snd_setoption(M1SND_OPT_START_SONG, song);
        load(set);
        EXPECT_EQ(rec.codes().back(), 7) << set;
        rec.samples.clear();
        render(1);
        return std::vector<std::int16_t>(rec.samples.begin(), rec.samples.begin() + 2 * 44100);
    };
    auto track1 = firstSecond("plain", 1), track3 = firstSecond("plain", 3);
    ASSERT_NE(track1, track3);
    EXPECT_GT(rmsOf(track1), 300);

    // An NSFe plays at its own default speed, so it is compared with itself.
    auto nsfeTrack1 = firstSecond("nsfeplain", 1), nsfeTrack3 = firstSecond("nsfeplain", 3);
    ASSERT_NE(nsfeTrack1, nsfeTrack3);
    EXPECT_EQ(firstSecond("nsfe", 1), nsfeTrack3);  // playlists on: the plst decides
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_MAX_SONG, gameNumber("nsfe")), 2);
    EXPECT_EQ(firstSecond("m3u", 1), track3);
    EXPECT_EQ(firstSecond("nsfeoff", 1), nsfeTrack1);
    EXPECT_EQ(firstSecond("nsfeoff", 3), nsfeTrack3);
    EXPECT_EQ(firstSecond("m3uoff", 1), track1);
    EXPECT_EQ(firstSecond("m3uoff", 3), track3);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_MAX_SONG, gameNumber("m3uoff")), 6);
}

}  // namespace
