// ROM sets of every kind: zips, other archives (a solid 7z, a hand-built RAR, tar), folders
// and loose music files, told apart by what they are; and the loads that use them.
#include "engine_fixture.h"
#include "gamefiles/romset.h"
#include "set_writer.h"

#include <sys/stat.h>

using namespace enginetest;
using tolvar::engine::RomSet;

namespace {

class RomSets : public EngineTest {
protected:
    std::string path(const std::string& name) { return (dir_ / name).string(); }
    std::unique_ptr<RomSet> open(const std::string& name, const std::vector<std::string>& wanted = {}) {
        std::string why;
        auto set = RomSet::open(path(name), why, wanted);
        EXPECT_TRUE(set) << name << ": " << why;
        return set;
    }
    std::string openFails(const std::string& name) {
        std::string why;
        auto set = RomSet::open(path(name), why);
        EXPECT_FALSE(set) << name;
        EXPECT_FALSE(why.empty()) << name;
        return why;
    }
    Bytes read(const RomSet& set, const std::string& name) {
        Bytes out;
        std::string why;
        long long index = set.find(name);
        EXPECT_GE(index, 0) << name;
        if (index >= 0) {
            EXPECT_TRUE(set.read(index, out, why)) << name << ": " << why;
        }
        return out;
    }
};

const Bytes kA = demogen::makeToneVgm(440, 0.2), kB = demogen::makeToneVgm(880, 0.2);

// Bytes that do not compress, so that a cut in the compressed stream falls inside them.
Bytes noise(std::size_t size) {
    Bytes b(size);
    std::uint32_t x = 12345;
    for (auto& byte : b) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

TEST_F(RomSets, SolidSevenZipReadsWantedEntriesInTheListingPassAndOthersOnDemand) {
    Bytes notes(300000, 'n');
    writeArchive(path("set.7z"), ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE,
                 {{"a.vgm", kA}, {"notes.txt", notes}, {"sub/B.vgm", kB}});
    auto set = open("set.7z", {"A.VGM", "sub/b.vgm"});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->kind(), RomSet::Kind::Archive);
    EXPECT_EQ(set->names(), (std::vector<std::string>{"a.vgm", "notes.txt", "sub/B.vgm"}));
    EXPECT_EQ(read(*set, "a.vgm"), kA);
    EXPECT_EQ(read(*set, "SUB/b.VGM"), kB);
    EXPECT_EQ(read(*set, "notes.txt"), notes);  // not wanted: a pass of its own
    EXPECT_EQ(read(*set, "a.vgm"), kA);         // handed out once, then read again
    EXPECT_EQ(set->find("missing.vgm"), -1);
}

TEST_F(RomSets, ArchivesListOnlyPlainFiles) {
    writeArchive(path("set.tar"), ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP,
                 {{"dir", {}, AE_IFDIR},
                  {"a.vgm", kA},
                  {"link.vgm", {}, AE_IFLNK, "a.vgm"},
                  {"hard.vgm", {}, AE_IFREG, "", "a.vgm"},
                  {"dir/b.vgm", kB}});
    auto set = open("set.tar", {"hard.vgm"});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->names(), (std::vector<std::string>{"a.vgm", "dir/b.vgm"}));
    EXPECT_EQ(read(*set, "dir/b.vgm"), kB);
}

TEST_F(RomSets, HandBuiltRarsReadSolidOrNot) {
    for (bool solid : {true, false}) {
#ifndef TOLVAR_HAVE_UNARR
        if (solid) continue;  // built without unarr: libarchive alone refuses solid RAR 4
#endif
        demogen::writeFile(path("set.rsn"), makeStoredRar({{"a.vgm", kA}, {"b.vgm", kB}}, solid));
        auto set = open("set.rsn", {"b.vgm"});
        ASSERT_TRUE(set) << solid;
        EXPECT_EQ(set->kind(), RomSet::Kind::Archive);
        EXPECT_EQ(set->names(), (std::vector<std::string>{"a.vgm", "b.vgm"}));
        EXPECT_EQ(read(*set, "b.vgm"), kB) << solid;
        EXPECT_EQ(read(*set, "a.vgm"), kA) << solid;
    }
}

