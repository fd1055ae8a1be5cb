// The music import over folders made here: which sets it finds, how it names them, what it
// writes into the library, what the cache spares a second run, and what it reports. The
// demo library's own import sets are checked against the generator's table.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "demogen.h"
#include "library/import.h"
#include "library/filenames.h"
#include "library/libraryfiles.h"
#include "library/scan.h"
#include "library/setnames.h"
#include "catalogue/catalogue.h"
#include "gamefiles/gamedb.h"
#include "tracklist/tracklist.h"

namespace fs = std::filesystem;
using namespace tolvar::library;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A one-second SN76489 VGM (or one clocking only a C140) with an English GD3 tag, and a
// Japanese game title when one is given.
Bytes Vgm(const std::string& track, const std::string& game, bool playable = true, const std::string& gameJp = {},
          const std::string& system = "Test Machine", const std::string& composer = "Composer") {
    Bytes b(0x100, 0);
    std::memcpy(b.data(), "Vgm ", 4);
    Put32(b, 0x08, 0x161);
    Put32(b, 0x34, 0x100 - 0x34);
    if (playable)
        Put32(b, 0x0C, 3579545);
    else
        Put32(b, 0xA8, 8000000);
    Put32(b, 0x18, 44100);
    for (int i = 0; i < 60; ++i) b.push_back(0x62);
    b.push_back(0x66);
    Put32(b, 0x14, static_cast<std::uint32_t>(b.size() - 0x14));
    Bytes gd3;
    auto utf16 = [&](const std::string& s) {  // UTF-8 of one to three bytes a letter
        for (std::size_t i = 0; i < s.size(); ++i) {
            std::uint32_t u = static_cast<std::uint8_t>(s[i]);
            if (u >= 0xE0) u = (u & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F), i += 2;
            else if (u >= 0xC0) u = (u & 0x1F) << 6 | (s[i + 1] & 0x3F), i += 1;
            gd3.push_back(static_cast<std::uint8_t>(u));
            gd3.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        gd3.push_back(0);
        gd3.push_back(0);
    };
    for (const std::string& s : {track, std::string(), game, gameJp, system, std::string(), composer, std::string(),
                                 std::string("1994/02/03"), std::string(), std::string()})
        utf16(s);
    const std::size_t at = b.size();
    b.resize(at + 12);
    std::memcpy(b.data() + at, "Gd3 ", 4);
    Put32(b, at + 4, 0x100);
    Put32(b, at + 8, static_cast<std::uint32_t>(gd3.size()));
    b.insert(b.end(), gd3.begin(), gd3.end());
    Put32(b, 0x04, static_cast<std::uint32_t>(b.size() - 4));
    return b;
}

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The zip library turns entry times into local time on the scan's threads; while TZ
        // is unset the C library reads the zone afresh on every call, under a lock that
        // ThreadSanitizer does not see. A zone set once here leaves those calls reading.
        setenv("TZ", "UTC", 0);
        tzset();
        char tmpl[] = "/tmp/tolvar-import-XXXXXX";
        dir_ = mkdtemp(tmpl);
        fs::create_directories(dir_ / "roms");
        fs::create_directories(dir_ / "library");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string& rel, const Bytes& data) { demogen::writeFile((dir_ / rel).string(), data); }
    void WriteText(const std::string& rel, const std::string& text) { Write(rel, Bytes(text.begin(), text.end())); }
    std::string Read(const std::string& rel) const {
        std::ifstream in(dir_ / rel, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    ImportOptions Options(std::vector<std::string> roms = {"roms"}) const {
        ImportOptions o;
        o.romPaths = std::move(roms);
        o.baseDir = dir_.string() + "/";
        o.libraryDir = (dir_ / "library").string() + "/";
        o.handDatabase = (dir_ / "gamedb.txt").string();
        return o;
    }

    static const ImportedSet* Find(const ImportResult& r, const std::string& romName) {
        for (const auto& s : r.sets)
            if (s.romName == romName) return &s;
        return nullptr;
    }

    fs::path dir_;
};

TEST(SafeSetName, IsStableSafeAndReadable) {
    const std::pair<const char*, const char*> cases[] = {
        {"Aurora Drift (Tolvar Demo) [YM2612].zip", "aurora_drift_tolvar_demo_ym2612"},
        {"Ch\xC3\xA2teau Quest.nsfe", "chateau_quest"},
        {"01 - Title.vgz", "01_title"},
        {"\xE3\x81\x82\xE3\x81\x84.nsf", ""},
        {"...", ""},
        {"UPPER.NSF", "upper"},
    };
    for (auto [file, name] : cases) EXPECT_EQ(SafeSetName(file), name) << file;
    EXPECT_EQ(SafeSetName(std::string(100, 'a') + ".zip").size(), 64u);
}

// The file-name helpers that the scan, the set assembly and the naming share. A dot in a
// folder (either slash) is no extension; the stem is taken of file names, and a name whose
// only dot leads keeps it.
TEST(FileNames, ExtensionStemAndBaseName) {
    const std::pair<const char*, const char*> extensions[] = {
        {"Pack.ZIP", "zip"}, {"a.vgm.bak", "bak"},  {"noext", ""},          {"trailing.", ""},
        {".nsf", "nsf"},     {"dir.nsf/file", ""},  {"dir.nsf\\file", ""}, {"sub/Tune.NSFe", "nsfe"},
    };
    for (auto [name, extension] : extensions) EXPECT_EQ(ExtensionOf(name), extension) << name;
    const std::pair<const char*, const char*> stems[] = {
        {"Pack.ZIP", "Pack"}, {"a.vgm.bak", "a.vgm"}, {"noext", "noext"}, {".hidden", ".hidden"}, {"trailing.", "trailing"},
    };
    for (auto [name, stem] : stems) EXPECT_EQ(StripExtension(name), stem) << name;
    EXPECT_EQ(BaseName("a/b\\c.nsf"), "c.nsf");
    EXPECT_EQ(BaseName("c.nsf"), "c.nsf");
    EXPECT_EQ(JoinPath("roms/", "x"), "roms/x");
    EXPECT_EQ(JoinPath("roms", "x"), "roms/x");
    EXPECT_EQ(JoinPath("", "x"), "x");
}

// Names given in the order sets are found: the plain name first, a hash of the place for
// whatever would clash, and a further one where even that is taken.
TEST(SetNamer, FirstPlaceKeepsThePlainNameAndEveryClashGetsItsOwn) {
    SetNamer namer({"handset"});
    EXPECT_EQ(namer.Name("handset.zip", "handset.zip", true), "");  // the hand-written set itself
    EXPECT_EQ(namer.Name("tune.nsf", "A/tune.nsf", false), "tune");
    EXPECT_EQ(namer.Name("tune.nsf", "A/tune.nsf", false), "");     // the same place, from a later ROM folder
    const std::string second = namer.Name("tune.nsf", "B/tune.nsf", false);
    EXPECT_EQ(second.rfind("tune-", 0), 0u);
    EXPECT_EQ(second.size(), std::string("tune-").size() + 8);
    EXPECT_EQ(namer.Name("handset.zip", "Sub/handset.zip", false).rfind("handset-", 0), 0u);  // not at the root
    EXPECT_EQ(namer.Name("Ch\xC3\xA2teau.nsf", "C/Ch\xC3\xA2teau.nsf", false), "chateau");
    EXPECT_EQ(namer.Name("\xE3\x81\x82.nsf", "D/\xE3\x81\x82.nsf", false).rfind("set-", 0), 0u);

    // A hand-written set may hold the very name a clash would get: the next one is taken.
    SetNamer again({"tune", second});
    const std::string third = again.Name("tune.nsf", "B/tune.nsf", false);
    EXPECT_EQ(third.rfind("tune-", 0), 0u);
    EXPECT_NE(third, second);
    EXPECT_EQ(SetNamer({"tune", second}).Name("tune.nsf", "B/tune.nsf", false), third);  // and always the same one
}

TEST_F(ImportTest, FindsPacksFoldersAndLooseFilesAndNamesThemUniquely) {
    // A pack, an unpacked folder, two loose files whose names collide, a Japanese-named one.
    Write("roms/Packs/Night Run.zip",
          demogen::makeZip({{"02 Second.vgz", Vgm("Second", "Night Run")},
                            {"01 First.vgz", Vgm("First", "Night Run")},
                            {"Night Run.m3u", Bytes{'0', '2', ' ', 'S', 'e', 'c', 'o', 'n', 'd', '.', 'v', 'g', 'z', '\n',
                                                    '0', '1', ' ', 'F', 'i', 'r', 's', 't', '.', 'v', 'g', 'z', '\n'}},
                            {"Night Run.txt", Bytes{'x'}}}));
    Write("roms/Unpacked Set/a.vgm", Vgm("Alpha", "Folder Game"));
    Write("roms/Unpacked Set/b.vgm", Vgm("Beta", "Folder Game"));
    Write("roms/Loose/tune.nsf", demogen::makeDemoNsf());
    Write("roms/Other/tune.nsf", demogen::makeDemoNsf());
    Write("roms/Other/\xE3\x81\x82.nsf", demogen::makeDemoNsf());
    Write("roms/notes.txt", Bytes{'h', 'i'});

    ImportResult r = RunImport(Options());
    ASSERT_FALSE(r.cancelled);
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(r.sets.size(), 5u);

    const ImportedSet* pack = Find(r, "night_run");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->relPath, "Packs/Night Run.zip");
    EXPECT_EQ(pack->title, "Night Run");
    EXPECT_EQ(pack->system, "Test Machine");
    EXPECT_EQ(pack->year, "1994");
    EXPECT_EQ(pack->maker, "");  // the composer is never the maker
    ASSERT_EQ(pack->songs.size(), 2u);
    EXPECT_EQ(pack->songs[0].title, "Second");  // the m3u's order, not the names'
    EXPECT_EQ(pack->files, (std::vector<std::string>{"02 Second.vgz", "01 First.vgz"}));
    EXPECT_EQ(pack->songMax, 2);

    const ImportedSet* folder = Find(r, "unpacked_set");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->relPath, "Unpacked Set");
    EXPECT_EQ(folder->songs.size(), 2u);

    ASSERT_NE(Find(r, "tune"), nullptr);
    EXPECT_EQ(Find(r, "tune")->relPath, "Loose/tune.nsf");
    int suffixed = 0;
    for (const auto& s : r.sets) {
        if (s.romName.rfind("tune-", 0) == 0) ++suffixed;
        EXPECT_LE(s.romName.size(), 64u);
    }
    EXPECT_EQ(suffixed, 1);  // the second "tune" keeps its place's hash
    const auto again = RunImport(Options());
    for (std::size_t i = 0; i < r.sets.size(); ++i) EXPECT_EQ(again.sets[i].romName, r.sets[i].romName);
}

