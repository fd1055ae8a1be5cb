#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <tuple>
#include <unistd.h>

#include "oddfiles.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {

// A temporary program folder, removed with its contents afterwards.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tolvar-cat-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // The folder as AppDir: with a trailing "/".
    std::string app() const { return root_.string() + "/"; }
    std::string path(const std::string& rel) const { return (root_ / rel).string(); }
    void file(const std::string& rel, const std::string& content = "") const {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary) << content;
    }
    void folder(const std::string& rel) const { fs::create_directories(root_ / rel); }

private:
    fs::path root_;
};

GameEntry game(std::string rom, std::string parent = "", std::string title = "Title") {
    GameEntry r;
    r.RomName = std::move(rom);
    r.ParentName = std::move(parent);
    r.Description = std::move(title);
    return r;
}

// An engine answering from a table, recording every call in order.
struct FakeEngine : EngineInfo {
    struct Game { std::string rom, title, parent, maker; int board; };
    std::vector<Game> games;
    std::map<int, std::pair<std::string, std::string>> boards;  // name, hardware
    std::vector<std::string> calls;

    std::int32_t gameCount() override {
        calls.push_back("count");
        return static_cast<std::int32_t>(games.size());
    }
    std::int32_t board(std::int32_t game) override {
        calls.push_back("board " + std::to_string(game));
        return games.at(game).board;
    }
    std::string gameText(GameText what, std::int32_t game) override {
        const Game& g = games.at(game);
        switch (what) {
        case GameText::RomName: calls.push_back("rom " + std::to_string(game)); return g.rom;
        case GameText::Parent: calls.push_back("parent " + std::to_string(game)); return g.parent;
        case GameText::Title: calls.push_back("title " + std::to_string(game)); return g.title;
        case GameText::Maker: calls.push_back("maker " + std::to_string(game)); return g.maker;
        }
        return "?";
    }
    std::string boardText(BoardText what, std::int32_t board) override {
        const bool name = what == BoardText::Name;
        calls.push_back((name ? "board name " : "hardware ") + std::to_string(board));
        return name ? boards.at(board).first : boards.at(board).second;
    }
};

// Restores the working directory however the test ends.
struct CwdGuard {
    fs::path saved = fs::current_path();
    ~CwdGuard() { fs::current_path(saved); }
};

}  // namespace

TEST(BuildCatalogue, CallsTheEngineInItsOrderAndFillsEveryField) {
    TempDir dir;  // no tm1.lst: titles stay the engine's
    FakeEngine engine;
    engine.games = {{"sf2", "Street Fighter", "", "Capcom", 7}, {"sf2j", "SF2 Japan", "sf2", "Capcom J", 3}};
    engine.boards = {{7, {"CPS1", "YM2151"}}, {3, {"CPS1b", "OKIM6295"}}};

    Catalogue c = BuildCatalogue(engine, false, dir.app());

    const std::vector<std::string> expected = {
        "count",
        "board 0", "rom 0", "parent 0", "title 0", "maker 0", "board name 7", "hardware 7",
        "board 1", "rom 1", "parent 1", "title 1", "maker 1", "board name 3", "hardware 3"};
    EXPECT_EQ(engine.calls, expected);
    ASSERT_EQ(c.GameCount(), 2);
    const GameEntry& g = c.Games[1];
    EXPECT_EQ(std::tie(g.RomName, g.ParentName, g.Description, g.Maker, g.System, g.Hardware),
              std::make_tuple("sf2j", "sf2", "SF2 Japan", "Capcom J", "CPS1b", "OKIM6295"));
    EXPECT_EQ(g.Year, "");
    EXPECT_EQ(g.ListMark, "");
    EXPECT_EQ(g.Available, 0);
    EXPECT_EQ(c.AvailableCount, 0);
}

TEST(BuildCatalogue, EndsByApplyingTm1LstFromAppDir) {
    TempDir dir;
    dir.file("tm1.lst", "sf2\t\x83X\x83g\t1991\n");
    FakeEngine engine;
    engine.games = {{"sf2", "Street Fighter", "", "Capcom", 0}};
    engine.boards = {{0, {"CPS1", "YM2151"}}};

    Catalogue jp = BuildCatalogue(engine, false, dir.app());
    EXPECT_EQ(jp.Games[0].Description, "\x83X\x83g");
    EXPECT_EQ(jp.Games[0].Year, "1991");
    Catalogue en = BuildCatalogue(engine, true, dir.app());
    EXPECT_EQ(en.Games[0].Description, "Street Fighter");
    EXPECT_EQ(en.Games[0].Year, "1991");
}

