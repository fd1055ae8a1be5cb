// The shipped demo library: every song of every shipped game loads and makes sound, the
// clone plays its parent's file, and the game without an archive fails to load. The shipped
// database alone: the program's first run imports the demo music folders into the program
// folder's library, so the test gives the engine an empty library of its own.
#include "engine_fixture.h"
#include "gamefiles/gamedb.h"

#include <algorithm>
#include <sstream>

using namespace enginetest;

namespace {

class DemoLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        recorder = &rec;
        m1snd_shutdown();
        setenv("TOLVAR_GAMEDB", (program_ + "/gamedb.txt").c_str(), 1);
        std::string pattern = (fs::temp_directory_path() / "tolvar-demo-library-XXXXXX").string();
        library_ = mkdtemp(pattern.data());
        setenv("TOLVAR_LIBRARY", library_.c_str(), 1);
        rec.romDirs = {program_ + "/roms"};
    }
    void TearDown() override {
        m1snd_shutdown();
        unsetenv("TOLVAR_GAMEDB");
        unsetenv("TOLVAR_LIBRARY");
        fs::remove_all(library_);
        recorder = nullptr;
    }
    std::string program_ = TOLVAR_PROGRAM_DIR;
    fs::path library_;
    Recorder rec;
};

// What the engine hands out of its compact table is every text and number the database's
// entries hold, for every shipped game.
TEST_F(DemoLibrary, TheEngineAnswersEveryGameAsItsEntryReads) {
    setenv("TOLVAR_LIBRARY", (program_ + "/no-library-here").c_str(), 1);
    std::ifstream in(program_ + "/gamedb.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> errors;
    const auto db = tolvar::engine::parseGameDatabase(text.str(), "gamedb.txt", errors);
    m1snd_setoption(M1SND_OPT_OUTPUT, 2);
    m1snd_init(nullptr, recordingCallback);
    ASSERT_EQ(m1snd_get_info_int(M1SND_INT_GAME_COUNT, 0), static_cast<int>(db.games.size()));
    for (int g = 0; g < static_cast<int>(db.games.size()); ++g) {
        const auto& game = db.games[static_cast<std::size_t>(g)];
        EXPECT_EQ(m1snd_get_info_str(M1SND_STR_ROMNAME, g), game.romName);
        EXPECT_EQ(m1snd_get_info_str(M1SND_STR_PARENT, g), game.parent);
        EXPECT_EQ(m1snd_get_info_str(M1SND_STR_TITLE, g), game.title);
        EXPECT_EQ(m1snd_get_info_str(M1SND_STR_MAKER, g), game.maker);
        EXPECT_EQ(m1snd_get_info_int(M1SND_INT_BOARD, g), game.board);
        EXPECT_EQ(m1snd_get_info_int(M1SND_INT_DEFAULT_SONG, g), game.defaultSong);
        int highest = 0;
        for (const auto& m : game.songs) highest = std::max(highest, m.song);
        EXPECT_EQ(m1snd_get_info_int(M1SND_INT_MAX_SONG, g), highest) << game.romName;
        const auto& board = db.boards.at(game.board);
        EXPECT_EQ(m1snd_get_info_str(M1SND_STR_BOARD_NAME, game.board), board.name);
        EXPECT_EQ(m1snd_get_info_str(M1SND_STR_HARDWARE, game.board), board.hardware);
    }
    unsetenv("TOLVAR_LIBRARY");
}

TEST_F(DemoLibrary, EverySongOfEveryShippedGameSounds) {
    std::ifstream in(program_ + "/gamedb.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> errors;
    auto db = tolvar::engine::parseGameDatabase(text.str(), "gamedb.txt", errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_GE(db.games.size(), 5u);

    m1snd_setoption(M1SND_OPT_OUTPUT, 2);
    m1snd_setoption(M1SND_OPT_NORMALIZE, 0);
    m1snd_setoption(M1SND_OPT_TIME_LIMIT, 0);
    m1snd_init(nullptr, recordingCallback);
    ASSERT_EQ(m1snd_get_info_int(M1SND_INT_GAME_COUNT, 0), static_cast<int>(db.games.size()));
    int shipped = 0, missing = 0;
    for (int g = 0; g < static_cast<int>(db.games.size()); ++g) {
        auto& game = db.games[g];
        bool hasArchive = fs::exists(program_ + "/roms/" + game.romName + ".zip");
        rec.events.clear();
        m1snd_run(M1SND_RUN_LOAD, g);
        if (!hasArchive && (game.parent.empty() || !fs::exists(program_ + "/roms/" + game.parent + ".zip"))) {
            ++missing;
            EXPECT_EQ(rec.codesWithout10().back(), 13) << game.romName;
            continue;
        }
        ++shipped;
        ASSERT_EQ(rec.codes().back(), 7) << game.romName;
        std::vector<int> songs;
        for (auto& m : game.songs) songs.push_back(m.song);
        if (songs.empty())
            for (int n = 1; n <= 64; ++n) songs.push_back(n);  // default mapping: until a song is missing
        for (int song : songs) {
            rec.events.clear();
            rec.samples.clear();
            m1snd_run(M1SND_RUN_SONG, song);
            m1snd_run(M1SND_RUN_PUMP, 0);
            if (game.songs.empty() && rec.countOf(8) == 1 && rmsOf(rec.samples) == 0) break;  // past the last
            for (int i = 0; i < 40 && rec.samples.size() < 2 * 44100 * 3; ++i) m1snd_run(M1SND_RUN_PUMP, 0);
            EXPECT_GT(rmsOf(rec.samples), 200) << game.romName << " song " << song;
        }
    }
    EXPECT_GE(shipped, 4);
    EXPECT_GE(missing, 1);
}

}  // namespace
