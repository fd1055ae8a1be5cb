// The import against hostile trees and archives: links into the system's own file systems,
// solid archives of many entries, a cancel inside one archive, games with absurdly many
// files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "library/scan.h"
#include "library/walk.h"

namespace fs = std::filesystem;
using namespace tolvar::library;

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

}  // namespace
