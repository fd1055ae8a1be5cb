// The import benchmark's corpus writer at a small count: the collection's shapes appear,
// libgme opens every music file but the ones reported broken, VGM headers agree with their
// commands, and a seed always gives the same bytes. Test threads only (the writer runs its
// own workers and joins them).
#include "testutil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace {

using namespace demogen_test;

constexpr int kCount = 160;

bool isMusic(const std::string& name) {
    for (const char* ext : {".vgz", ".vgm", ".nsf", ".nsfe", ".spc", ".gbs", ".hes", ".kss", ".ay", ".sap", ".gym"})
        if (name.ends_with(ext)) return true;
    return false;
}

std::string extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot);
}

class Corpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::path(::testing::TempDir()) / ("corpus_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        stats_ = demogen::writeImportCorpus((root_ / "a").string(), kCount, 42);
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    // Relative path -> contents of every file on disk.
    static std::map<std::string, Bytes> tree(const fs::path& dir) {
        std::map<std::string, Bytes> out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = readFile(e.path());
        return out;
    }

    static fs::path root_;
    static demogen::ImportCorpusStats stats_;
};
fs::path Corpus::root_;
demogen::ImportCorpusStats Corpus::stats_;

TEST_F(Corpus, StatsCountWhatIsOnDisk) {
    const auto files = tree(root_ / "a");
    std::uint64_t bytes = 0;
    for (const auto& [path, data] : files) bytes += data.size();
    EXPECT_EQ(stats_.files, static_cast<int>(files.size()));
    EXPECT_EQ(stats_.bytes, bytes);
    EXPECT_EQ(stats_.musicFiles, kCount);
    EXPECT_EQ(stats_.broken.size(), 1u) << "about one in two hundred";
    for (const std::string& b : stats_.broken) EXPECT_TRUE(files.count(b)) << b;
}

TEST_F(Corpus, HasTheShapesOfARealCollection) {
    std::map<std::string, int> loose;  // extension -> files on disk
    int zipPacks = 0, sevenZipPacks = 0, spcPacks = 0, nezPlaylists = 0, maxDepth = 0;
    bool japanese = false, square = false, round = false, folderOfVgm = false;
    for (const auto& e : fs::recursive_directory_iterator(root_ / "a")) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), root_ / "a").string();
        const std::string ext = extension(rel);
        maxDepth = std::max(maxDepth, static_cast<int>(std::count(rel.begin(), rel.end(), '/')));
        japanese |= rel.find('\xE3') != std::string::npos;
        square |= rel.find('[') != std::string::npos;
        round |= rel.find('(') != std::string::npos;
        ++loose[ext];
        if (ext == ".zip") {
            const Entries zip = unzip(e.path());
            std::set<std::string> kinds;
            for (const auto& [name, data] : zip) kinds.insert(extension(name));
            if (kinds.count(".vgz")) {
                ++zipPacks;
                EXPECT_EQ(kinds, (std::set<std::string>{".vgz", ".m3u", ".txt", ".png"})) << rel;
                EXPECT_GE(zip.size(), 10u + 3) << rel;
                EXPECT_LE(zip.size(), 40u + 3) << rel;
            } else {
                ++spcPacks;
                EXPECT_EQ(kinds, std::set<std::string>{".spc"}) << rel;
            }
        }
        if (ext == ".7z" || ext == ".vgm7z") {
            ++sevenZipPacks;
            for (const auto& [name, data] : un7z(e.path())) EXPECT_TRUE(name.ends_with(".vgz") || !isMusic(name)) << name;
        }
        if (ext == ".m3u" && fs::exists(e.path().parent_path() / (e.path().stem().string() + ".nsf"))) {
            ++nezPlaylists;
            const std::string t = text(readFile(e.path()));
            EXPECT_NE(t.find("::NSF,"), std::string::npos) << rel;
            EXPECT_FALSE(convert(t, "UTF-8", "CP932").empty()) << rel << " is not Shift-JIS";
        }
        folderOfVgm |= ext == ".vgm" && e.path().parent_path().filename().string().find('[') != std::string::npos;
    }
    EXPECT_GE(zipPacks, 1);
    EXPECT_GE(sevenZipPacks, 1);
    EXPECT_GE(spcPacks, 1);
    EXPECT_GE(nezPlaylists, 1);
    EXPECT_TRUE(folderOfVgm);
    for (const char* ext : {".vgz", ".nsf", ".nsfe", ".spc", ".gbs", ".hes", ".kss", ".ay", ".sap", ".gym"})
        EXPECT_GE(loose[ext], 1) << ext;
    EXPECT_GE(loose[".nsf"], loose[".nsfe"] * 4) << "NSFe is the rarer form";
    EXPECT_TRUE(japanese && square && round);
    EXPECT_GE(maxDepth, 2);
    EXPECT_LE(maxDepth, 4) << "folders 1-4 deep";
}