// What the tags say, as the catalogue and the track lists should show it: an English title
// where the tags have only a Japanese one, one name per machine, placeholders as nothing,
// and each song's composer in the lists of both languages.
TEST_F(ImportTest, TagsReachTheLibraryAsAPersonWantsToSeeThem) {
    const std::string ironJp = "\xE3\x82\xA2\xE3\x82\xA4\xE3\x82\xA2\xE3\x83\xB3 III";  // アイアン III
    const std::string moritaJp = "\xE6\xA3\xAE\xE7\x94\xB0\xE3\x83\xA6\xE3\x82\xAD";    // 森田ユキ
    // A Japanese playlist beside an NSF whose own header is in English.
    Write("roms/NES/Iron Galaxy III (Kestrel Soft).nsf", demogen::makeDemoNsf());
    WriteText("roms/NES/Iron Galaxy III (Kestrel Soft).m3u",
              "# @TITLE " + ironJp + "\n# @ARTIST " + moritaJp + "\n# @COMPANY none\n# @DATE ?\n");
    // Only a Japanese title in the tags: the file's name gives the English one.
    Write("roms/Iron Galaxy (Kestrel Soft) [MD].vgm", Vgm("Opening", "", true, ironJp, "Sega Genesis", "Unknown"));
    Write("roms/Night Drive.vgm", Vgm("Theme", "Night Drive", true, {}, "Mega Drive", "Ilse $main Moreau"));
    // A folder of files by two composers.
    Write("roms/Folder/a.vgm", Vgm("A", "Folder Game", true, {}, "-", "Ilse Moreau"));
    Write("roms/Folder/b.vgm", Vgm("B", "Folder Game", true, {}, "-", "Jonas Berg"));
    Write("roms/Folder/c.vgm", Vgm("C", "Folder Game", true, {}, "-", "Ilse Moreau"));

    const ImportResult r = RunImport(Options());
    ASSERT_EQ(r.sets.size(), 4u);
    auto composersOf = [&](const std::string& set, const char* language) {
        const std::string path = "library/lists/" + std::string(language) + "/" + set + ".lst";
        const auto list = tolvar::LoadListFromText(Read(path), {});
        std::vector<std::string> out;
        for (const tolvar::TrackRow& row : list.Tracks) out.push_back(row.Composer);
        return out;
    };

    const ImportedSet* nsf = Find(r, "iron_galaxy_iii_kestrel_soft");
    ASSERT_NE(nsf, nullptr);
    EXPECT_EQ(nsf->title, "Iron Galaxy III");  // the name, before the header beside a Japanese playlist
    EXPECT_EQ(nsf->titleJp, ironJp);
    EXPECT_EQ(nsf->maker, "Tolvar Demo Works");  // the playlist's "none" says nothing
    EXPECT_EQ(nsf->year, "1986");
    EXPECT_EQ(nsf->system, "NES");
    const auto nsfEn = composersOf(nsf->romName, "en"), nsfJp = composersOf(nsf->romName, "jp");
    ASSERT_FALSE(nsfEn.empty());
    EXPECT_EQ(nsfEn, std::vector<std::string>(nsfEn.size(), "Tolvar Demo Works"));
    EXPECT_EQ(nsfJp, std::vector<std::string>(nsfJp.size(), moritaJp));

    const ImportedSet* vgm = Find(r, "iron_galaxy_kestrel_soft_md");
    ASSERT_NE(vgm, nullptr);
    EXPECT_EQ(vgm->title, "Iron Galaxy");
    EXPECT_EQ(vgm->titleJp, ironJp);
    EXPECT_EQ(vgm->system, "Sega Mega Drive");
    EXPECT_EQ(composersOf(vgm->romName, "en"), std::vector<std::string>{""});  // "Unknown"

    const ImportedSet* drive = Find(r, "night_drive");
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->system, "Sega Mega Drive");  // "Mega Drive" and "Sega Genesis": one board name
    const auto driveList = tolvar::LoadListFromText(Read("library/lists/en/night_drive.lst"), {});
    ASSERT_EQ(driveList.Tracks.size(), 1u);  // the composer's "$main" starts no section
    EXPECT_EQ(driveList.Tracks[0].Title, "Theme");
    EXPECT_EQ(driveList.Tracks[0].Composer, "Ilse $ main Moreau");

    const ImportedSet* folder = Find(r, "folder");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->system, "");  // "-" names no machine, and VGM implies none
    EXPECT_EQ(composersOf("folder", "en"), (std::vector<std::string>{"Ilse Moreau", "Jonas Berg", "Ilse Moreau"}));
    EXPECT_NE(Read("library/lists/en/folder.lst").find("$composer=Ilse Moreau\r\n$composer#2=Jonas Berg\r\n$main"),
              std::string::npos);
}

