// The one reader of regular files, as the program's own files and the engine see it: what
// it takes, what it refuses and why.
#include "gamefiles/regularfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <vector>

#include "oddfiles.h"

namespace fs = std::filesystem;
using namespace tolvar;
using test_support::kOddFiles;
using test_support::TimedRead;
using Outcome = OwnFile::Outcome;

namespace {

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tolvar-regularfile-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }
    fs::path dir_;
};

TEST_F(RegularFileTest, ReadsARegularFileUpToTheCapExactly) {
    struct Case { std::string bytes; std::size_t cap; Outcome outcome; };
    const Case cases[] = {
        {"", 0, Outcome::Read},
        {"", 16, Outcome::Read},
        {std::string("a\0b\r\n", 5), 5, Outcome::Read},
        {"123456", 5, Outcome::Refused},
        {std::string(100000, 'x'), 100000, Outcome::Read},
        {std::string(100001, 'x'), 100000, Outcome::Refused},
    };
    for (const Case& c : cases) {
        const OwnFile f = ReadOwnFile(Write("f", c.bytes).string(), c.cap);
        EXPECT_EQ(f.outcome, c.outcome) << c.bytes.size() << " bytes, cap " << c.cap;
        if (c.outcome == Outcome::Read) {
            EXPECT_EQ(f.bytes, c.bytes);
        } else {
            EXPECT_EQ(f.why, "larger than " + std::to_string(c.cap) + " bytes");
        }
    }
    // A link to a regular file is read as that file.
    fs::create_symlink(dir_ / "f", dir_ / "link");
    EXPECT_EQ(ReadOwnFile((dir_ / "link").string(), 1 << 20).bytes, std::string(100001, 'x'));
}

TEST_F(RegularFileTest, NothingThereIsMissing) {
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    Write("plain", "x");
    for (const fs::path& p : {dir_ / "none", dir_ / "nodir" / "none", dir_ / "dangling", dir_ / "plain" / "below"}) {
        const OwnFile f = ReadOwnFile(p.string(), 100);
        EXPECT_EQ(f.outcome, Outcome::Missing) << p;
        EXPECT_TRUE(f.why.empty()) << p;
    }
}

TEST_F(RegularFileTest, RefusesAtOnceWhatIsNoSmallRegularFile) {
    for (const auto& odd : kOddFiles) {
        const fs::path at = dir_ / "odd";
        odd.make(at, 1024 * 1024);
        OwnFile f;
        EXPECT_LT(TimedRead(at, [&] { f = ReadOwnFile(at.string(), 1024 * 1024); }).count(), 1000) << odd.what;
        EXPECT_EQ(f.outcome, Outcome::Refused) << odd.what;
        EXPECT_NE(f.why.find(odd.reason), std::string::npos) << odd.what << ": " << f.why;
        EXPECT_TRUE(f.bytes.empty()) << odd.what;
        fs::remove_all(at);
    }
}

// Files under /proc state a size of 0 and hold more; they are refused before any read,
// whatever the cap.
TEST_F(RegularFileTest, AStatedSizeThatLiesIsNeverRead) {
    const std::string maps = "/proc/self/maps";
    ASSERT_EQ(fs::file_size(maps), 0u);
    for (std::size_t cap : {16, 1024 * 1024}) {
        const OwnFile f = ReadOwnFile(maps, cap);
        EXPECT_EQ(f.outcome, Outcome::Refused);
        EXPECT_EQ(f.why, "a system file (under /proc, /sys or /dev), not read");
    }
}

TEST_F(RegularFileTest, NoPermissionIsRefusedWithTheSystemsReason) {
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    const fs::path p = Write("locked", "x");
    fs::permissions(p, fs::perms::none);
    const OwnFile f = ReadOwnFile(p.string(), 100);
    EXPECT_EQ(f.outcome, Outcome::Refused);
    EXPECT_EQ(f.why, "Permission denied");
}

// Some files of /proc and /sys call themselves regular, and reading one can act on the
// system (/proc/kmsg consumes the kernel's log): neither reader opens one, nor a link to it.
TEST_F(RegularFileTest, SystemFilesAreNeverReadNorLinksToThem) {
    fs::create_symlink("/proc/self/status", dir_ / "status.nsf");
    std::vector<std::string> paths{"/proc/self/status", (dir_ / "status.nsf").string()};
    if (fs::is_regular_file("/sys/kernel/address_bits")) paths.push_back("/sys/kernel/address_bits");
    for (const std::string& p : paths) {
        const OwnFile f = ReadOwnFile(p, 1024 * 1024);
        EXPECT_EQ(f.outcome, Outcome::Refused) << p;
        EXPECT_EQ(f.why, "a system file (under /proc, /sys or /dev), not read") << p;
        EXPECT_TRUE(f.bytes.empty()) << p;
        std::vector<std::uint8_t> out;
        std::string why;
        EXPECT_FALSE(engine::readRegularFile(AT_FDCWD, p, 1024 * 1024, out, why)) << p;
        EXPECT_EQ(why, p + " is a system file (under /proc, /sys or /dev), not read");
        EXPECT_TRUE(isSystemPath(p)) << p;
    }
    Write("plain", "x");
    EXPECT_FALSE(isSystemPath((dir_ / "plain").string()));
    EXPECT_EQ(ReadOwnFile((dir_ / "plain").string(), 16).bytes, "x");
}

// The engine's wording names the file; its reads catch a stated size that lies as well.
TEST_F(RegularFileTest, TheEnginesWordingNamesTheFile) {
    ::mkfifo((dir_ / "fifo").c_str(), 0600);
    fs::create_directory(dir_ / "folder");
    fs::create_symlink("/dev/null", dir_ / "device");
    Write("big", std::string(2 * 1024 * 1024 + 1, 'x'));
    struct { const char* name; const char* says; } cases[] = {
        {"none", "none: No such file or directory"}, {"fifo", "fifo is a FIFO"},
        {"folder", "folder is not a regular file"},  {"device", "device is a device"},
        {"big", "big is larger than 2 MiB"}};
    const int dir = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (auto c : cases) {
        std::vector<std::uint8_t> out{1};
        std::string why;
        EXPECT_FALSE(engine::readRegularFile(dir, c.name, 2 * 1024 * 1024, out, why)) << c.name;
        EXPECT_EQ(why, c.says);
        EXPECT_TRUE(out.empty()) << c.name;
    }
    ::close(dir);
    std::vector<std::uint8_t> maps;
    std::string why;
    EXPECT_FALSE(engine::readRegularFile(AT_FDCWD, "/proc/self/maps", 1024 * 1024, maps, why));
    EXPECT_EQ(why, "/proc/self/maps is a system file (under /proc, /sys or /dev), not read");
}

}  // namespace