TEST_F(RomSets, DamagedArchivesFailWithAReason) {
    Bytes sevenZip;
    writeArchive(path("good.7z"), ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, {{"a.vgm", kA}, {"b.vgm", kB}});
    {
        std::ifstream in(path("good.7z"), std::ios::binary);
        sevenZip.assign(std::istreambuf_iterator<char>(in), {});
    }
    Bytes cut7z(sevenZip.begin(), sevenZip.begin() + static_cast<long>(sevenZip.size() / 2));
    demogen::writeFile(path("cut.7z"), cut7z);
    // A RAR 5 signature before garbage is a broken archive, never a loose music file.
    Bytes rar5{'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
    rar5.resize(200, 0xEE);
    demogen::writeFile(path("garbage.rar"), rar5);
    // A gzipped tar cut inside its second entry: the archive fails part way.
    writeArchive(path("good.tgz"), ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP,
                 {{"a.vgm", kA}, {"noise.bin", noise(200000)}});
    auto tgz = [&] { std::ifstream in(path("good.tgz"), std::ios::binary); return Bytes(std::istreambuf_iterator<char>(in), {}); }();
    demogen::writeFile(path("cut.tgz"), Bytes(tgz.begin(), tgz.begin() + static_cast<long>(tgz.size() * 2 / 3)));
    for (const char* name : {"cut.7z", "garbage.rar", "cut.tgz"}) {
        std::string why = openFails(name);
        EXPECT_NE(why.find(path(name)), std::string::npos) << why;
    }
}

TEST_F(RomSets, EntriesOverTheCapAreRefusedAndTheRestStillReads) {
    writeArchive(path("big.tgz"), ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_GZIP,
                 {{"huge.vgm", Bytes(tolvar::engine::kMaxEntryBytes + 1, 0)}, {"a.vgm", kA}});
    auto set = open("big.tgz", {"huge.vgm", "a.vgm"});
    ASSERT_TRUE(set);
    Bytes out;
    std::string why;
    EXPECT_FALSE(set->read(set->find("huge.vgm"), out, why));
    EXPECT_NE(why.find("larger than 64 MiB"), std::string::npos) << why;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(read(*set, "a.vgm"), kA);
}

TEST_F(RomSets, FoldersHoldTheirPlainFilesOnly) {
    demogen::writeFile(path("folder/a.vgm"), kA);
    demogen::writeFile(path("folder/B.vgm"), kB);
    demogen::writeFile(path("folder/sub/c.vgm"), kA);
    ASSERT_EQ(::mkfifo(path("folder/pipe.vgm").c_str(), 0600), 0);
    fs::create_symlink("a.vgm", path("folder/alias.vgm"));
    auto set = open("folder");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->kind(), RomSet::Kind::Folder);
    EXPECT_EQ(set->names(), (std::vector<std::string>{"B.vgm", "a.vgm", "alias.vgm"}));
    EXPECT_EQ(read(*set, "b.vgm"), kB);
    EXPECT_EQ(read(*set, "alias.vgm"), kA);
    // A file swapped for a FIFO after the listing is refused, not waited on.
    fs::remove(path("folder/a.vgm"));
    ASSERT_EQ(::mkfifo(path("folder/a.vgm").c_str(), 0600), 0);
    Bytes out;
    std::string why;
    EXPECT_FALSE(set->read(set->find("a.vgm"), out, why));
    EXPECT_NE(why.find("FIFO"), std::string::npos) << why;
}

TEST_F(RomSets, LooseFilesBringTheirPlaylistsAlong) {
    demogen::writeFile(path("music/Song.One.nsf"), demogen::makeDemoNsf());
    demogen::writeFile(path("music/Song.One.m3u"), Bytes{'x'});
    demogen::writeFile(path("music/Song.One.M3U"), Bytes{'y'});
    demogen::writeFile(path("music/Song.m3u"), Bytes{'z'});
    demogen::writeFile(path("music/Song.One.nsf.m3u"), Bytes{'z'});
    demogen::writeFile(path("music/Other.nsf"), demogen::makeDemoNsf());
    auto set = open("music/Song.One.nsf");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->kind(), RomSet::Kind::File);
    EXPECT_EQ(set->names(), (std::vector<std::string>{"Song.One.nsf", "Song.One.M3U", "Song.One.m3u"}));
    EXPECT_EQ(read(*set, "Song.One.nsf"), demogen::makeDemoNsf());
    EXPECT_EQ(read(*set, "Song.One.m3u"), Bytes{'x'});  // the exact name before the other case

    // Gzip is no archive by itself: a VGZ is a loose music file, and so is an empty file.
    writeArchive(path("tone.vgz"), ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, {{"data", kA}});
    demogen::writeFile(path("empty.vgm"), {});
    for (const char* name : {"tone.vgz", "empty.vgm"}) {
        auto loose = open(name);
        ASSERT_TRUE(loose) << name;
        EXPECT_EQ(loose->kind(), RomSet::Kind::File) << name;
        EXPECT_EQ(loose->names(), std::vector<std::string>{name});
    }
}

TEST_F(RomSets, OnlyFilesAndFoldersAreSets) {
    ASSERT_EQ(::mkfifo(path("pipe.zip").c_str(), 0600), 0);
    struct { std::string path; const char* says; } cases[] = {
        {path("pipe.zip"), "FIFO"}, {"/dev/null", "device"}, {path("missing.zip"), "No such file"}, {"", "empty"}};
    for (auto& c : cases) {
        std::string why;
        EXPECT_FALSE(RomSet::open(c.path, why)) << c.path;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.path << ": " << why;
    }
}