TEST_F(ImportTest, HandWrittenSetsWinAndTheFirstRomFolderWins) {
    WriteText("gamedb.txt", "[board 1]\nname = B\nhardware = H\n[game handset]\ntitle = T\nboard = 1\nfile = x.nsf\n");
    Write("roms/handset.zip", demogen::makeZip({{"x.nsf", demogen::makeDemoNsf()}}));  // the described set
    Write("roms/Sub/handset.nsf", demogen::makeDemoNsf());                              // another under that name
    Write("roms2/Sub/handset.nsf", demogen::makeDemoNsf());                             // the same place again
    ImportResult r = RunImport(Options({"roms", "roms2"}));
    ASSERT_EQ(r.sets.size(), 1u);
    EXPECT_NE(r.sets[0].romName, "handset");
    EXPECT_EQ(r.sets[0].romName.rfind("handset-", 0), 0u);
    EXPECT_EQ(r.sets[0].romDir, "roms");
}

TEST_F(ImportTest, WritesTheLibraryAndASecondRunReadsOnlyWhatChanged) {
    Write("roms/A Game/1.vgm", Vgm("One", "A Game"));
    Write("roms/A Game/2.vgm", Vgm("Two <B>", "A Game"));
    Write("roms/Broken/bad.vgz", Vgm("Silent", "Arcade", false));

    ImportResult first = RunImport(Options());
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(first.filesRead, 3);
    // Written set by set as the import goes, the files are the texts made of the whole.
    for (const auto& [name, text] : GenerateLibraryFiles(first.sets, first.problems))
        EXPECT_EQ(Read("library/" + name), text) << name;
    const std::string db = Read("library/gamedb.txt");
    EXPECT_NE(db.find("[game a_game]"), std::string::npos);
    EXPECT_NE(db.find("playlist = off"), std::string::npos);
    EXPECT_NE(db.find("song = 2, @2, 1, 0:01.00"), std::string::npos);  // 1 s, no loop: its own end, no fade
    const std::string list = Read("library/lists/en/a_game.lst");
    EXPECT_NE(list.find("$songmax=2"), std::string::npos);
    EXPECT_NE(list.find("#2 Two &lt;B&gt; <0:01.00>"), std::string::npos);
    EXPECT_EQ(ReadSources((dir_ / "library").string() + "/").at("a_game"), "roms/A Game");
    // The unplayable file is reported, with its reason, and offers no set.
    const auto report = ReadReport((dir_ / "library").string() + "/");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].path, "roms/Broken/bad.vgz");
    EXPECT_NE(report[0].reason.find("C140"), std::string::npos);

    ImportResult second = RunImport(Options());
    EXPECT_EQ(second.filesRead, 0);
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(second.sets.size(), first.sets.size());

    Write("roms/A Game/2.vgm", Vgm("Two again", "A Game"));
    ImportResult third = RunImport(Options());
    EXPECT_EQ(third.filesRead, 1);
    EXPECT_TRUE(third.changed);
    EXPECT_NE(Read("library/lists/en/a_game.lst").find("Two again"), std::string::npos);

    fs::remove_all(dir_ / "roms" / "A Game");
    RunImport(Options());
    EXPECT_FALSE(fs::exists(dir_ / "library" / "lists" / "en" / "a_game.lst"));
}

