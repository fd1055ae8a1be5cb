// The m3u parser on the playlist dialects that game-music sets ship: NEZplug lines with
// their header comments, plain and #EXTINF lines, and vgmstream's !tags.m3u.
// Thread contract: the test thread only.
#include "library/tags.h"

#include <gtest/gtest.h>

using namespace tolvar::library;

namespace {

TEST(M3u, NezplugLines) {
    const std::string text =
        "# @TITLE       Gradius II\r\n"
        "# @ARTIST      Konami Kukeiha Club\r\n"
        "# @DATE        1988\r\n"
        "# @COMPANY     Konami\r\n"
        "# @SYSTEM      Famicom\r\n"
        "\r\n"
        "gradius2.nsf::NSF,$0A,Aircraft Carrier,2:05,1:40,10\r\n"
        "gradius2.nsf::nsf,3,Title\\, Part 2,1:02:03.5,,5.250\r\n"
        "gradius2.nsf::NSF,12\r\n"
        "gradius2.nsf::NSF,$1f,Boss,45,10-,3,2\r\n"
        "game.kss::KSS,12,Decimal is zero-based for KSS,0:30\r\n"
        "bad.nsf::NSF,0,One-based decimal has no track 0\r\n"
        "bad.nsf::NSF,$xyz,Not a number\r\n"
        "bad.nsf::,3,No type\r\n";
    M3uPlaylist p = ParseM3u(text);
    EXPECT_EQ(p.title, "Gradius II");
    EXPECT_EQ(p.artist, "Konami Kukeiha Club");
    EXPECT_EQ(p.year, "1988");
    EXPECT_EQ(p.maker, "Konami");
    EXPECT_EQ(p.system, "Famicom");
    ASSERT_EQ(p.entries.size(), 5u);

    const M3uEntry& a = p.entries[0];
    EXPECT_EQ(a.file, "gradius2.nsf");
    EXPECT_EQ(a.type, "NSF");
    EXPECT_EQ(a.track, 10);
    EXPECT_EQ(a.title, "Aircraft Carrier");
    EXPECT_EQ(a.lengthMs, 125000);
    EXPECT_EQ(a.loopMs, 100000);
    EXPECT_EQ(a.fadeMs, 10000);

    const M3uEntry& b = p.entries[1];
    EXPECT_EQ(b.type, "NSF");
    EXPECT_EQ(b.track, 2);
    EXPECT_EQ(b.title, "Title, Part 2");
    EXPECT_EQ(b.lengthMs, 3723500);
    EXPECT_EQ(b.loopMs, -1);
    EXPECT_EQ(b.fadeMs, 5250);

    const M3uEntry& c = p.entries[2];  // only the track: everything else unknown
    EXPECT_EQ(c.track, 11);
    EXPECT_EQ(c.title, "");
    EXPECT_EQ(c.lengthMs, -1);
    EXPECT_EQ(c.fadeMs, -1);

    const M3uEntry& d = p.entries[3];  // a loop counted from the end has no length
    EXPECT_EQ(d.track, 31);
    EXPECT_EQ(d.lengthMs, 45000);
    EXPECT_EQ(d.loopMs, -1);
    EXPECT_EQ(d.fadeMs, 3000);

    EXPECT_EQ(p.entries[4].type, "KSS");
    EXPECT_EQ(p.entries[4].track, 12);
}

TEST(M3u, PlainCommentHeaderAndExtinf) {
    const std::string text =
        "#EXTM3U\n"
        "# Game: Mega Man 2\n"
        "# Composer: Takashi Tateishi\n"
        "# Artist: Manami Matsumae\n"
        "# Copyright: (C)1988 Capcom Co., Ltd.\n"
        "# System: NES\n"
        "# Ripper: someone\n"
        "#EXTINF:185,Dr. Wily Stage 1\n"
        "01 Wily 1.vgz\n"
        "#EXTINF:-1,Unknown length\n"
        "dir\\02 Crash Man.vgz\n"
        "03 No tags.vgz\n";
    M3uPlaylist p = ParseM3u(text);
    EXPECT_EQ(p.title, "Mega Man 2");
    EXPECT_EQ(p.artist, "Manami Matsumae");  // an artist line wins over a composer line
    EXPECT_EQ(p.maker, "Capcom Co., Ltd.");
    EXPECT_EQ(p.year, "1988");
    EXPECT_EQ(p.system, "NES");
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(p.entries[0].file, "01 Wily 1.vgz");
    EXPECT_EQ(p.entries[0].track, -1);
    EXPECT_EQ(p.entries[0].type, "");
    EXPECT_EQ(p.entries[0].title, "Dr. Wily Stage 1");
    EXPECT_EQ(p.entries[0].lengthMs, 185000);
    EXPECT_EQ(p.entries[1].file, "dir\\02 Crash Man.vgz");
    EXPECT_EQ(p.entries[1].title, "Unknown length");
    EXPECT_EQ(p.entries[1].lengthMs, -1);
    EXPECT_EQ(p.entries[2].title, "");  // #EXTINF applies to one file only
}

TEST(M3u, VgmstreamTagsFile) {
    const std::string text =
        "# @ALBUM\tThunder Force IV\r\n"
        "# @ARTIST    Takeshi Yoshida, Tomomi Otani\r\n"
        "# @COMPANY   Technosoft\r\n"
        "# @YEAR 1992\r\n"
        "# $AUTOTRACK\r\n"
        "\r\n"
        "# %TITLE\tLightning Strikes Again\r\n"
        "# %ARTIST Someone else\r\n"
        "01.vgz\r\n"
        "# %TITLE    Fire Storm\r\n"
        "02.vgz\r\n"
        "03.vgz\r\n";
    M3uPlaylist p = ParseM3u(text);
    EXPECT_EQ(p.title, "Thunder Force IV");
    EXPECT_EQ(p.artist, "Takeshi Yoshida, Tomomi Otani");
    EXPECT_EQ(p.maker, "Technosoft");
    EXPECT_EQ(p.year, "1992");
    ASSERT_EQ(p.entries.size(), 3u);
    EXPECT_EQ(p.entries[0].title, "Lightning Strikes Again");
    EXPECT_EQ(p.entries[1].title, "Fire Storm");
    EXPECT_EQ(p.entries[2].title, "");
}

TEST(M3u, DecodesShiftJisAndLatin1Once) {
    // "# @TITLE ゲーム" and a title with a Shift-JIS trail byte that is a backslash (ソ).
    const std::string sjis =
        "# @TITLE \x83\x51\x81\x5B\x83\x80\r\n"
        "game.nsf::NSF,1,\x83\x5C\x83\x93\x83\x4F,1:00\r\n";
    M3uPlaylist p = ParseM3u(sjis);
    EXPECT_EQ(p.title, "ゲーム");
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].title, "ソング");
    EXPECT_EQ(p.entries[0].lengthMs, 60000);

    p = ParseM3u("# @TITLE Caf\xE9 Mus\xE9\x65\n");
    EXPECT_EQ(p.title, "Café Musée");

    p = ParseM3u("\xEF\xBB\xBFsong.vgm\n");  // a byte-order mark is not part of the file name
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].file, "song.vgm");

    EXPECT_TRUE(ParseM3u("").entries.empty());
    EXPECT_TRUE(ParseM3u("\n\r\n#\n# @\n").entries.empty());
}

}  // namespace