TEST(BuildCatalogue, NoGamesGivesAnEmptyCatalogueAndTheScanCountsNothing) {
    TempDir dir;
    dir.file("roms/.zip");
    FakeEngine engine;
    Catalogue c = BuildCatalogue(engine, false, dir.app());
    EXPECT_EQ(engine.calls, std::vector<std::string>{"count"});
    EXPECT_EQ(c.GameCount(), 0);
    c.AvailableCount = 5;
    ScanAvailability(c, dir.app(), "lists/en/", {dir.path("roms")});
    EXPECT_EQ(c.AvailableCount, 0);
}

struct JlstCase {
    const char* name;
    std::string text;
    bool english;
    std::string description, year;  // of the game "pac" (engine title "Pac")
};

TEST(LoadGameInfoList, TakesLinesApartByTabs) {
    const std::vector<JlstCase> cases = {
        {"full line, Japanese", "pac\t\x83p\x83\x62\x83N\t1980\n", false, "\x83p\x83\x62\x83N", "1980"},
        {"full line, English keeps title", "pac\tJ\t1980\n", true, "Pac", "1980"},
        {"empty title field keeps engine title", "pac\t\t1981\n", false, "Pac", "1981"},
        {"blanks around year, English", "pac\tJ\t  1982 \t\n", true, "Pac", "1982"},
        {"blanks around title are trimmed", "pac\t J \x01\t 1983", false, "J", "1983"},
        {"third TAB stays in the year", "pac\tJ\t1984\tx", false, "J", "1984\tx"},
        {"one TAB: year only, title kept", "pac\t 1985 \r\n", false, "Pac", "1985"},
        {"empty year field clears the year", "pac\tJ\t\n", false, "J", ""},
        {"upper-case key does not match", "PAC\tJ\t1986\n", false, "Pac", ""},
        {"key is not trimmed", " pac\tJ\t1987\n", false, "Pac", ""},
        {"later line wins", "pac\tA\t1988\npac\tB\t1989\n", false, "B", "1989"},
        {"later line with empty title keeps earlier title", "pac\tA\t1988\r\npac\t\t1989\r\n", false, "A", "1989"},
        {"CR LF endings", "x\ty\t1\r\npac\tJ\t1990\r\n", false, "J", "1990"},
        {"line without TAB matches no named game", "pac\n", false, "Pac", ""},
        {"high bytes are not trimmed", "pac\t\x81\x40\t1991", false, "\x81\x40", "1991"},
    };
    for (const JlstCase& c : cases) {
        std::vector<GameEntry> games = {game("pac", "", "Pac")};
        Load_jlst_text(games, c.text, c.english);
        EXPECT_EQ(games[0].Description, c.description) << c.name;
        EXPECT_EQ(games[0].Year, c.year) << c.name;
    }
}

TEST(LoadGameInfoList, TheOtherLanguagesTitleIsKeptForTheSearch) {
    struct Case {
        const char* text;
        bool english;
        const char* description;
        const char* other;
    };
    const Case cases[] = {
        {"pac\tJ\t1980\n", true, "Pac", "J"},                 // English: tm1.lst's title aside
        {"pac\tJ\t1980\n", false, "J", "Pac"},                // Japanese: the engine's title aside
        {"pac\tA\t1980\npac\tB\t1981\n", false, "B", "Pac"},  // of two lists the engine's stays
        {"pac\tA\t1980\npac\tB\t1981\n", true, "Pac", "B"},
        {"pac\t\t1980\n", true, "Pac", ""},
    };
    for (const Case& c : cases) {
        std::vector<GameEntry> games = {game("pac", "", "Pac")};
        Load_jlst_text(games, c.text, c.english);
        EXPECT_EQ(games[0].Description, c.description) << c.text << c.english;
        EXPECT_EQ(games[0].OtherTitle, c.other) << c.text << c.english;
    }
}

TEST(LoadGameInfoList, AppliesALineToTheFirstMatchingEntryOnly) {
    std::vector<GameEntry> games = {game("a"), game("dup"), game("dup"), game("")};
    Load_jlst_text(games, "dup\tD\t2000\nno tab here\nunknown\tU\t1999\n", false);
    EXPECT_EQ(games[1].Year, "2000");
    EXPECT_EQ(games[2].Year, "");
    EXPECT_EQ(games[0].Year, "");
    // The line without TAB has an empty key; its whole text, trimmed, is the year.
    EXPECT_EQ(games[3].Year, "no tab here");
    EXPECT_EQ(games[3].Description, "Title");
}

