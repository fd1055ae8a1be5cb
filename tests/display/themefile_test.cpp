// The colour file, the theme-name check, the theme folders and the error texts, without
// Qt. Single-threaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "oddfiles.h"
#include "display/themefile.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {

// The values a colour text sets, as "KEY=value" for every key that differs from its
// default, in table order.
std::string Changed(const ThemeValues& values) {
    const ThemeValues defaults;
    std::string out;
    for (std::size_t k = 0; k < kThemeKeyCount; ++k) {
        const auto key = static_cast<ThemeKey>(k);
        if (values[key] == defaults[key]) continue;
        if (!out.empty()) out += ' ';
        out += std::string(kThemeKeys[k].Name) + "=" + std::to_string(values[key]);
    }
    return out;
}

TEST(ThemeFile, DefaultsAreTheBuiltInLook) {
    const ThemeValues d;
    EXPECT_EQ(d[ThemeKey::MW_BGCOLOR], 11719905);
    EXPECT_EQ(d[ThemeKey::MW_TIMECOLOR], 0);  // black, unlike lblTime's design colour
    EXPECT_EQ(d[ThemeKey::TB_BORDERWIDTH], 2);
    EXPECT_EQ(d[ThemeKey::LW_PLAYINGCOLOR], 27082);
    EXPECT_EQ(d[ThemeKey::LW_SELCOLOR], 10534087);
    for (std::size_t k = 0; k < kThemeKeyCount; ++k)
        EXPECT_EQ(kThemeKeys[k].Kind == ThemeValueKind::Width, kThemeKeys[k].Name.ends_with("WIDTH"));
}

TEST(ThemeFile, LinesSetTheirKeys) {
    struct Case { const char* text; const char* changed; };
    const Case cases[] = {
        // One line makes the panel black; everything else keeps its default.
        {"MW_BGCOLOR:=000000", "MW_BGCOLOR=0"},
        // Keys are found anywhere in a line, a comment's marker included.
        {"; TB_BGCOLOR:=FFFFFF\r\n", "TB_BGCOLOR=16777215"},
        // Colours read blue first: B2D4E1 is red E1, green D4, blue B2.
        {"LW_SELCOLOR:=B2D4E1\n", "LW_SELCOLOR=11719905"},
        // Widths are decimal, and the number rule's "$" still means hexadecimal.
        {"TB_BORDERWIDTH:=3", "TB_BORDERWIDTH=3"},
        {"TB_BORDERWIDTH:=$3", "TB_BORDERWIDTH=3"},
        {"IB_BORDERWIDTH:=10\r\n", "IB_BORDERWIDTH=10"},
        // The value is trimmed of spaces and control characters on both sides.
        {"IB_BGCOLOR:= \t00ff00 \t\r\n", "IB_BGCOLOR=65280"},
        // Only the first key of the table counts.
        {"LV_BGCOLOR and MW_BGCOLOR:=0000FF", "MW_BGCOLOR=255"},
        // Lines without a key are free; blank lines, CR LF and a last line without LF.
        {"colours of my theme\r\n\r\n[main]\r\nMW_TIMECOLOR:=ABCDEF", "MW_TIMECOLOR=11259375"},
        // A later line for the same key wins.
        {"MW_BGCOLOR:=1\nMW_BGCOLOR:=2\n", "MW_BGCOLOR=2"},
        // Keys are case-sensitive.
        {"mw_bgcolor:=000000", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ColourFileResult r = ReadColourText(c.text);
        EXPECT_EQ(r.BadLine, 0);
        EXPECT_EQ(Changed(r.Values), c.changed);
    }
}

TEST(ThemeFile, FirstBadValueStopsTheReadingAtItsLine) {
    struct Case { const char* text; int line; const char* changedBefore; };
    const Case cases[] = {
        {"MW_BGCOLOR:=000000\r\n; comment\r\nTB_BGCOLOR:=GG0000\r\nLV_BGCOLOR:=000000\r\n", 3, "MW_BGCOLOR=0"},
        {"MW_BGCOLOR:=\n", 1, ""},                   // nothing after ":="
        {"MW_BGCOLOR 000000\n", 1, ""},              // no ":=" at all
        {"MW_BGCOLOR:=$000000\n", 1, ""},            // colours carry no prefix of their own
        {"MW_BGCOLOR:=0x10\n", 1, ""},
        {"MW_BGCOLOR:=12 34\n", 1, ""},              // inner spaces are not trimmed
        {"MW_BGCOLOR:=1 ; :=2\n", 1, ""},            // only the first ":=" splits
        {"MW_BGCOLOR:=123456789\n", 1, ""},          // beyond 32 bits
        {"\n\n\nTB_BORDERWIDTH:=3px\n", 4, ""},
        {"TB_BORDERWIDTH:=A\n", 1, ""},              // widths are decimal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ColourFileResult r = ReadColourText(c.text);
        EXPECT_EQ(r.BadLine, c.line);
        EXPECT_EQ(Changed(r.Values), c.changedBefore);
    }
}

TEST(ThemeFile, NamesMustNameAFolderDirectlyInTheThemeFolder) {
    for (const char* safe : {"Midnight", "my theme", " t ", "..x", "a.b", "~"}) EXPECT_TRUE(IsSafeThemeName(safe)) << safe;
    for (const char* unsafe : {"", "  ", "\t", ".", "..", "../x", "a/b", "/tmp", "x/", "..\\x", "a\\b"})
        EXPECT_FALSE(IsSafeThemeName(unsafe)) << unsafe;
    EXPECT_FALSE(IsSafeThemeName(std::string("a\0/..", 5)));
}

class ThemeFolders : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tolvar-themefile-XXXXXX";
        dir_ = mkdtemp(tmpl);
        appDir_ = dir_.string() + "/";
    }
    void TearDown() override { fs::remove_all(dir_); }
    void Theme(const std::string& name, bool colours) {
        fs::create_directories(dir_ / "theme" / name);
        if (colours) std::ofstream(dir_ / "theme" / name / "colors.ini") << "MW_BGCOLOR:=000000\r\n";
    }
    fs::path dir_;
    std::string appDir_;
};