// Every control character in a folder, file or archive entry name and in a tag: a place
// comes back from sources.txt byte for byte, a file name the database cannot hold is
// reported (and no name adds a line of its own), and a tag keeps every column in place.
TEST_F(ImportTest, ControlCharactersInNamesAndTagsNeverChangeTheLibrary) {
    std::vector<char> controls;
    for (int c = 1; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
    controls.push_back(0x7F);
    std::map<std::string, std::string> places;  // the folder sets' names and places
    std::set<std::string> refused;
    std::map<std::string, std::string> entries;  // zip set -> the entry with a control character
    for (char c : controls) {
        const std::string hex = std::to_string(static_cast<int>(c));
        const std::string folder = "roms/dir" + hex + std::string(1, c) + "x";
        Write(folder + "/a.vgm", Vgm("T" + std::string(1, c) + "t", "G" + std::string(1, c) + "g", true,
                                     "\xE3\x81\x82" + std::string(1, c) + "\xE3\x81\x84"));
        Write(folder + "/b.vgm", Vgm("B", "G"));
        places["dir" + hex + "_x"] = "roms/dir" + hex + std::string(1, c) + "x";
        const std::string loose = "roms/f" + hex + std::string(1, c) + "y.nsf";
        Write(loose, demogen::makeDemoNsf());
        refused.insert(loose);
        const std::string entry = "e" + std::string(1, c) + ".vgm";
        Write("roms/zip" + hex + ".zip", demogen::makeRawNameZip({{"ok.vgm", Vgm("Ok", "Z")}, {entry, Vgm("E", "Z")}}));
        entries["zip" + hex] = "roms/zip" + hex + ".zip/" + entry;
    }
    // The names a reader takes for its own: a database entry, a list marker, a file's place.
    Write("roms/inject.zip",
          demogen::makeRawNameZip({{"z.vgm\r\n\r\n[game injected3]\r\ntitle = INJECTED\r\nboard = 1\r\nfile = z.vgm", Vgm("Z", "Z")},
                            {"@1", Vgm("Z", "Z")}, {" lead.vgm", Vgm("Z", "Z")}, {"z.vgm", Vgm("Z", "Z")}}));
    Write("roms/$main/a.vgm", Vgm("A", "M"));
    Write("roms/$main/b.vgm", Vgm("B", "M"));
    places["main"] = "roms/$main";

    const ImportResult r = RunImport(Options());
    const std::string lib = (dir_ / "library").string() + "/";

    const auto sources = ReadSources(lib);
    for (const auto& [name, place] : places) {
        ASSERT_TRUE(sources.count(name)) << name;
        EXPECT_EQ(sources.at(name), place) << name;
    }
    EXPECT_EQ(sources.size(), r.sets.size());
    std::map<std::string, std::string> reported;
    for (const auto& p : ReadReport(lib)) reported[p.path] = p.reason;
    for (const std::string& path : refused) EXPECT_EQ(reported[path], "its name holds a control character") << path;
    EXPECT_EQ(reported["roms/inject.zip/@1"].rfind("its name is \"@\" and a number", 0), 0u);
    EXPECT_EQ(reported["roms/inject.zip/ lead.vgm"], "its name begins or ends with a blank");

    std::vector<std::string> errors;
    const auto db = tolvar::engine::parseGameDatabase(Read("library/gamedb.txt"), "gamedb.txt", errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(db.games.size(), r.sets.size());
    for (const auto& g : db.games) {
        EXPECT_NE(g.romName, "injected3");
        for (const std::string& f : g.files) EXPECT_EQ(UnusableNameReason(f), nullptr) << g.romName;
        // The zip reader shows a name that is no UTF-8 in its legacy code page, where most
        // control bytes are symbols: such an entry plays; the others are reported.
        if (entries.count(g.romName) && g.files.size() != 2) {
            EXPECT_EQ(reported[entries[g.romName]], "its name holds a control character") << g.romName;
        }
        if (g.romName == "inject") {
            EXPECT_EQ(g.files, std::vector<std::string>{"z.vgm"});
        }
        if (g.romName.rfind("dir", 0) == 0) {
            EXPECT_EQ(g.title.find_first_of("\t\r\n"), std::string::npos);
        }
    }

    // A TAB of a Japanese title moves no column of tm1.lst; a title keeps its list line.
    std::vector<tolvar::GameEntry> games(1);
    games[0].RomName = "dir9_x";
    tolvar::Load_jlst_text(games, Read("library/tm1.lst"), false);
    EXPECT_EQ(games[0].Description, "\xE3\x81\x82 \xE3\x81\x84");
    EXPECT_EQ(games[0].Year, "1994");
    for (const char* name : {"dir10_x", "dir13_x", "main"}) {
        const auto list = tolvar::LoadListFromText(Read(std::string("library/lists/en/") + name + ".lst"), {});
        EXPECT_TRUE(list.Usable && list.Error.ok()) << name;
        ASSERT_EQ(list.Tracks.size(), 2u) << name;
        EXPECT_EQ(list.Tracks[0].SongNo, 1) << name;
    }
    EXPECT_EQ(tolvar::LoadListFromText(Read("library/lists/en/dir10_x.lst"), {}).Tracks[0].Title, "T t");
}

// A library written before places were escaped still reads as it was written.
TEST_F(ImportTest, UnescapedLibraryFilesStillRead) {
    WriteText("library/sources.txt", "old\troms/a\\x41\\\\b\r\n");
    WriteText("library/report.txt", "roms/c\\x41.nsf\tdamaged\r\n");
    const std::string lib = (dir_ / "library").string() + "/";
    EXPECT_EQ(ReadSources(lib).at("old"), "roms/a\\x41\\\\b");
    ASSERT_EQ(ReadReport(lib).size(), 1u);
    EXPECT_EQ(ReadReport(lib)[0].path, "roms/c\\x41.nsf");
}

// A write that fails part way (a file size limit stands in for a full disk, as it fails
// writes the same way) is reported, leaves every file of the previous library as it was
// and no temporary file behind; the next run with room writes the whole.
TEST_F(ImportTest, AWriteThatFailsLeavesThePreviousLibraryWholeAndSaysWhy) {
    Write("roms/A Game/1.vgm", Vgm("One", "A Game"));
    Write("roms/A Game/2.vgm", Vgm("Two", "A Game"));
    ASSERT_TRUE(RunImport(Options()).writeError.empty());
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir_ / "library"))
            if (e.is_regular_file()) files[fs::relative(e.path(), dir_ / "library").string()] = Read(fs::relative(e.path(), dir_).string());
        return files;
    };
    const auto before = snapshot();

    for (int i = 0; i < 30; ++i) Write("roms/Set " + std::to_string(i) + "/a.nsf", demogen::makeDemoNsf());
    Write("roms/A Game/2.vgm", Vgm("Two again", "A Game"));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1500;  // room for a list, not for the database or the cache
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ImportResult failed = RunImport(Options());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(failed.writeError.find("cannot write"), std::string::npos) << failed.writeError;
    EXPECT_FALSE(failed.changed);
    EXPECT_EQ(snapshot(), before);  // no file changed, none added, none left half written

    const ImportResult again = RunImport(Options());
    EXPECT_TRUE(again.writeError.empty()) << again.writeError;
    EXPECT_TRUE(again.changed);
    EXPECT_EQ(ReadSources((dir_ / "library").string() + "/").size(), 31u);
    EXPECT_NE(Read("library/lists/en/a_game.lst").find("Two again"), std::string::npos);
}