TEST(LoadGameInfoList, MissingOrUnreadableFileChangesNothing) {
    TempDir dir;
    dir.folder("tm1.lst");  // exists, but cannot be read as a file
    std::vector<GameEntry> games = {game("pac", "", "Pac")};
    EXPECT_FALSE(LoadGameInfoList(games, dir.app() + "tm1.lst", false).ok());
    EXPECT_TRUE(LoadGameInfoList(games, dir.app() + "missing.lst", false).ok());
    EXPECT_EQ(games[0].Description, "Pac");
    EXPECT_EQ(games[0].Year, "");

    dir.file("real.lst", std::string("pac\tP\xE4\0c\t1980", 14));
    EXPECT_TRUE(LoadGameInfoList(games, dir.app() + "real.lst", false).ok());
    EXPECT_EQ(games[0].Description, std::string("P\xE4\0c", 4));  // bytes as they are
    EXPECT_EQ(games[0].Year, "1980");
}

TEST(LoadGameInfoList, WhatIsNoSmallRegularFileChangesNothingAndGivesItsReason) {
    TempDir dir;
    const fs::path at = dir.path("tm1.lst");
    for (const auto& odd : test_support::kOddFiles) {
        odd.make(at, 64u * 1024 * 1024);
        std::vector<GameEntry> games = {game("pac", "", "Pac")};
        Result error;
        const auto took = test_support::TimedRead(at, [&] { error = LoadGameInfoList(games, at.string(), false); });
        EXPECT_LT(took.count(), 1000) << odd.what;
        EXPECT_EQ(games[0].Description, "Pac") << odd.what;
        ASSERT_FALSE(error.ok()) << odd.what;
        EXPECT_EQ(error.message().rfind("Cannot read the game information list \"" + at.string() + "\": " + odd.reason, 0), 0u)
            << odd.what << ": " << error.message();
        fs::remove_all(at);
    }
    // A missing list is no error.
    std::vector<GameEntry> games = {game("pac")};
    EXPECT_TRUE(LoadGameInfoList(games, at.string(), false).ok());
}

using ScanFn = void (*)(Catalogue&, const std::string&, const std::string&, const std::vector<std::string>&,
                        const GeneratedLibrary&);

class Scan : public ::testing::TestWithParam<ScanFn> {
protected:
    void scan(Catalogue& c, const std::string& app, const std::vector<std::string>& roms,
              const GeneratedLibrary& library = {}) {
        GetParam()(c, app, "lists/en/", roms, library);
    }
};

TEST_P(Scan, ImportedSetsAreFoundWhereTheImportFoundThemAndHandWrittenListsCount) {
    TempDir dir;
    dir.file("music/Pack (Japan).7z");
    dir.folder("music/Unpacked");
    dir.file("roms/zipped.zip");
    dir.file("library/lists/en/pack.lst");
    dir.file("lists/en/unpacked.lst");
    GeneratedLibrary library{dir.app() + "library/",
                             {{"pack", dir.path("music/Pack (Japan).7z")},
                              {"unpacked", dir.path("music/Unpacked")},
                              {"gone", dir.path("music/Gone.nsf")},
                              {"zipped", dir.path("music/elsewhere.zip")}}};
    Catalogue c;
    c.Games = {game("pack"), game("unpacked"), game("gone"), game("zipped")};
    scan(c, dir.app(), {dir.path("roms")}, library);
    std::vector<int> available;
    std::vector<std::string> marks;
    for (const GameEntry& g : c.Games) {
        available.push_back(g.Available);
        marks.push_back(g.ListMark);
    }
    EXPECT_EQ(available, (std::vector<int>{1, 1, 0, 1}));  // "zipped": the ROM folder's zip as ever
    EXPECT_EQ(marks, (std::vector<std::string>{"Yes", "Yes", "", ""}));
    EXPECT_EQ(c.AvailableCount, 3);
    EXPECT_EQ(TrackListPath(dir.app(), "lists/en/", library.Dir, "pack"), dir.app() + "library/lists/en/pack.lst");
    dir.file("lists/en/pack.lst");  // a hand-written list wins
    EXPECT_EQ(TrackListPath(dir.app(), "lists/en/", library.Dir, "pack"), dir.app() + "lists/en/pack.lst");
}

