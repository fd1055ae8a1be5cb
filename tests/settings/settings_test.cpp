#include "settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

#include "oddfiles.h"

namespace tolvar::settings {
// Failures show the settings as file text plus the two values the file does not carry.
void PrintTo(const Settings& s, std::ostream* os) {
    *os << "\n" << SaveIniText(s) << "StartRomName=" << s.StartRomName << " EnglishMode=" << s.EnglishMode;
}
}  // namespace tolvar::settings

namespace fs = std::filesystem;
using namespace tolvar::settings;

namespace {

Settings defaults(bool japanese = false) { return DefaultSettings(100, 200, 300, 120, japanese); }

Settings read(std::string_view text, Settings s = defaults(),
              const std::set<std::string>& folders = {}) {
    LoadIniFromText(text, s, [&](const std::string& p) { return folders.count(p) > 0; });
    return s;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("tolvar-settings-" + std::to_string(::getpid()));
    TempDir() { fs::remove_all(path); fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

}  // namespace

TEST(SettingsWrite, DefaultsGiveEveryLineWithCrLf) {
    const std::string expected =
        "# Tolvar for M1 settings\r\n"
        "# Editing by hand is not recommended ;)\r\n"
        "\r\n"
        "[Pathes]\r\n"
        "ROM_PATH:=roms\r\n"
        "WAV_PATH:=waves\r\n"
        "\r\n"
        "[Main Window]\r\n"
        "MAIN_X:=100\r\n"
        "MAIN_Y:=200\r\n"
        "\r\n"
        "[Track List]\r\n"
        "LIST:=ON\r\n"
        "LIST_X:=100\r\n"
        "LIST_Y:=320\r\n"
        "LIST_W:=300\r\n"
        "LIST_H:=120\r\n"
        "\r\n"
        "[Voices]\r\n"
        "VOICES:=OFF\r\n"
        "VOICES_X:=400\r\n"
        "VOICES_Y:=200\r\n"
        "\r\n"
        "[Load Window]\r\n"
        "QUERY1:=--\r\n"
        "QUERY2:=--\r\n"
        "QUERY3:=--\r\n"
        "SELECT:=\r\n"
        "LISTVIEWSORT:=1\r\n"
        "SHOW_MISSINGS:=ON\r\n"
        "\r\n"
        "[Options]\r\n"
        "NORMALIZE:=ON\r\n"
        "ALWAYS_ALBUM_MODE:=ON\r\n"
        "AUTO_MOVE_ON:=ON\r\n"
        "PEAKS:=ON\r\n"
        "HEXADECIMAL:=OFF\r\n"
        "USE_DEFAULT_TIME:=OFF\r\n"
        "OVERRIDE_DEFAULT:=ON\r\n"
        "DEFAULT_MINUTES:=2\r\n"
        "DEFAULT_SECONDS:=0\r\n"
        "LOOP_COUNT:=2\r\n"
        "FADE_LENGTH:=2000\r\n"
        "\r\n"
        "[Misc]\r\n"
        "THEME:=\r\n"
        "KEEP_SCROLL:=ON\r\n"
        "LANGUAGE:=EN\r\n";
    EXPECT_EQ(SaveIniText(defaults()), expected);

    auto jp = defaults(true);
    EXPECT_FALSE(jp.EnglishMode);
    EXPECT_TRUE(SaveIniText(jp).ends_with("\r\nLANGUAGE:=JP\r\n"));
}

TEST(SettingsWrite, ValuesAsTheyAre) {
    auto s = defaults();
    s.RomPaths = {"/a", "", "/b c"};
    s.SelectedRomName = "outrun";
    s.StartRomName = "ignored";
    s.SortColumn = -3;
    s.MainX = -20;
    s.LanguageSetting = false;  // changed in the Options dialog; EnglishMode stays until restart
    const std::string text = SaveIniText(s);
    for (const char* l : {"\r\nROM_PATH:=/a;;/b c\r\n", "\r\nSELECT:=outrun\r\n", "\r\nLISTVIEWSORT:=-3\r\n",
                          "\r\nMAIN_X:=-20\r\n", "\r\nLANGUAGE:=JP\r\n"})
        EXPECT_NE(text.find(l), std::string::npos) << l;

    s.RomPaths.clear();
    EXPECT_EQ(SaveIniText(s).find("ROM_PATH"), std::string::npos);
}

// Every key the file holds, each away from the defaults it is read into, comes back as
// written; the language read sets the language in force too.
TEST(SettingsRead, RoundTripOfChangedValues) {
    auto s = defaults(true);
    s.RomPaths = {"/music/roms", "", "/other"};
    s.WavPath = "/wav";
    s.MainX = -5; s.MainY = 7;
    s.ListVisible = false; s.ListX = 1; s.ListY = -2; s.ListW = 3; s.ListH = 4;
    s.VoicesVisible = true; s.VoicesX = -9; s.VoicesY = 11;
    s.LoopCount = 0; s.FadeMs = 0;
    s.MakerFilter = " a b "; s.BoardFilter = ""; s.YearFilter = "1987";
    s.SelectedRomName = s.StartRomName = "  sf2 ";
    s.SortColumn = -7;
    s.ShowMissings = s.Normalize = s.AlwaysAlbumMode = s.AutoMoveOn = s.Peaks = false;
    s.HexNumbers = s.UseDefaultTime = true;
    s.OverrideDefault = s.KeepScroll = false;
    s.DefaultMinutes = 59; s.DefaultSeconds = 31;
    s.ThemeName = "dark ";
    s.LanguageSetting = s.EnglishMode = false;
    const std::string text = SaveIniText(s);
    // Each key's line differs from the defaults' line: the case leaves no key out.
    auto lines = [](std::string_view t) {
        std::vector<std::string_view> out;
        for (std::size_t at = 0, end; (end = t.find("\r\n", at)) != std::string_view::npos; at = end + 2)
            out.push_back(t.substr(at, end - at));
        return out;
    };
    const std::string defaultText = SaveIniText(defaults());
    const auto written = lines(text), defaultLines = lines(defaultText);
    ASSERT_EQ(written.size(), defaultLines.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i].find(":=") != std::string_view::npos) {
            EXPECT_NE(written[i], defaultLines[i]);
        }
    }