// Every music file, on disk or in an archive, opens in libgme with its track info, except
// the broken ones, which must not.
TEST_F(Corpus, LibgmeOpensAllButTheBrokenFiles) {
    const std::set<std::string> broken(stats_.broken.begin(), stats_.broken.end());
    std::map<std::string, int> opened;
    int music = 0;
    auto checkFile = [&](const std::string& where, const Bytes& data, bool expectBroken) {
        ++music;
        std::string error;
        Emu emu = openGme(data, &error);
        if (expectBroken) {
            EXPECT_FALSE(emu) << where << " is listed broken but opens";
            return;
        }
        ASSERT_TRUE(emu) << where << ": " << error;
        gme_info_t* i = nullptr;
        EXPECT_EQ(gme_track_info(emu.get(), &i, 0), nullptr) << where;
        gme_free_info(i);
        ++opened[extension(where)];
    };
    for (const auto& e : fs::recursive_directory_iterator(root_ / "a")) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), root_ / "a").string();
        if (rel.ends_with(".zip") || rel.ends_with("7z")) {
            const Entries entries = rel.ends_with(".zip") ? unzip(e.path()) : un7z(e.path());
            for (const auto& [name, data] : entries)
                if (isMusic(name)) checkFile(rel + ":" + name, data, false);
        } else if (isMusic(rel)) {
            checkFile(rel, readFile(e.path()), broken.count(rel) != 0);
        }
    }
    EXPECT_EQ(music, kCount);
    EXPECT_GE(opened[".vgz"], kCount / 3);
    EXPECT_GE(opened[".spc"], kCount / 6);
}