// A library folder that cannot be made is reported too, and the sets are still listed.
TEST_F(ImportTest, ALibraryFolderThatCannotBeMadeIsReported) {
    Write("roms/ok.nsf", demogen::makeDemoNsf());
    WriteText("file", "x");
    ImportOptions o = Options();
    o.libraryDir = (dir_ / "file" / "library").string() + "/";
    const ImportResult r = RunImport(o);
    EXPECT_EQ(r.sets.size(), 1u);
    EXPECT_NE(r.writeError.find("Not a directory"), std::string::npos) << r.writeError;
}

// Two imports of one library: the second waits for the first (and can be cancelled while it
// waits); imports of different folders at once leave exactly the lists of the last one.
TEST_F(ImportTest, ASecondImportWaitsForTheFirst) {
    Write("roms/ok.nsf", demogen::makeDemoNsf());
    const std::string lib = (dir_ / "library").string() + "/";
    auto holder = std::make_unique<LibraryLock>();
    std::string why;
    ASSERT_TRUE(holder->Take(lib, nullptr, {}, why)) << why;

    std::atomic<bool> waiting{false}, cancel{false};
    auto progress = [&](const ImportProgress& p) {
        if (p.waiting) waiting = true;
    };
    ImportResult cancelled;
    std::thread waiter([&] { cancelled = RunImport(Options(), progress, &cancel); });
    for (int i = 0; i < 3000 && !waiting; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(waiting);
    cancel = true;
    waiter.join();
    EXPECT_TRUE(cancelled.cancelled);

    waiting = false;
    cancel = false;
    ImportResult second;
    std::thread other([&] { second = RunImport(Options(), progress); });
    for (int i = 0; i < 3000 && !waiting; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(fs::exists(dir_ / "library" / "gamedb.txt"));  // nothing written while the other holds it
    holder.reset();
    other.join();
    EXPECT_TRUE(second.changed);
    EXPECT_TRUE(second.writeError.empty()) << second.writeError;

    for (int i = 0; i < 40; ++i) {
        Write("one/Set " + std::to_string(i) + "/a.nsf", demogen::makeDemoNsf());
        Write("two/Other " + std::to_string(i) + "/a.nsf", demogen::makeDemoNsf());
    }
    for (int round = 0; round < 3; ++round) {
        std::thread a([&] { RunImport(Options({"one"})); });
        std::thread b([&] { RunImport(Options({"two"})); });
        a.join();
        b.join();
        const auto sources = ReadSources(lib);
        for (const char* language : {"en", "jp"}) {
            std::set<std::string> lists;
            for (const auto& e : fs::directory_iterator(dir_ / "library" / "lists" / language))
                lists.insert(e.path().stem().string());
            std::set<std::string> named;
            for (const auto& [name, place] : sources) named.insert(name);
            EXPECT_EQ(lists, named) << language << " round " << round;
        }
    }
}

TEST_F(ImportTest, DryRunWritesNothingAndBadPlacesNeverStopIt) {
    Write("roms/ok.nsf", demogen::makeDemoNsf());
    Write("roms/broken.zip", Bytes{'P', 'K', 3, 4, 1, 2, 3});
    Write("roms/empty.nsf", Bytes{});
    ASSERT_EQ(mkfifo((dir_ / "roms" / "pipe.nsf").c_str(), 0600), 0);  // never opened for reading
    fs::create_directory_symlink(dir_ / "roms", dir_ / "roms" / "loop");  // followed once only
    ImportOptions o = Options();
    o.write = false;
    ImportResult r = RunImport(o);
    EXPECT_EQ(r.sets.size(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "library" / "gamedb.txt"));
    std::set<std::string> reported;
    for (const auto& p : r.problems) reported.insert(p.path);
    EXPECT_TRUE(reported.count("roms/broken.zip"));
    EXPECT_TRUE(reported.count("roms/empty.nsf"));
}

// A library `tolvar-import` wrote (its ROM folders absolute) is current for the program,
// which names the same folders relative to its own: the start imports nothing again.
TEST_F(ImportTest, AbsoluteAndRelativeRomFoldersSignAlike) {
    Write("roms/A Game/1.vgm", Vgm("One", "A Game"));
    const std::string absolute = (dir_ / "roms").string();
    for (const std::string& relative : {std::string("roms"), std::string("roms/")}) {
        fs::remove_all(dir_ / "library");
        ImportOptions tool = Options({absolute});
        tool.baseDir.clear();
        ASSERT_TRUE(RunImport(tool).changed);
        const std::string sources = Read("library/sources.txt");
        ImportOptions program = Options({relative});
        program.listSets = false;
        const ImportResult start = RunImport(program);
        EXPECT_FALSE(start.changed) << relative;
        EXPECT_EQ(Read("library/sources.txt"), sources) << relative;
        EXPECT_EQ(ResolvedRomFolder(relative, dir_.string() + "/"), absolute);
    }
    EXPECT_NE(ResolvedRomFolder("other", dir_.string() + "/"), absolute);
}

TEST_F(ImportTest, CancelStopsBeforeWriting) {
    Write("roms/ok.nsf", demogen::makeDemoNsf());
    std::atomic<bool> cancel{true};
    ImportResult r = RunImport(Options(), {}, &cancel);
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(fs::exists(dir_ / "library" / "gamedb.txt"));
}

// A play length beyond what the database reader takes is left out, not the whole game.
TEST(GeneratedLibrary, ASongLongerThanTheDatabaseTakesKeepsItsGame) {
    ImportedSet set;
    set.romName = "long";
    set.romDir = "roms";
    set.relPath = "long.vgm";
    set.files = {"long.vgm"};
    set.songs = {{1, 0, 0, "Day", "", 25 * 3600 * 1000}, {2, 0, 1, "Hour", "", 3600 * 1000}};
    set.songMax = 2;
    std::vector<std::string> errors;
    const auto db = tolvar::engine::parseGameDatabase(GenerateLibraryFiles({set}, {})[kLibraryDatabase], "db", errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(db.games.size(), 1u);
    ASSERT_EQ(db.games[0].songs.size(), 2u);
    EXPECT_EQ(db.games[0].songs[0].lengthMs, -1);
    EXPECT_EQ(db.games[0].songs[1].lengthMs, 3600 * 1000);
}

TEST(ImportCache, RoundTripsAndRefusesDamage) {
    ImportCache c;
    CacheEntry e;
    e.size = 12;
    e.mtimeNs = 34;
    e.file.kind = ScannedFile::Kind::Archive;
    ScannedMusic m;
    m.name = "a.vgz";
    m.tags.game = "G";
    m.tags.tracks.push_back({0, "T", "J", 1000, 50});
    m.tags.chips = {"YM2612"};
    e.file.music.push_back(m);
    e.file.brokenEntries = {"b.vgz\tdamaged"};
    c.files["/x/a.zip"] = e;
    c.outputs["gamedb.txt"] = 99;
    const std::string bytes = SaveCache(c);
    ImportCache back = LoadCache(bytes);
    ASSERT_EQ(back.files.size(), 1u);
    const auto& f = back.files.at("/x/a.zip").file;
    EXPECT_EQ(f.music.at(0).tags.tracks.at(0).titleJp, "J");
    EXPECT_EQ(f.brokenEntries, e.file.brokenEntries);
    EXPECT_EQ(back.outputs.at("gamedb.txt"), 99u);
    for (std::size_t cut : {std::size_t{0}, std::size_t{9}, bytes.size() / 2, bytes.size() - 1})
        EXPECT_TRUE(LoadCache(bytes.substr(0, cut)).files.empty()) << cut;
}

// The cache read in place: every entry found by its path (also one larger than the window
// the file is read through), at its size and time only; a cut or lengthened file refused.
TEST(ImportCache, TheCacheFileFindsEntriesWithoutHoldingThem) {
    ImportCache c;
    for (int i = 0; i < 50; ++i) {
        CacheEntry e;
        e.size = i;
        e.mtimeNs = 1000 + i;
        e.file.kind = ScannedFile::Kind::Music;
        ScannedMusic m;
        m.name = "song" + std::to_string(i) + ".vgm";
        m.tags.game = i == 7 ? std::string(3 << 20, 'g') : "Game " + std::to_string(i);
        e.file.music.push_back(m);
        c.files["/roms/set" + std::to_string(i) + "/song.vgm"] = e;
    }
    c.outputs["gamedb.txt"] = 5;
    c.outputs["lists/en/a.lst"] = 6;
    char tmpl[] = "/tmp/tolvar-cachefile-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    auto open = [&](const std::string& bytes, CacheFile& f) {
        std::ofstream((dir / "cache.bin").string(), std::ios::binary) << bytes;
        return f.Open((dir / "cache.bin").string());
    };
    const std::string bytes = SaveCache(c);
    CacheFile f;
    ASSERT_TRUE(open(bytes, f));
    EXPECT_EQ(f.Entries(), 50u);
    for (const auto& [path, e] : c.files) {
        std::string encoded, back;
        ASSERT_TRUE(f.Find(path, e.size, e.mtimeNs, encoded)) << path;
        CacheEntry got;
        ASSERT_TRUE(DecodeCacheEntry(encoded, back, got));
        EXPECT_EQ(back, path);
        EXPECT_EQ(got.file.music.at(0).tags.game, e.file.music.at(0).tags.game);
        EXPECT_FALSE(f.Find(path, e.size + 1, e.mtimeNs, encoded));
        EXPECT_FALSE(f.Find(path, e.size, e.mtimeNs + 1, encoded));
    }
    std::string encoded;
    EXPECT_FALSE(f.Find("/roms/elsewhere.vgm", 0, 1000, encoded));
    ASSERT_NE(f.Outputs().Find("lists/en/a.lst"), nullptr);
    EXPECT_EQ(*f.Outputs().Find("lists/en/a.lst"), 6u);
    EXPECT_EQ(f.Outputs().Find("lists/en/b.lst"), nullptr);
    for (const std::string& damaged : {bytes.substr(0, 9), bytes.substr(0, bytes.size() / 2),
                                       bytes.substr(0, bytes.size() - 1), bytes + "x", std::string("TLVCACH2") + bytes.substr(8)}) {
        CacheFile g;
        EXPECT_FALSE(open(damaged, g)) << damaged.size();
        EXPECT_FALSE(g.Find("/roms/set1/song.vgm", 1, 1001, encoded));
    }
    CacheFile missing;
    EXPECT_FALSE(missing.Open((dir / "none.bin").string()));
    fs::remove_all(dir);
}

// A stop after the lists were begun, or a writer that goes without finishing, puts nothing
// in place and leaves no temporary file; the next import writes the library whole.
TEST_F(ImportTest, AStopWhileTheLibraryIsWrittenLeavesItWhole) {
    Write("roms/A Game/1.vgm", Vgm("One", "A Game"));
    ASSERT_TRUE(RunImport(Options()).writeError.empty());
    auto snapshot = [&] {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir_ / "library"))
            if (e.is_regular_file()) files[fs::relative(e.path(), dir_ / "library").string()] = Read(fs::relative(e.path(), dir_).string());
        return files;
    };
    const auto before = snapshot();
    const std::string lib = (dir_ / "library").string() + "/";
    ImportedSet set;
    set.romName = "new_set";
    set.romDir = "roms";
    set.relPath = "new.vgm";
    set.files = {"new.vgm"};
    set.songs = {{1, 0, 0, "Song", "", 2000, "", ""}};
    set.songMax = 1;
    for (const bool finish : {true, false}) {
        CacheFile old;
        ASSERT_TRUE(old.Open(lib + kLibraryCache));
        {
            LibraryWriter writer(lib, old);
            std::string error;
            ASSERT_TRUE(writer.Begin(error)) << error;
            writer.AddSet(set);
            EXPECT_TRUE(fs::exists(lib + "lists/en/new_set.lst.tmp"));
            if (finish) {
                const std::atomic<bool> stop{true};
                const LibraryWrite w = writer.Finish({}, 1, &stop);
                EXPECT_TRUE(w.cancelled);
                EXPECT_FALSE(w.changed);
                EXPECT_TRUE(w.error.empty()) << w.error;
            }
        }
        EXPECT_EQ(snapshot(), before) << finish;
    }

    // A stop that comes once the files are read stops before the sets are assembled.
    Write("roms/B Game/1.vgm", Vgm("One", "B Game"));
    std::atomic<bool> cancel{false};
    const ImportResult stopped = RunImport(Options(), [&](const ImportProgress& p) {
        if (p.done == p.total) cancel = true;
    }, &cancel);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(snapshot(), before);
    const ImportResult again = RunImport(Options());
    EXPECT_TRUE(again.changed);
    EXPECT_EQ(ReadSources(lib).size(), 2u);
}