TEST_F(ThemeFolders, OnlyFoldersWithAColourFileAreThemes) {
    EXPECT_TRUE(ListThemes(appDir_).empty());  // no theme folder at all
    Theme("Night", true);
    Theme("Empty", false);                      // no colors.ini: not offered
    Theme(" ", true);                           // a name that is no safe name
    fs::create_directories(dir_ / "theme" / "Odd" / "colors.ini");  // a folder, not a file
    std::ofstream(dir_ / "theme" / "colors.ini") << "x";             // a file, not a folder
    fs::create_directory_symlink(dir_ / "theme" / "Night", dir_ / "theme" / "Linked");
    std::vector<std::string> names = ListThemes(appDir_);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Linked", "Night"}));

    EXPECT_TRUE(HasColourFile(appDir_, "Night"));
    EXPECT_FALSE(HasColourFile(appDir_, "Empty"));
    EXPECT_FALSE(HasColourFile(appDir_, "Gone"));
    // A name that climbs out of the theme folder is refused although its file exists.
    EXPECT_TRUE(fs::exists(dir_ / "theme" / "Night" / ".." / "Night" / "colors.ini"));
    EXPECT_FALSE(HasColourFile(appDir_, "../theme/Night"));
    EXPECT_FALSE(HasColourFile(appDir_, (dir_ / "theme" / "Night").string()));

    const auto read = ReadColourFile(ThemeFolder(appDir_, "Night") / "colors.ini");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(Changed(read->Values), "MW_BGCOLOR=0");
    EXPECT_FALSE(ReadColourFile(ThemeFolder(appDir_, "Empty") / "colors.ini").has_value());
    EXPECT_FALSE(ReadWholeFile(dir_ / "theme" / "Odd" / "colors.ini").has_value());
}

// A theme's files are read through the same door as the program's others: a FIFO, a
// device, a huge file or a folder is refused at once and counts as missing.
TEST_F(ThemeFolders, WhatIsNoSmallRegularFileIsMissing) {
    Theme("Odd", false);
    const fs::path at = ThemeFolder(appDir_, "Odd") / "colors.ini";
    for (const auto& odd : test_support::kOddFiles) {
        odd.make(at, 16u * 1024 * 1024);
        bool offered = true, read = true;
        const auto took = test_support::TimedRead(at, [&] {
            offered = HasColourFile(appDir_, "Odd");
            read = ReadColourFile(at).has_value();
        });
        EXPECT_LT(took.count(), 1000) << odd.what;
        EXPECT_FALSE(offered) << odd.what;
        EXPECT_FALSE(read) << odd.what;
        EXPECT_TRUE(ListThemes(appDir_).empty()) << odd.what;
        fs::remove_all(at);
    }
}

// The theme kit's colour file is the template theme makers start from: it must list
// every key, at the built-in look's value.
TEST(ThemeFile, TheKitListsEveryKeyAtItsDefault) {
    const fs::path kit = TOLVAR_THEMEKIT;
    const std::optional<std::string> text = ReadWholeFile(kit / "colors.ini");
    ASSERT_TRUE(text.has_value());
    for (const ThemeKeyInfo& key : kThemeKeys) EXPECT_NE(text->find(std::string(key.Name) + ":="), std::string::npos) << key.Name;
    const ColourFileResult read = ReadColourText(*text);
    EXPECT_EQ(read.BadLine, 0);
    EXPECT_EQ(Changed(read.Values), "");
}

TEST(ThemeFile, ErrorTexts) {
    EXPECT_EQ(ThemeErrorText(ThemeError::MissingColourFile, "Night"),
              "Missing the theme file.\n\rCanceled loading the theme \"Night\".  ");
    EXPECT_EQ(ThemeErrorText(ThemeError::BadValue, "Night", 12),
              "The color.ini file contains unconvertable color value in line 12.  \n\r\n\r"
              "Canceled loading the theme \"Night\".  ");
    EXPECT_EQ(ThemeErrorText(ThemeError::InvalidBitmap, "a b"),
              "The theme contains an invalid bitmap file.  \n\r\n\rCanceled loading the theme \"a b\".  ");
    EXPECT_EQ(ThemeErrorText(ThemeError::MissingBitmap, "x"),
              "Bitmap file(s) is missing.  \n\r\n\rCanceled loading the theme \"x\".  ");
}

}  // namespace
