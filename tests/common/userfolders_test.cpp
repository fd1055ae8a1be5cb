// The choice between the portable program folder and the user's folders, and the readers
// that look in the user's folder before the shipped one. Single-threaded.
#include "common/userfolders.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "catalogue/catalogue.h"
#include "display/themefile.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {

class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tolvar-folders-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        SetActiveFolders({});
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string dir(const std::string& rel) const {
        fs::create_directories(root_ / rel);
        return (root_ / rel).string() + "/";
    }
    void file(const std::string& rel, const std::string& content = "x") const {
        fs::create_directories((root_ / rel).parent_path());
        std::ofstream(root_ / rel, std::ios::binary) << content;
    }
    BaseFolders base() const { return {dir("home/.config"), dir("home/.local/share")}; }
    fs::path root_;
};

TEST(BaseFolders, XdgFoldersWinAndDefaultFromHome) {
    struct Case {
        const char *home, *config, *data;
        std::string wantConfig, wantData;
    } cases[] = {
        {"/home/a", nullptr, nullptr, "/home/a/.config/", "/home/a/.local/share/"},
        {"/home/a/", "/cfg", "/dat/", "/cfg/", "/dat/"},
        {"/home/a", "rel/cfg", "", "/home/a/.config/", "/home/a/.local/share/"},  // not absolute: unset
        {nullptr, nullptr, "/dat", "", "/dat/"},
        {"relative", nullptr, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        const BaseFolders b = BaseFoldersFrom(c.home, c.config, c.data);
        EXPECT_EQ(b.config, c.wantConfig) << (c.home ? c.home : "(no home)");
        EXPECT_EQ(b.data, c.wantData) << (c.home ? c.home : "(no home)");
    }
}

TEST_F(Folders, ProgramFolderIsTheExecutablesOwnElseTheInstalledOne) {
    const std::string portable = dir("portable");
    file("portable/gamedb.txt");
    file("portable/../lib/tolvar/gamedb.txt");  // an installed folder beside it changes nothing
    bool installed = true;
    EXPECT_EQ(ProgramFolderFor(portable, &installed, "../lib/tolvar"), portable);
    EXPECT_FALSE(installed);

    const std::string bin = dir("prefix/bin");
    EXPECT_EQ(ProgramFolderFor(bin, &installed, "../lib/tolvar"), bin);  // nothing anywhere
    EXPECT_FALSE(installed);
    file("prefix/lib/tolvar/gamedb.txt");
    EXPECT_EQ(ProgramFolderFor(bin, &installed, "../lib/tolvar"), (root_ / "prefix/lib/tolvar/").string());
    EXPECT_TRUE(installed);
    EXPECT_EQ(ProgramFolderFor(bin.substr(0, bin.size() - 1), &installed, "../lib/tolvar"),
              (root_ / "prefix/lib/tolvar/").string());  // with or without the slash
}

TEST_F(Folders, PortableUnlessInstalledOrOnlyTheUserHasSettings) {
    const std::string program = dir("program");
    const std::string userSettings = base().config + "tolvar/";
    const std::string userData = base().data + "tolvar/";

    UserFolders f = ChooseFolders(program, false, base());  // nobody has settings yet
    EXPECT_TRUE(f.portable);
    EXPECT_EQ(f.settings, program);
    EXPECT_EQ(f.data, program);

    file("home/.config/tolvar/tolvar.ini");  // only the user has settings
    f = ChooseFolders(program, false, base());
    EXPECT_FALSE(f.portable);
    EXPECT_EQ(f.program, program);
    EXPECT_EQ(f.settings, userSettings);
    EXPECT_EQ(f.data, userData);

    file("program/tolvar.ini");  // the program folder's own settings keep it portable
    EXPECT_TRUE(ChooseFolders(program, false, base()).portable);

    f = ChooseFolders(program, true, base());  // an installed copy always uses the user's
    EXPECT_FALSE(f.portable);
    EXPECT_EQ(f.settings, userSettings);

    EXPECT_TRUE(ChooseFolders(program, true, BaseFolders{}).portable);  // no home: nowhere else

    EXPECT_EQ(MakeUserFolders(ChooseFolders(program, true, base())), "");
    EXPECT_TRUE(fs::is_directory(userData));
    file("blocked", "");  // a file where the data folder should be
    const std::string error = MakeUserFolders({program, userSettings, (root_ / "blocked/tolvar/").string(), false});
    EXPECT_NE(error.find("blocked/tolvar/"), std::string::npos) << error;
}

TEST_F(Folders, UnwritableProgramFolderUsesTheUsersFolders) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes any folder";
    const std::string program = dir("readonly");
    file("readonly/tolvar.ini");
    fs::permissions(root_ / "readonly", fs::perms::owner_write, fs::perm_options::remove);
    const UserFolders f = ChooseFolders(program, false, base());
    fs::permissions(root_ / "readonly", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_FALSE(f.portable);
    EXPECT_EQ(f.settings, base().config + "tolvar/");
}

// The runtime folder's fallback lies in a folder every user can write: only a real
// folder of this user's, closed to others, is taken; anything planted there is refused.
TEST_F(Folders, PrivateFolderInTheSharedTemporaryFolder) {
    const std::string parent = dir("tmp");
    const fs::path own = root_ / "tmp" / ("tolvar-" + std::to_string(geteuid()));
    std::string why;
    EXPECT_EQ(PrivateFolderIn(parent, why), own.string() + "/");  // made at the first call
    EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);
    EXPECT_EQ(PrivateFolderIn(parent, why), own.string() + "/");  // and found at the next

    struct Case {
        const char* what;
        std::function<bool()> plant;  // false: this system cannot set the case up
    } cases[] = {
        {"a link to a folder", [&] { fs::create_directory_symlink(dir("elsewhere"), own); return true; }},
        {"a file", [&] { file("tmp/" + own.filename().string()); return true; }},
        {"a folder open to others", [&] {
             fs::create_directory(own);
             fs::permissions(own, fs::perms::all);
             return true;
         }},
        {"another user's folder", [&] {
             fs::create_directory(own);
             fs::permissions(own, fs::perms::owner_all);
             return chown(own.c_str(), geteuid() + 1, getegid()) == 0;
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(own);
        if (!c.plant()) continue;  // only root can give a folder away
        why.clear();
        EXPECT_EQ(PrivateFolderIn(parent, why), "") << c.what;
        EXPECT_NE(why.find("is not a private folder"), std::string::npos) << c.what << ": " << why;
    }

    // $XDG_RUNTIME_DIR wins; without it the private folder in $TMPDIR serves.
    fs::remove_all(own);
    setenv("XDG_RUNTIME_DIR", "/run/user/x", 1);
    EXPECT_EQ(RuntimeFolder(why), "/run/user/x/");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", parent.c_str(), 1);
    EXPECT_EQ(RuntimeFolder(why), own.string() + "/");
    unsetenv("TMPDIR");
}

TEST_F(Folders, ReadFoldersPutTheUsersFirstOnce) {
    const std::string program = dir("program"), settings = dir("settings"), data = dir("data");
    EXPECT_EQ(ReadFolders(program), std::vector<std::string>{program});  // nothing chosen yet
    SetActiveFolders({program, program, program, true});
    EXPECT_EQ(ReadFolders(program), std::vector<std::string>{program});
    SetActiveFolders({program, settings, data, false});
    EXPECT_EQ(ReadFolders(settings), (std::vector<std::string>{data, settings, program}));
    EXPECT_EQ(ReadFolders(program.substr(0, program.size() - 1)), (std::vector<std::string>{data, program}));
}

// The folders a fresh settings file (or the Options dialog's Default button) starts with:
// relative to a portable copy's settings, the shipped sets and the user's data otherwise
// (relative ones would land in the settings folder, which holds no sets).
TEST_F(Folders, DefaultRomAndWavFoldersFollowTheMode) {
    const std::string program = dir("program"), settings = dir("settings"), data = dir("data");
    SetActiveFolders({program, program, program, true});
    EXPECT_EQ(DefaultRomFolder(), "roms");
    EXPECT_EQ(DefaultWavFolder(), "waves");
    SetActiveFolders({program, settings, data, false});
    EXPECT_EQ(DefaultRomFolder(), program + "roms");
    EXPECT_EQ(DefaultWavFolder(), data + "waves");
}

// An installed copy: the shipped files in program/, the settings folder empty, the user's
// own lists, rows and themes in data/.
TEST_F(Folders, UsersOwnListsRowsAndThemesWinOverTheShippedOnes) {
    const std::string program = dir("program"), settings = dir("settings"), data = dir("data");
    SetActiveFolders({program, settings, data, false});

    file("program/lists/en/both.lst");
    file("data/lists/en/both.lst");
    file("program/lists/en/shipped.lst");
    file("data/lists/en/mine.lst");
    EXPECT_EQ(TrackListPath(settings, "lists/en/", "", "both"), data + "lists/en/both.lst");
    EXPECT_EQ(TrackListPath(settings, "lists/en/", "", "shipped"), program + "lists/en/shipped.lst");
    EXPECT_EQ(TrackListPath(settings, "lists/en/", "", "none"), data + "lists/en/none.lst");

    Catalogue c;
    for (const char* rom : {"both", "shipped", "mine", "none"}) {
        GameEntry r;
        r.RomName = rom;
        c.Games.push_back(r);
    }
    for (auto scan : {ScanAvailability, ScanAvailabilityPerFile}) {
        scan(c, settings, "lists/en/", {}, {});
        std::vector<std::string> marks;
        for (const GameEntry& g : c.Games) marks.push_back(g.ListMark);
        EXPECT_EQ(marks, (std::vector<std::string>{"Yes", "Yes", "Yes", ""}));
    }

    file("program/tm1.lst", "both\tShipped\t1990\nshipped\tShipped\t1991\n");
    file("data/tm1.lst", "both\tMine\t2024\n");
    struct TwoGames : EngineInfo {
        std::int32_t gameCount() override { return 2; }
        std::int32_t board(std::int32_t) override { return 0; }
        std::string gameText(GameText what, std::int32_t game) override {
            return what == GameText::RomName ? (game == 0 ? "both" : "shipped") : "";
        }
        std::string boardText(BoardText, std::int32_t) override { return ""; }
    } engine;
    const Catalogue built = BuildCatalogue(engine, false, settings);
    ASSERT_EQ(built.Games.size(), 2u);
    EXPECT_EQ(built.Games[0].Description + " " + built.Games[0].Year, "Mine 2024");
    EXPECT_EQ(built.Games[1].Description + " " + built.Games[1].Year, "Shipped 1991");

    file("program/theme/Night/colors.ini");
    file("program/theme/Wood/colors.ini");
    file("data/theme/Night/colors.ini");
    dir("data/theme/Wood");  // no colour file: the shipped Wood stays
    file("data/theme/Mine/colors.ini");
    std::vector<std::string> names = ListThemes(settings);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Mine", "Night", "Wood"}));
    EXPECT_EQ(ThemeFolder(settings, "Night"), fs::path(data) / "theme/Night");
    EXPECT_EQ(ThemeFolder(settings, "Wood"), fs::path(program) / "theme/Wood");
    EXPECT_TRUE(HasColourFile(settings, "Mine"));
}

}  // namespace