    s.SelectedRomName.clear();  // SELECT is read into StartRomName only
    EXPECT_EQ(read(text, defaults(), {s.WavPath}), s);
    // LF-only line ends read the same.
    std::string lf = text;
    for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.erase(p, 1);
    EXPECT_EQ(read(lf, defaults(), {s.WavPath}), s);
}

TEST(SettingsRead, RomPathSplitting) {
    struct Case { const char* text; std::vector<std::string> dirs; };
    const Case cases[] = {
        {"ROM_PATH:=a;b", {"a", "b"}},
        {"ROM_PATH:=a;b;", {"a", "b"}},
        {"ROM_PATH:=", {""}},
        {"ROM_PATH:=a;;b", {"a", "", "b"}},
        {"ROM_PATH:=C:\\;d\\\\", {"C:", "d\\"}},
        {"ROM_PATH:=dir;with;semicolons", {"dir", "with", "semicolons"}},
        {"ROM_PATH:=first\nROM_PATH:=second", {"second"}},
        {"ROM_PATH:= x :=y", {" x :=y"}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text).RomPaths, c.dirs) << c.text;
}

// A folder's own ";" (and a backslash at its end, which older files use as a separator's
// companion) is escaped, so every name reads back as the one folder it is; names without
// them are written as before.
TEST(SettingsRead, RomFoldersWithSeparatorsRoundTrip) {
    struct Case { std::vector<std::string> dirs; const char* line; };
    const Case cases[] = {
        {{"/music/a;b", "/other"}, "ROM_PATH:=/music/a%3Bb;/other"},
        {{";", ";;x;"}, "ROM_PATH:=%3B;%3B%3Bx%3B"},
        {{"/m/dir\\", "/m/in\\side"}, "ROM_PATH:=/m/dir%5C;/m/in\\side"},
        {{"/m/a%3Bb", "/m/50%", "/m/%25", "/m/%5C"}, "ROM_PATH:=/m/a%253Bb;/m/50%;/m/%2525;/m/%255C"},
        {{"/m/100% sure", "/plain"}, "ROM_PATH:=/m/100% sure;/plain"},
    };
    for (const Case& c : cases) {
        auto s = defaults();
        s.RomPaths = c.dirs;
        const std::string text = SaveIniText(s);
        EXPECT_NE(text.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << c.line;
        EXPECT_EQ(read(text).RomPaths, c.dirs) << c.line;
    }
    // Older files hold no escapes: an unknown "%" sequence stays as it is.
    EXPECT_EQ(read("ROM_PATH:=/m/%3b%41%;x%3").RomPaths, (std::vector<std::string>{"/m/%3b%41%", "x%3"}));
}

TEST(SettingsRead, OnOffAndGroupOrder) {
    struct Case { const char* text; bool Settings::*field; bool expected; };
    const Case cases[] = {
        {"PEAKS:=off", &Settings::Peaks, true},
        {"#PEAKS:=OFF", &Settings::Peaks, false},
        {"PEAKS", &Settings::Peaks, true},
        {"HEXADECIMAL:=yes", &Settings::HexNumbers, true},
        {"NORMALIZE OFF", &Settings::Normalize, false},
        {"LIST:=OFF", &Settings::ListVisible, false},
        {"USE_DEFAULT_TIME:=ON", &Settings::UseDefaultTime, true},
        // Only the first key of the middle group counts: LIST: wins over PEAKS.
        {"LIST:=ON PEAKS:=OFF", &Settings::Peaks, true},
        {"LIST:=ON PEAKS:=OFF", &Settings::ListVisible, false},
        // The last group is tested regardless of the middle one.
        {"KEEP_SCROLL USE_DEFAULT_TIME:=ON", &Settings::UseDefaultTime, true},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text).*c.field, c.expected) << c.text;

    // A line in another form is still searched: a key of the middle group earlier in the
    // order takes it.
    auto s = read(" QUERY1:=PEAKS fan");
    EXPECT_EQ(s.MakerFilter, "--");
    EXPECT_TRUE(s.Peaks);
}

