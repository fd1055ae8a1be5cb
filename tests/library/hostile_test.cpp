// The import against hostile trees and archives: links into the system's own file systems,
// solid archives of many entries, a cancel inside one archive, games with absurdly many
// files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "../soundengine/set_writer.h"
#include "library/scan.h"
#include "library/sets.h"
#include "library/walk.h"

namespace fs = std::filesystem;
using namespace tolvar::library;
using Bytes = std::vector<std::uint8_t>;

namespace {

class HostileTree : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tolvar-hostile-XXXXXX";
        dir_ = mkdtemp(tmpl);
        fs::create_directories(dir_ / "roms");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string At(const std::string& rel) const { return (dir_ / rel).string(); }

    fs::path dir_;
};

std::vector<std::string> RelsOf(const std::vector<WalkedRomFolder>& folders) {
    std::vector<std::string> rels;
    for (const FoundFile* f : FilesOf(folders)) rels.push_back(f->rel);
    return rels;
}

// Files of /proc and /sys call themselves regular; reading one can act on the system (as
// root, /proc/kmsg consumes the kernel's log). Neither the walk nor the scan goes there,
// whether by a link to a file, a link to a folder, or a ROM folder named so.
TEST_F(HostileTree, TheWalkAndTheScanStayOutOfSystemFileSystems) {
    std::ofstream(At("roms/real.nsf")) << "x";
    fs::create_symlink("/proc/self/status", At("roms/kmsg.nsf"));
    fs::create_symlink("/proc/sys/kernel", At("roms/kernel"));
    fs::create_symlink("/dev/null", At("roms/null.vgm"));
    const auto folders = WalkRomFolders({"roms", "/proc/sys/kernel"}, dir_.string(), 2, nullptr);
    EXPECT_EQ(RelsOf(folders), std::vector<std::string>{"real.nsf"});
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_TRUE(folders[1].dirs.empty());

    const ScannedFile scanned = ScanFile("/proc/self/status", "status.nsf");
    EXPECT_EQ(scanned.kind, ScannedFile::Kind::Unreadable);
    EXPECT_EQ(scanned.why, "a system file (under /proc, /sys or /dev), not read");
    EXPECT_EQ(ScanFile(At("roms/kmsg.nsf"), "kmsg.nsf").why, scanned.why);
}

// A solid 7z of many tracks is unpacked once, however little the reader may keep: with a
// cap that one pass fits and a second would not, every track is found. A cancel stops the
// scan inside the archive.
TEST_F(HostileTree, ASolidArchiveIsScannedInOnePassAndACancelReachesInside) {
    std::vector<enginetest::ArchiveEntry> entries;
    std::uint64_t total = 0;
    for (int i = 0; i < 30; ++i) {
        entries.push_back({"t" + std::to_string(i) + ".vgm", demogen::makeToneVgm(200 + 20 * i, 0.05)});
        total += entries.back().data.size();
    }
    enginetest::writeArchive(At("roms/many.7z"), ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, entries);
    tolvar::engine::SetLimits limits;
    limits.inflatedBytes = total + total / 2;
    limits.cachedBytes = 0;
    const ScannedFile scanned = ScanFile(At("roms/many.7z"), "many.7z", limits);
    EXPECT_EQ(scanned.kind, ScannedFile::Kind::Archive) << scanned.why;
    EXPECT_TRUE(scanned.brokenEntries.empty()) << scanned.brokenEntries.front();
    ASSERT_EQ(scanned.music.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(scanned.music[i].name, entries[i].name);
        EXPECT_TRUE(scanned.music[i].tags.playable) << entries[i].name;
    }

    std::atomic<bool> cancel{true};
    limits.cancel = &cancel;
    const ScannedFile cancelled = ScanFile(At("roms/many.7z"), "many.7z", limits);
    EXPECT_EQ(cancelled.kind, ScannedFile::Kind::Unreadable);
    EXPECT_EQ(cancelled.why, "broken archive: " + At("roms/many.7z") + ": cancelled");
    EXPECT_TRUE(cancelled.music.empty());
}

// A small archive that unpacks to more than any set may is reported, with its reason.
TEST_F(HostileTree, AnArchivePastTheUnpackCapIsReported) {
    enginetest::writeArchive(At("roms/bomb.7z"), ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE,
                             {{"zeros.bin", Bytes(3 << 20, 0)}, {"a.vgm", demogen::makeToneVgm(440, 0.1)}});
    tolvar::engine::SetLimits limits;
    limits.inflatedBytes = 1 << 20;
    const ScannedFile scanned = ScanFile(At("roms/bomb.7z"), "bomb.7z", limits);
    EXPECT_EQ(scanned.kind, ScannedFile::Kind::Unreadable);
    EXPECT_EQ(scanned.why,
              "broken archive: " + At("roms/bomb.7z") + ": unpacking it takes more than 1 MiB, more than any set needs");
}

// An archive of more music files than any game has is reported, not made a set of: every
// reader of the library would carry it whole.
TEST(HostileSets, AnArchiveOfMoreFilesThanAnyGameIsReportedNotMade) {
    ScannedFile archive;
    archive.kind = ScannedFile::Kind::Archive;
    ScannedMusic music;
    music.tags.format = MusicFormat::Vgm;
    music.tags.playable = true;
    music.tags.trackCount = 1;
    for (std::size_t i = 0; i <= kMaxSetFiles; ++i) {
        music.name = std::to_string(i) + ".vgm";
        archive.music.push_back(music);
    }
    FoundDir dir{"", {{"huge.zip", "/roms/huge.zip", "huge.zip", 1, 0}}};
    std::vector<ImportProblem> problems;
    EXPECT_TRUE(FindSets("/roms", dir, {&archive}, problems).empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].path, "/roms/huge.zip");
    EXPECT_EQ(problems[0].reason, "holds 65537 music files, more than the 65536 any game has; no set made of it");

    archive.music.pop_back();
    problems.clear();
    const auto sets = FindSets("/roms", dir, {&archive}, problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].members.size(), kMaxSetFiles);
}

}  // namespace