TEST_P(Scan, FindsArchivesParentFirstAndCountsEachGameOnce) {
    TempDir dir;
    dir.file("roms1/both.zip");
    dir.file("roms2/both.zip");
    dir.file("roms1/bothparent.zip");
    dir.file("roms2/bothparent.zip");
    dir.file("roms2/onlyparent.zip");
    dir.folder("roms1/folder.zip");  // a folder never counts
    Catalogue c;
    c.Games = {game("both", "bothparent"), game("child", "onlyparent"), game("folder"),
               game("missing"), game("both")};
    c.Games[3].Available = 1;  // stale marks are reset
    c.Games[3].ListMark = "Yes";
    scan(c, dir.app(), {dir.path("roms1"), dir.path("roms2"), dir.path("nonexistent")});

    std::vector<int> available;
    for (const GameEntry& g : c.Games) available.push_back(g.Available);
    EXPECT_EQ(available, (std::vector<int>{1, 1, 0, 0, 1}));
    EXPECT_EQ(c.AvailableCount, 3);
    EXPECT_EQ(c.Games[3].ListMark, "");
}

TEST_P(Scan, AFileNamedDotZipMakesEveryParentlessGameAvailable) {
    TempDir dir;
    dir.file("roms/.zip");
    Catalogue c;
    c.Games = {game("a"), game("b"), game("clone", "a")};
    scan(c, dir.app(), {dir.path("roms")});
    EXPECT_EQ(c.Games[0].Available, 1);
    EXPECT_EQ(c.Games[1].Available, 1);
    EXPECT_EQ(c.Games[2].Available, 0);
    EXPECT_EQ(c.AvailableCount, 2);
}

TEST_P(Scan, ListMarkOnlyFromTheInterfaceLanguagesFolder) {
    TempDir dir;
    dir.file("lists/en/mine.lst");
    dir.file("lists/jp/other.lst");
    dir.folder("lists/en/dirlike.lst");
    dir.file("lists/en/Case.lst");
    Catalogue c;
    c.Games = {game("mine"), game("other"), game("dirlike"), game("case")};
    scan(c, dir.app(), {});
    EXPECT_EQ(c.Games[0].ListMark, "Yes");
    EXPECT_EQ(c.Games[1].ListMark, "");
    EXPECT_EQ(c.Games[2].ListMark, "");
    EXPECT_EQ(c.Games[3].ListMark, "");
    EXPECT_EQ(c.AvailableCount, 0);
}

TEST_P(Scan, RelativeRomFolderIsFoundFromTheCurrentDirectory) {
    TempDir dir;
    dir.file("roms/game.zip");
    dir.file("lists/en/game.lst");
    CwdGuard guard;
    fs::current_path(dir.app());  // what the program does at start-up
    Catalogue c;
    c.Games = {game("game"), game("nope")};
    GetParam()(c, dir.app(), "lists/en/", {"roms"}, {});
    EXPECT_EQ(c.Games[0].Available, 1);
    EXPECT_EQ(c.Games[0].ListMark, "Yes");
    EXPECT_EQ(c.AvailableCount, 1);
    // From elsewhere, the same relative folder is another folder.
    fs::current_path(fs::temp_directory_path());
    GetParam()(c, dir.app(), "lists/en/", {"roms"}, {});
    EXPECT_EQ(c.Games[0].Available, 0);
    EXPECT_EQ(c.Games[0].ListMark, "Yes");
}

INSTANTIATE_TEST_SUITE_P(Catalogue, Scan,
                         ::testing::Values(&ScanAvailability, &ScanAvailabilityPerFile),
                         [](const auto& info) { return info.index == 0 ? "ByFolderSet" : "PerFile"; });