// A line that begins with a key as the file writes it belongs to that key alone, so every
// value the program writes reads back, whatever key names it holds.
TEST(SettingsRead, ValuesHoldingKeyNamesRoundTrip) {
    struct Case { const char* text; std::string Settings::*field; const char* value; };
    const Case cases[] = {
        {"THEME:=PEAKS_OFF", &Settings::ThemeName, "PEAKS_OFF"},
        {"THEME:=THEME:=NORMALIZE", &Settings::ThemeName, "THEME:=NORMALIZE"},
        {"QUERY1:=LIST:", &Settings::MakerFilter, "LIST:"},
        {"QUERY1:=PEAKS fan", &Settings::MakerFilter, "PEAKS fan"},
        {"QUERY2:=SELECT:=x OFF", &Settings::BoardFilter, "SELECT:=x OFF"},
        {"SELECT:=LANGUAGE:=JP", &Settings::StartRomName, "LANGUAGE:=JP"},
    };
    for (const auto& c : cases) {
        const Settings s = read(c.text);
        EXPECT_EQ(s.*c.field, c.value) << c.text;
        // Nothing else moved: the value's key names did not act.
        Settings expected = defaults();
        expected.*c.field = c.value;
        EXPECT_EQ(s, expected) << c.text;
    }
    EXPECT_EQ(read("LIST:=OFF").ListVisible, false);  // a flag in the written form still reads "OFF"
    EXPECT_EQ(read("PEAKS:=OFF").Peaks, false);

    // Every text the file carries at once, each naming other keys.
    auto s = defaults();
    s.RomPaths = {"/m/THEME:=x", "/m/PEAKS_OFF"};
    s.WavPath = "/w/NORMALIZE OFF LIST:";
    s.MakerFilter = "LIST:";
    s.BoardFilter = "DEFAULT_MINUTES:=9";
    s.SelectedRomName = s.StartRomName = "ROM_PATH:=z";
    s.ThemeName = "THEME:=NORMALIZE";
    const Settings back = read(SaveIniText(s), defaults(), {s.WavPath});
    s.SelectedRomName.clear();  // SELECT is read into StartRomName only
    EXPECT_EQ(back, s);
}

TEST(SettingsRead, TextsKeepBlanksAndSelectGoesToStart) {
    auto s = read("QUERY1:=  a \r\nQUERY2:= b:=c\r\nSELECT:= pacman \r\nTHEME:= t \r\n");
    EXPECT_EQ(s.MakerFilter, "  a ");
    EXPECT_EQ(s.BoardFilter, " b:=c");
    EXPECT_EQ(s.StartRomName, " pacman ");
    EXPECT_EQ(s.SelectedRomName, "");
    EXPECT_EQ(s.ThemeName, " t ");
    // A lone CR is part of the line; only CR LF and LF end one.
    EXPECT_EQ(read("THEME:=a\rb").ThemeName, "a\rb");
}

TEST(SettingsRead, Language) {
    struct Case { const char* text; bool japaneseLocale; bool english; };
    const Case cases[] = {
        {"LANGUAGE:=JP", false, false}, {"LANGUAGE:=EN", true, true},
        {"LANGUAGE:=en", true, false},  {"LANGUAGE:=jp", false, true},
        {"LANGUAGE:=EN ", true, false}, {"LANGUAGE", false, true},
    };
    for (const auto& c : cases) {
        auto s = read(c.text, defaults(c.japaneseLocale));
        EXPECT_EQ(s.LanguageSetting, c.english) << c.text;
        EXPECT_EQ(s.EnglishMode, c.english) << c.text;
    }
}