TEST_F(Corpus, VgmFilesAreWellFormedAndSized) {
    int vgz = 0, ratios = 0;
    std::size_t smallest = SIZE_MAX, largest = 0;
    double lowest = 1e9, highest = 0;
    auto checkFile = [&](const std::string& where, const Bytes& file) {
        SCOPED_TRACE(where);
        const bool packed = where.ends_with(".vgz");
        const std::optional<Bytes> vgm = packed ? gunzip(file) : std::optional<Bytes>(file);
        ASSERT_TRUE(vgm);
        const VgmScan scan = scanVgm(*vgm);
        ASSERT_TRUE(scan.valid) << scan.error;
        EXPECT_EQ(scan.countedSamples, scan.totalSamples);
        if (scan.loopOffset) {
            EXPECT_TRUE(scan.loopOnCommand);
            EXPECT_EQ(scan.countedLoopSamples, scan.loopSamples);
        }
        EXPECT_GT(scan.writes50 + scan.writes52, 0);
        EXPECT_GT(scan.totalSamples, 5u * 44100);
        const std::vector<std::string> tag = gd3(*vgm);
        ASSERT_GE(tag.size(), 9u);
        EXPECT_FALSE(tag[0].empty());
        EXPECT_FALSE(tag[2].empty());
        if (packed) {
            ++vgz;
            smallest = std::min(smallest, file.size());
            largest = std::max(largest, file.size());
            const double ratio = static_cast<double>(vgm->size()) / static_cast<double>(file.size());
            lowest = std::min(lowest, ratio);
            highest = std::max(highest, ratio);
            ++ratios;
        }
    };
    for (const auto& e : fs::recursive_directory_iterator(root_ / "a")) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), root_ / "a").string();
        if (std::find(stats_.broken.begin(), stats_.broken.end(), rel) != stats_.broken.end()) continue;
        if (rel.ends_with(".zip")) {
            for (const auto& [name, data] : unzip(e.path()))
                if (name.ends_with(".vgz")) checkFile(rel + ":" + name, data);
        } else if (rel.ends_with(".vgz") || rel.ends_with(".vgm")) {
            checkFile(rel, readFile(e.path()));
        }
    }
    EXPECT_GE(vgz, kCount / 4);
    // Packed sizes and deflate ratios of real rips, not of silence.
    EXPECT_GE(smallest, 40'000u);
    EXPECT_LE(largest, 600'000u);
    EXPECT_GE(lowest, 2.5);
    EXPECT_LE(highest, 16.0);  // a file deflated whole also packs the chunks it repeats
    EXPECT_GT(highest - lowest, 1.5) << "ratios vary between files";
}

TEST_F(Corpus, SameSeedSameBytesOtherSeedOtherCorpus) {
    const auto stats = demogen::writeImportCorpus((root_ / "b").string(), kCount, 42);
    EXPECT_EQ(stats.broken, stats_.broken);
    EXPECT_TRUE(tree(root_ / "a") == tree(root_ / "b"));
    fs::remove_all(root_ / "b");

    const auto other = demogen::writeImportCorpus((root_ / "c").string(), 40, 43);
    EXPECT_EQ(other.musicFiles, 40);
    std::set<std::string> a, c;
    for (const auto& [path, data] : tree(root_ / "a")) a.insert(path);
    for (const auto& [path, data] : tree(root_ / "c")) c.insert(path);
    std::vector<std::string> common;
    std::set_intersection(a.begin(), a.end(), c.begin(), c.end(), std::back_inserter(common));
    EXPECT_LT(common.size(), c.size() / 4) << "another seed names another collection";
    fs::remove_all(root_ / "c");
}

TEST_F(Corpus, BadCountsAndFoldersAreRefused) {
    EXPECT_THROW(demogen::writeImportCorpus((root_ / "none").string(), 0, 1), std::invalid_argument);
    EXPECT_THROW(demogen::writeImportCorpus((root_ / "none").string(), -5, 1), std::invalid_argument);
    const fs::path blocker = root_ / "blocker";
    demogen::writeFile(blocker.string(), {1});
    EXPECT_THROW(demogen::writeImportCorpus((blocker / "corpus").string(), 10, 1), std::runtime_error);
}

// Runs the tool with its output captured; returns the exit status.
int runTool(const std::string& args, std::string* output) {
    const std::string cmd = std::string(DEMOGEN_EXE) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) *output += buf;
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Corpus, ToolWritesACorpusAndSaysHowBig) {
    const std::string dir = (root_ / "tool").string();
    struct Case {
        std::string args;
        int status;
    };
    for (const Case& c : {Case{"--corpus", 2}, Case{"--corpus '" + dir + "'", 2}, Case{"--corpus '" + dir + "' 0", 2},
                          Case{"--corpus '" + dir + "' ten", 2}, Case{"--corpus '" + dir + "' 10 -1", 2},
                          Case{"--corpus '" + dir + "' 10 1 extra", 2}}) {
        std::string out;
        EXPECT_EQ(runTool(c.args, &out), c.status) << c.args;
        EXPECT_FALSE(out.empty()) << c.args << ": no message";
    }
    EXPECT_FALSE(fs::exists(dir));

    std::string out;
    ASSERT_EQ(runTool("--corpus '" + dir + "' 30 7", &out), 0) << out;
    std::uint64_t bytes = 0;
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) {
            ++files;
            bytes += fs::file_size(e.path());
        }
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("30 music files"), std::string::npos) << out;
    EXPECT_NE(out.find(" " + std::to_string(files) + " files"), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(bytes) + " bytes"), std::string::npos) << out;
    fs::remove_all(dir);
}

}  // namespace