TEST(ScanAvailability, AgreesWithPerFileTestsOnAGeneratedTree) {
    TempDir dir;
    std::mt19937 rng(20261214);
    const std::vector<std::string> romDirs = {"r0", "r1", "r2", "r1"};  // r1 named twice
    for (const char* d : {"r0", "r1", "r2"}) dir.folder(d);
    // Names are drawn at random and may repeat; whatever was made first at a name stays.
    auto make = [&](int kind, const std::string& rel) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(dir.path(rel), ec))) return;
        switch (kind) {
        case 0: dir.file(rel); break;
        case 1: dir.folder(rel); break;
        case 2: fs::create_symlink(dir.path("target"), dir.path(rel)); break;
        case 3: fs::create_symlink(dir.path("dangling"), dir.path(rel)); break;
        }
    };
    Catalogue c;
    for (int i = 0; i < 400; ++i) {
        const std::string name = (i % 7 == 0 ? "G" : "g") + std::to_string(i);
        const int parentKind = static_cast<int>(rng() % 4);
        std::string parent = parentKind == 0 ? "" : parentKind == 1 ? "g" + std::to_string(rng() % 400) : "p" + std::to_string(i);
        c.Games.push_back(game(name, parent));
        for (const char* d : {"r0", "r1", "r2"}) {
            const std::string at = std::string(d) + "/";
            switch (rng() % 8) {
            case 0: make(0, at + name + ".zip"); break;
            case 1: make(0, at + parent + ".zip"); break;
            case 2: make(1, at + name + ".zip"); break;
            case 3: make(2, at + name + ".zip"); break;
            case 4: make(3, at + name + ".zip"); break;
            default: break;
            }
        }
        if (rng() % 3 == 0) dir.file("lists/en/" + name + ".lst");
        if (rng() % 5 == 0) dir.file("lists/jp/" + name + ".lst");
    }
    dir.file("target");  // symbolic links to a regular file count as that file
    dir.file("r2/.zip");
    dir.file("r0/sub/deep.zip");
    c.Games.push_back(game("sub/deep"));  // a name reaching into a subfolder
    c.Games.push_back(game("nested", "../r2/"));  // a parent name leaving the folder

    std::vector<std::string> paths;
    for (const std::string& d : romDirs) paths.push_back(dir.path(d));
    paths.push_back(dir.path("absent"));

    Catalogue bySet = c, perFile = c;
    ScanAvailability(bySet, dir.app(), "lists/en/", paths);
    ScanAvailabilityPerFile(perFile, dir.app(), "lists/en/", paths);
    ASSERT_EQ(bySet.Games.size(), perFile.Games.size());
    int yes = 0;
    for (std::size_t i = 0; i < bySet.Games.size(); ++i) {
        EXPECT_EQ(bySet.Games[i].Available, perFile.Games[i].Available) << bySet.Games[i].RomName;
        EXPECT_EQ(bySet.Games[i].ListMark, perFile.Games[i].ListMark) << bySet.Games[i].RomName;
        yes += bySet.Games[i].ListMark == "Yes";
    }
    EXPECT_EQ(bySet.AvailableCount, perFile.AvailableCount);
    // The tree is mixed enough to mean something.
    EXPECT_GT(bySet.AvailableCount, 100);
    EXPECT_LT(bySet.AvailableCount, 390);
    EXPECT_GT(yes, 50);
    EXPECT_EQ(bySet.Games[400].Available, 1);
    EXPECT_EQ(bySet.Games[401].Available, 1);
}

// The imported sets' places as the catalogue holds them: looked up as the file's map was (the
// first line of a name wins, whatever the order), places handed out NUL-ended and whole,
// copies sharing one block.
TEST(SourceMap, FindsEveryPlaceAsTheFileGaveIt) {
    SourceMap::Builder b;
    std::map<std::string, std::string> reference;  // what the reader gave before: first line wins
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "set" + std::to_string(rng() % 1500);
        const std::string place = "/music/" + std::to_string(i) + (i % 7 ? ".zip" : " folder");
        b.Add(name, place);
        reference.emplace(name, place);
    }
    b.Add("", "/an/empty/name");
    reference.emplace("", "/an/empty/name");
    b.Add("a", std::string_view("with\0nul", 8));
    reference.emplace("a", std::string("with\0nul", 8));
    const SourceMap map = b.Finish();
    ASSERT_EQ(map.Size(), reference.size());
    for (const auto& [name, place] : reference) {
        const char* found = map.Find(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(std::string(found), place.substr(0, place.find('\0'))) << name;  // as stat reads it
    }
    EXPECT_EQ(map.Find("set"), nullptr);
    EXPECT_EQ(map.Find("set14999"), nullptr);
    EXPECT_EQ(map.Find("zzz"), nullptr);

    const SourceMap copy = map;
    EXPECT_EQ(copy.Find("a"), map.Find("a"));  // one block for both
    EXPECT_TRUE(SourceMap().Empty());
    EXPECT_EQ(SourceMap().Find("a"), nullptr);
    EXPECT_TRUE(SourceMap::Builder().Finish().Empty());
    const SourceMap listed{{"b", "/2"}, {"a", "/1"}, {"b", "/3"}};
    EXPECT_EQ(listed.Size(), 2u);
    EXPECT_STREQ(listed.Find("b"), "/2");
}