TEST(SettingsRead, WavPathOnlyWhenFolderExists) {
    EXPECT_EQ(read("WAV_PATH:=/out", defaults(), {"/out"}).WavPath, "/out");
    EXPECT_EQ(read("WAV_PATH:=/nowhere", defaults(), {"/out"}).WavPath, "waves");

    TempDir dir;
    const auto wav = (dir.path / "wav out").string();
    fs::create_directory(wav);
    const auto ini = dir.path / "tolvar.ini";
    std::ofstream(ini, std::ios::binary) << "WAV_PATH:=" << wav << "\r\nTHEME:=x\r\n";
    auto s = defaults();
    EXPECT_TRUE(LoadSettings(ini.string(), s).ok());
    EXPECT_EQ(s.WavPath, wav);
    std::ofstream(ini, std::ios::binary) << "WAV_PATH:=" << (dir.path / "gone").string() << "\r\n";
    s = defaults();
    EXPECT_TRUE(LoadSettings(ini.string(), s).ok());
    EXPECT_EQ(s.WavPath, "waves");
}

TEST(SettingsRead, NumbersNotDecimalAreIgnored) {
    struct Case { const char* text; int listX; };
    const Case cases[] = {
        {"LIST_X:=42", 42},        {"LIST_X:=-42", -42},     {"LIST_X:=+7", 7},
        {"LIST_X:=  5", 5},        {"LIST_X:=5 ", 100},      {"LIST_X:=", 100},
        {"LIST_X:=-", 100},        {"LIST_X:=$10", 100},     {"LIST_X:=0x10", 100},
        {"LIST_X:=1.5", 100},      {"LIST_X:=abc", 100},     {"LIST_X:=2147483647", 2147483647},
        {"LIST_X:=-2147483648", -2147483647 - 1},            {"LIST_X:=2147483648", 100},
        {"LIST_X:=99999999999999999999", 100},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text).ListX, c.listX) << c.text;

    // Reading goes on after a bad line.
    auto s = read("DEFAULT_MINUTES:=x\r\nDEFAULT_SECONDS:=15\r\nMAIN_Y:=1e3\r\nLIST_H:=9\r\n");
    EXPECT_EQ(s.DefaultMinutes, 2);
    EXPECT_EQ(s.DefaultSeconds, 15);
    EXPECT_EQ(s.MainY, 200);
    EXPECT_EQ(s.ListH, 9);
}

// A file written before the loop, fade and Voices keys reads as it did, and those keys
// keep a fresh start's values; out of their ranges they are ignored.
TEST(SettingsRead, OlderFilesAndTheLoopAndFadeRanges) {
    const std::string older =
        "[Track List]\r\nLIST:=OFF\r\nLIST_X:=5\r\n[Options]\r\nAUTO_MOVE_ON:=OFF\r\nDEFAULT_SECONDS:=30\r\n";
    Settings expected = defaults();
    expected.ListVisible = false;
    expected.ListX = 5;
    expected.AutoMoveOn = false;
    expected.DefaultSeconds = 30;
    const Settings s = read(older);
    EXPECT_EQ(s, expected);
    EXPECT_EQ(s.LoopCount, 2);
    EXPECT_EQ(s.FadeMs, 2000);
    EXPECT_FALSE(s.VoicesVisible);
    EXPECT_EQ(s.VoicesX, 400);  // right of the main window's 300 pixels at 100

    struct Case { const char* text; int loops, fade; };
    const Case cases[] = {
        {"LOOP_COUNT:=0", 0, 2000},   {"LOOP_COUNT:=9", 9, 2000},      {"LOOP_COUNT:=10", 2, 2000},
        {"LOOP_COUNT:=-1", 2, 2000},  {"FADE_LENGTH:=0", 2, 0},        {"FADE_LENGTH:=10000", 2, 10000},
        {"FADE_LENGTH:=10001", 2, 2000}, {"FADE_LENGTH:=-5", 2, 2000}, {"FADE_LENGTH:=1s", 2, 2000},
    };
    for (const auto& c : cases) {
        const Settings r = read(c.text);
        EXPECT_EQ(r.LoopCount, c.loops) << c.text;
        EXPECT_EQ(r.FadeMs, c.fade) << c.text;
    }
}

