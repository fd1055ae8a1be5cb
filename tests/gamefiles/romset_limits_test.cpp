// What reading a ROM set may cost: every archive kind counts all it inflates, the entries
// it passes over included, against a cap, and says so when the cap is passed; a cancel
// reaches inside an archive's pass; a solid archive read for all its entries unpacks each
// once; a set is never made of what lies in /proc.
#include "gamefiles/romset.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "../soundengine/set_writer.h"

namespace fs = std::filesystem;
using tolvar::engine::Bytes;
using tolvar::engine::RomSet;
using tolvar::engine::SetLimits;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

class RomSetLimits : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tolvar-setlimits-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string At(const std::string& name) const { return (dir_ / name).string(); }

    // The same entries in each archive kind; the file names say the kind.
    std::vector<std::string> WriteEveryKind(const std::vector<enginetest::ArchiveEntry>& entries) {
        using namespace enginetest;
        writeArchive(At("set.tar.zst"), ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, ARCHIVE_FILTER_ZSTD, entries);
        writeArchive(At("set.7z"), ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, entries);
        std::vector<demogen::ZipEntry> plain;
        for (const auto& e : entries) plain.push_back({e.name, e.data});
        demogen::writeFile(At("set.zip"), demogen::makeZip(plain));
        demogen::writeFile(At("set.rsn"), makeStoredRar(plain, true));
        return {"set.tar.zst", "set.7z", "set.zip", "set.rsn"};
    }

    fs::path dir_;
};

const Bytes kNsf = demogen::makeDemoNsf();

// A run of zeros in front of the one file a load wants, as a small archive holds gigabytes
// of them: past the cap, the open or the read fails and says why; under it, all reads.
TEST_F(RomSetLimits, WhatAnArchiveInflatesIsCountedEntriesPassedOverIncluded) {
    const auto kinds = WriteEveryKind({{"zeros.bin", Bytes(4 * kMiB, 0)}, {"a.nsf", kNsf}});
    for (const std::string& kind : kinds) {
        SetLimits small;
        small.inflatedBytes = 1 * kMiB;
        std::string why;
        auto set = RomSet::open(At(kind), why, {"a.nsf"}, small);
        Bytes out;
        if (set) {
            // A zip reaches an entry directly: only the zeros themselves pass the cap.
            EXPECT_EQ(kind, "set.zip");
            ASSERT_TRUE(set->read(set->find("a.nsf"), out, why)) << why;
            EXPECT_EQ(out, kNsf);
            EXPECT_FALSE(set->read(set->find("zeros.bin"), out, why));
        }
        EXPECT_EQ(why, At(kind) + ": unpacking it takes more than 1 MiB, more than any set needs") << kind;
        EXPECT_TRUE(out.empty()) << kind;

        SetLimits enough;
        enough.inflatedBytes = 8 * kMiB;
        set = RomSet::open(At(kind), why, {"a.nsf"}, enough);
        ASSERT_TRUE(set) << kind << ": " << why;
        ASSERT_TRUE(set->read(set->find("a.nsf"), out, why)) << kind << ": " << why;
        EXPECT_EQ(out, kNsf) << kind;
    }
}

// The cap holds for all the reads of one opened set together, entries read again included.
TEST_F(RomSetLimits, TheCapCoversEveryReadOfTheSet) {
    const Bytes piece(100 * 1024, 1);
    const auto kinds = WriteEveryKind({{"a.bin", piece}, {"b.bin", piece}, {"c.bin", piece}});
    for (const std::string& kind : kinds) {
        SetLimits limits;
        limits.inflatedBytes = 1 * kMiB;
        limits.cachedBytes = 0;  // nothing kept: every read is a pass of its own
        std::string why;
        auto set = RomSet::open(At(kind), why, {}, limits);
        ASSERT_TRUE(set) << kind << ": " << why;
        Bytes out;
        int reads = 0;
        while (reads < 20 && set->read(set->find("a.bin"), out, why)) ++reads;
        // The listing pass takes 300 KiB of the cap (a zip's none), each read 100 KiB more.
        EXPECT_GE(reads, 6) << kind;
        EXPECT_LE(reads, 10) << kind;
        EXPECT_EQ(why, At(kind) + ": unpacking it takes more than 1 MiB, more than any set needs") << kind;
        EXPECT_TRUE(set->pastInflateCap()) << kind;
    }
}

TEST_F(RomSetLimits, ACancelStopsAnArchivesPass) {
    const auto kinds = WriteEveryKind({{"a.nsf", kNsf}, {"b.nsf", kNsf}});
    std::atomic<bool> cancel{true};
    for (const std::string& kind : kinds) {
        SetLimits limits;
        limits.cancel = &cancel;
        std::string why;
        auto set = RomSet::open(At(kind), why, {"*"}, limits);
        Bytes out;
        if (set) {
            EXPECT_FALSE(set->read(0, out, why)) << kind;  // a zip lists without inflating
        }
        EXPECT_EQ(why, At(kind) + ": cancelled") << kind;
    }
}

// Wanting every entry of a solid archive unpacks it once, however little may be kept: each
// entry is handed over as the pass reaches it.
TEST_F(RomSetLimits, EveryEntryOfASolidArchiveInOnePass) {
    std::vector<enginetest::ArchiveEntry> entries;
    for (int i = 0; i < 40; ++i) entries.push_back({"t" + std::to_string(i) + ".vgm", Bytes(64 * 1024, static_cast<std::uint8_t>(i))});
    const auto kinds = WriteEveryKind(entries);
    for (const std::string& kind : kinds) {
        SetLimits limits;
        limits.inflatedBytes = 40 * 64 * 1024 + 64 * 1024;  // room for one pass, not for two
        limits.cachedBytes = 64 * 1024;
        std::vector<std::string> seen;
        limits.take = nullptr;
        limits.take = [&](std::size_t index, const std::string& name, Bytes& bytes) {
            EXPECT_EQ(index, seen.size()) << kind;
            EXPECT_EQ(bytes, entries[index].data) << name;
            seen.push_back(name);
        };
        std::string why;
        auto set = RomSet::open(At(kind), why, {"*"}, limits);
        ASSERT_TRUE(set) << kind << ": " << why;
        ASSERT_EQ(set->names().size(), entries.size());
        for (std::size_t i = seen.size(); i < entries.size(); ++i) {
            Bytes out;
            ASSERT_TRUE(set->read(static_cast<long long>(i), out, why)) << kind << ": " << why;
            EXPECT_EQ(out, entries[i].data);
            seen.push_back(set->names()[i]);
        }
        EXPECT_EQ(seen.size(), entries.size()) << kind;
    }
}

TEST_F(RomSetLimits, NoSetIsMadeOfWhatLiesInProc) {
    fs::create_symlink("/proc/self/status", At("status.nsf"));
    fs::create_symlink("/proc/sys/kernel", At("kernel"));
    for (const std::string& path : {At("status.nsf"), std::string("/proc/self/status")}) {
        std::string why;
        EXPECT_FALSE(RomSet::open(path, why)) << path;
        EXPECT_EQ(why, path + " is a system file (under /proc, /sys or /dev), not a ROM set");
    }
    std::string why;
    EXPECT_FALSE(RomSet::open(At("kernel"), why));
    EXPECT_EQ(why, At("kernel") + " is a system folder (under /proc, /sys or /dev), not a ROM set");
}

}  // namespace