// The demo library's import sets, as the generator's table says they must come out.
TEST(DemoImport, FindsEveryDemoSetWithItsTags) {
    ImportOptions o;
    o.romPaths = {"roms"};
    o.baseDir = TOLVAR_PROGRAM_DIR "/";
    o.handDatabase = TOLVAR_PROGRAM_DIR "/gamedb.txt";
    o.write = false;
    ImportResult r = RunImport(o);
    for (const demogen::DemoImportSet& want : demogen::demoImportSets()) {
        const std::string rel = want.relPath.substr(std::string("roms/").size());
        const ImportedSet* got = nullptr;
        for (const auto& s : r.sets)
            if (s.relPath == rel) got = &s;
        if (!want.playable) {
            EXPECT_EQ(got, nullptr) << rel;
            bool reported = false;
            for (const auto& p : r.problems) reported |= p.path.find(rel) != std::string::npos;
            EXPECT_TRUE(reported) << rel;
            continue;
        }
        ASSERT_NE(got, nullptr) << rel;
        EXPECT_EQ(got->title, want.title) << rel;
        EXPECT_EQ(got->titleJp, want.titleJp) << rel;
        EXPECT_EQ(got->maker, want.maker) << rel;
        EXPECT_EQ(got->year, want.year) << rel;
        ASSERT_EQ(got->songs.size(), want.tracks.size()) << rel;
        for (std::size_t i = 0; i < want.tracks.size(); ++i) {
            EXPECT_EQ(got->songs[i].title, want.tracks[i].title) << rel << " #" << i;
            EXPECT_EQ(got->songs[i].track, want.tracks[i].track) << rel << " #" << i;
        }
    }
    // The hand-described demo sets (zips directly in roms/) stay the hand-written ones.
    for (const auto& s : r.sets) EXPECT_NE(s.relPath.find('/'), std::string::npos) << s.relPath;
}

}  // namespace

// Music for the YM2608 plays its rhythm from the chip's own ROM, which the user must have in
// a ROM folder: an import without it says so once, however many files need it.
TEST_F(ImportTest, MissingYm2608RhythmRomIsReportedOnce) {
    auto opna = [](const std::string& title) {
        Bytes b = Vgm(title, "PC-98 Game");
        Put32(b, 0x48, 7987200);
        return b;
    };
    Write("roms/PC-98 Game/1.vgm", opna("One"));
    Write("roms/PC-98 Game/2.vgm", opna("Two"));
    Write("roms/Other/1.vgm", opna("Three"));
    RunImport(Options());
    int said = 0;
    for (const auto& p : ReadReport((dir_ / "library").string() + "/")) said += p.reason == "YM2608 rhythm samples not found";
    EXPECT_EQ(said, 1);

    Write("roms/ym2608_adpcm_rom.bin", Bytes(8192, 0));
    RunImport(Options());
    for (const auto& p : ReadReport((dir_ / "library").string() + "/"))
        EXPECT_NE(p.reason, "YM2608 rhythm samples not found") << p.path;
}