TEST(SettingsRead, SortColumnOutsideRangeBecomesOne) {
    struct Case { const char* text; int column; };
    const Case cases[] = {
        {"LISTVIEWSORT:=7", 7},  {"LISTVIEWSORT:=-7", -7}, {"LISTVIEWSORT:=0", 0},
        {"LISTVIEWSORT:=8", 1},  {"LISTVIEWSORT:=-8", 1},  {"LISTVIEWSORT:=x", 3},
    };
    for (const auto& c : cases) {
        auto s = defaults();
        s.SortColumn = 3;
        EXPECT_EQ(read(c.text, s).SortColumn, c.column) << c.text;
    }
}

TEST(SettingsFile, MissingFileAndUnreadableFile) {
    TempDir dir;
    auto s = defaults();
    EXPECT_TRUE(LoadSettings((dir.path / "tolvar.ini").string(), s).ok());
    EXPECT_EQ(s, defaults());

    // A directory where the file should be cannot be read: defaults stay, error returned.
    fs::create_directory(dir.path / "tolvar.ini");
    const tolvar::Result err = LoadSettings((dir.path / "tolvar.ini").string(), s);
    ASSERT_FALSE(err.ok());
    EXPECT_NE(err.message().find("tolvar.ini"), std::string::npos);
    EXPECT_EQ(s, defaults());
}

TEST(SettingsFile, WhatIsNoSmallRegularFileGivesTheDefaultsAndItsReason) {
    TempDir dir;
    const auto ini = dir.path / "tolvar.ini";
    for (const auto& odd : tolvar::test_support::kOddFiles) {
        odd.make(ini, 1024 * 1024);
        auto s = defaults();
        tolvar::Result error;
        const auto took = tolvar::test_support::TimedRead(ini, [&] { error = LoadSettings(ini.string(), s); });
        EXPECT_LT(took.count(), 1000) << odd.what;
        EXPECT_EQ(s, defaults()) << odd.what;
        ASSERT_FALSE(error.ok()) << odd.what;
        EXPECT_EQ(error.message().rfind("Cannot read the settings file \"" + ini.string() + "\": " + odd.reason, 0), 0u)
            << odd.what << ": " << error.message();
        fs::remove_all(ini);
    }
}

TEST(SettingsFile, SaveReplacesAndFailedSaveKeepsOldFile) {
    TempDir dir;
    const auto ini = dir.path / "tolvar.ini";
    std::ofstream(ini, std::ios::binary) << "old";
    auto s = defaults();
    s.ThemeName = "blue";
    ASSERT_TRUE(SaveSettings(ini.string(), s).ok());
    EXPECT_EQ(slurp(ini), SaveIniText(s));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);

    auto back = defaults();
    ASSERT_TRUE(LoadSettings(ini.string(), back).ok());
    EXPECT_EQ(back.ThemeName, "blue");

    EXPECT_FALSE(SaveSettings((dir.path / "missing" / "tolvar.ini").string(), s).ok());

    // The temporary file cannot be made: the existing settings stay as they were.
    fs::create_directories(dir.path / "tolvar.ini.tmp" / "inside");
    auto other = s;
    other.ThemeName = "red";
    EXPECT_FALSE(SaveSettings(ini.string(), other).ok());
    EXPECT_EQ(slurp(ini), SaveIniText(s));
    fs::remove_all(dir.path / "tolvar.ini.tmp");

    // A leftover temporary file that is a FIFO or a link is replaced, never written
    // through: the save neither blocks nor touches the link's target.
    std::ofstream(dir.path / "target", std::ios::binary) << "keep";
    for (bool fifo : {true, false}) {
        if (fifo)
            ASSERT_EQ(::mkfifo((dir.path / "tolvar.ini.tmp").c_str(), 0600), 0);
        else
            fs::create_symlink(dir.path / "target", dir.path / "tolvar.ini.tmp");
        EXPECT_TRUE(SaveSettings(ini.string(), other).ok()) << fifo;
        EXPECT_EQ(slurp(ini), SaveIniText(other)) << fifo;
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / "tolvar.ini.tmp"))) << fifo;
    }
    EXPECT_EQ(slurp(dir.path / "target"), "keep");

    // The rename cannot replace a non-empty directory: the save fails and nothing is left behind.
    const auto blocked = dir.path / "blocked.ini";
    fs::create_directories(blocked / "inside");
    EXPECT_FALSE(SaveSettings(blocked.string(), s).ok());
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    EXPECT_FALSE(fs::exists(dir.path / "blocked.ini.tmp"));
}