// Loads through event 11 answers of every kind.
class SetLoads : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        database(R"(
[board 1]
name = b
hardware = SN76489
[game tone]
title = Tone
board = 1
file = a440.vgm
file = b880.vgm
song = 1, a440.vgm
song = 2, b880.vgm
[game clone]
title = Clone
parent = tone
board = 1
file = c220.vgm
file = b880.vgm
song = 1, c220.vgm
song = 2, b880.vgm
[game nsf]
title = NSF
board = 1
file = demo.nsf
[game plain]
title = Plain NSF
board = 1
file = demo.nsf
)");
        rom("plain", {{"demo.nsf", demogen::makeDemoNsf()}});
    }
    std::string path(const std::string& name) { return (dir_ / name).string(); }
    double frequencyOfSong(int song) {
        rec.samples.clear();
        m1snd_run(M1SND_RUN_SONG, song);
        render(1);
        return frequencyOf(rec.samples, 4410, 22050);
    }
    std::vector<std::int16_t> firstSecond(const std::string& set, int song) {
        m1snd_setoption(M1SND_OPT_START_SONG, song);
        load(set);
        rec.samples.clear();
        render(1);
        return {rec.samples.begin(), rec.samples.begin() + 2 * 44100};
    }
};

TEST_F(SetLoads, SevenZipFolderAndParentRuleAcrossKinds) {
    // The parent is a solid 7z, the clone a folder that lacks one of its files.
    writeArchive(path("sets/tone.7z"), ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE,
                 {{"A440.VGM", demogen::makeToneVgm(440, 2)}, {"b880.vgm", demogen::makeToneVgm(880, 2)}});
    demogen::writeFile(path("sets/clone/c220.vgm"), demogen::makeToneVgm(220, 2));
    rec.answers = {{"tone.zip", path("sets/tone.7z")}, {"clone.zip", path("sets/clone")}};
    start();
    load("tone");
    EXPECT_EQ(rec.codesWithout10(), (std::vector<int>{11, 3, 6, 7}));
    EXPECT_NEAR(frequencyOfSong(1), 440, 4.4);
    EXPECT_NEAR(frequencyOfSong(2), 880, 8.8);

    rec.events.clear();
    load("clone");
    EXPECT_EQ(rec.requests(), (std::vector<std::string>{"clone.zip", "tone.zip"}));
    EXPECT_EQ(rec.codesWithout10(), (std::vector<int>{11, 11, 3, 6, 7}));
    EXPECT_NEAR(frequencyOfSong(1), 220, 2.2);
    EXPECT_NEAR(frequencyOfSong(2), 880, 8.8);
}

TEST_F(SetLoads, LooseNsfPlaysByThePlaylistBesideIt) {
    // The playlist's first entry is the file's third track.
    demogen::writeFile(path("music/demo.nsf"), demogen::makeDemoNsf());
    std::string m3u = "demo.nsf::NSF,3,Third,0:40,,\ndemo.nsf::NSF,1,First,0:40,,\n";
    demogen::writeFile(path("music/demo.m3u"), Bytes(m3u.begin(), m3u.end()));
    rec.answers = {{"nsf.zip", path("music/demo.nsf")}};
    start();
    auto third = firstSecond("plain", 3);
    auto first = firstSecond("plain", 1);
    ASSERT_NE(third, first);
    rec.events.clear();
    EXPECT_EQ(firstSecond("nsf", 1), third);
    EXPECT_EQ(rec.codesWithout10(), (std::vector<int>{11, 3, 6, 7}));
    EXPECT_EQ(firstSecond("nsf", 2), first);
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_MAX_SONG, gameNumber("nsf")), 2);
}

TEST_F(SetLoads, WhatIsNoSetFailsTheLoadAtOnce) {
    ASSERT_EQ(::mkfifo(path("pipe.zip").c_str(), 0600), 0);
    demogen::writeFile(path("empty/readme.txt"), Bytes{'x'});
    Bytes rar5{'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
    rar5.resize(100, 0);
    demogen::writeFile(path("broken.rar"), rar5);
    start();
    for (const char* answer : {"pipe.zip", "missing.zip", "empty", "broken.rar"}) {
        rec.answers = {{"tone.zip", path(answer)}};
        rec.events.clear();
        testing::internal::CaptureStderr();
        load("tone");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rec.codes(), (std::vector<int>{11, 4, 13})) << answer;
        EXPECT_NE(err.find("load failed: "), std::string::npos) << answer << ": " << err;
        EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_GAME, 0), -1) << answer;
    }
}

}  // namespace
