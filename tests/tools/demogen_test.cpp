#include "demogen.h"
#include "score.h"

#include <gme/gme.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using demogen::Bytes;

namespace {

constexpr int kRate = 44100;

Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const fs::path& p) {
    Bytes b = readFile(p);
    return std::string(b.begin(), b.end());
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

struct Entry {
    std::string name;
    Bytes data;
    time_t mtime;
};

// Entries of a zip archive in memory, in archive order, read back with libzip.
std::vector<Entry> unzip(const Bytes& archive) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!z) {
        if (src) zip_source_free(src);
        ADD_FAILURE() << "not a zip archive: " << zip_error_strerror(&error);
        zip_error_fini(&error);
        return {};
    }
    std::vector<Entry> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, i, 0, &st);
        Entry e{st.name, Bytes(st.size), st.mtime};
        zip_file_t* f = zip_fopen_index(z, i, 0);
        EXPECT_EQ(zip_fread(f, e.data.data(), e.data.size()), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
        out.push_back(std::move(e));
    }
    zip_close(z);
    return out;
}

std::map<std::string, Bytes> unzipFile(const fs::path& p) {
    std::map<std::string, Bytes> out;
    for (Entry& e : unzip(readFile(p))) out[e.name] = std::move(e.data);
    return out;
}

using EmuPtr = std::unique_ptr<Music_Emu, decltype(&gme_delete)>;

EmuPtr openEmu(const Bytes& data) {
    Music_Emu* emu = nullptr;
    gme_err_t err = gme_open_data(data.data(), static_cast<long>(data.size()), &emu, kRate);
    EXPECT_EQ(err, nullptr) << err;
    return EmuPtr(emu, &gme_delete);
}

// Starts a track with tag lengths ignored: only the music (or its silence) ends it.
void startTrack(Music_Emu* emu, int track) {
    gme_set_autoload_playback_limit(emu, 0);
    ASSERT_EQ(gme_start_track(emu, track), nullptr);
}

// Stereo samples for `seconds` (stops early when the track ends). Counts stay even.
std::vector<short> render(Music_Emu* emu, double seconds) {
    std::vector<short> out;
    const int block = 2 * 2048;
    const std::size_t want = 2 * static_cast<std::size_t>(seconds * kRate);
    std::vector<short> buf(block);
    while (out.size() < want && !gme_track_ended(emu)) {
        gme_play(emu, block, buf.data());
        out.insert(out.end(), buf.begin(), buf.end());
    }
    return out;
}

double rms(const std::vector<short>& s, std::size_t from = 0) {
    double sum = 0;
    for (std::size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
    return s.size() > from ? std::sqrt(sum / double(s.size() - from)) : 0.0;
}

bool isUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || c == 0xC0 || c == 0xC1 || (extra > 0 && i + extra >= s.size())) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += 1 + extra;
    }
    return true;
}

bool convertsFromCp932(const std::string& s) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = s, out(s.size() * 3 + 4, '\0');
    char *ip = in.data(), *op = out.data();
    std::size_t il = in.size(), ol = out.size();
    std::size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    return r != static_cast<std::size_t>(-1) && il == 0;
}

// Lines of a CR LF file; fails the test on a bare LF or a missing final CR LF.
std::vector<std::string> crlfLines(const std::string& text, const std::string& what) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            ADD_FAILURE() << what << ": last line has no line end";
            break;
        }
        EXPECT_TRUE(lf > start && text[lf - 1] == '\r') << what << ": bare LF at byte " << lf;
        out.push_back(text.substr(start, lf - start - (lf > start && text[lf - 1] == '\r')));
        start = lf + 1;
    }
    return out;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The parts of gamedb.txt these tests check: per game, in file order.
struct Game {
    std::string name, parent;
    int defaultSong = 1;
    std::vector<std::string> files;
    std::map<int, std::vector<std::string>> songs;  // N -> fields after N
};

std::vector<Game> readGameDb(const std::string& text) {
    std::vector<Game> games;
    std::istringstream in(text);
    std::string line;
    bool inGame = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            inGame = line.rfind("[game ", 0) == 0;
            if (inGame) games.push_back({line.substr(6, line.size() - 7), "", 1, {}, {}});
            continue;
        }
        if (!inGame) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            ADD_FAILURE() << "not a key = value line: " << line;
            continue;
        }
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        Game& g = games.back();
        if (key == "parent") g.parent = value;
        if (key == "default") g.defaultSong = std::stoi(value);
        if (key == "file") g.files.push_back(value);
        if (key == "song") {
            std::vector<std::string> fields;
            std::istringstream f(value);
            for (std::string part; std::getline(f, part, ',');) fields.push_back(trim(part));
            g.songs[std::stoi(fields[0])] = std::vector<std::string>(fields.begin() + 1, fields.end());
        }
    }
    return games;
}

const std::vector<std::string> kGames{"nesdemo", "psgdemo", "fmdemo", "fmdemo2", "lostdemo", "chiptour",
                                      "arcadefm", "opnsuite", "oplsuite", "c64suite", "adlibsuite"};

// One library, generated once for the whole suite.
class DemoLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::path(::testing::TempDir()) / ("demogen_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        demogen::writeDemoLibrary((root_ / "a").string());
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    static fs::path dir() { return root_ / "a"; }
    static Bytes nsf() { return unzipFile(dir() / "roms/nesdemo.zip").at("nesdemo.nsf"); }
    static std::vector<Game> games() { return readGameDb(readText(dir() / "gamedb.txt")); }

    static fs::path root_;
};
fs::path DemoLibrary::root_;

std::set<std::string> filesUnder(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), dir).generic_string());
    return out;
}

TEST_F(DemoLibrary, WritesExactlyTheLibraryFiles) {
    std::set<std::string> expected{
        "gamedb.txt",           "tm1.lst",
        "roms/nesdemo.zip",     "roms/psgdemo.zip",     "roms/fmdemo.zip",    "roms/fmdemo2.zip",
        "roms/chiptour.zip",    "lists/en/chiptour.lst", "lists/jp/chiptour.lst",
        "roms/arcadefm.zip",    "lists/en/arcadefm.lst", "lists/jp/arcadefm.lst",
        "roms/opnsuite.zip",    "lists/en/opnsuite.lst", "lists/jp/opnsuite.lst",
        "roms/oplsuite.zip",    "lists/en/oplsuite.lst", "lists/jp/oplsuite.lst",
        "roms/c64suite.zip",    "lists/en/c64suite.lst", "lists/jp/c64suite.lst",
        "roms/adlibsuite.zip",  "lists/en/adlibsuite.lst", "lists/jp/adlibsuite.lst",
        "lists/en/nesdemo.lst", "lists/en/psgdemo.lst", "lists/en/fmdemo.lst",
        "lists/jp/nesdemo.lst", "lists/jp/psgdemo.lst", "lists/jp/fmdemo.lst",
    };
    // The import sets, as their table names them: a folder holds its tracks and a text, an
    // NSF has its playlist beside it.
    for (const demogen::DemoImportSet& s : demogen::demoImportSets()) {
        if (s.shape == demogen::ImportShape::VgmFolder) {
            for (const auto& t : s.tracks) expected.insert(s.relPath + "/" + t.file);
            expected.insert(s.relPath + "/" + s.title + ".txt");
        } else {
            expected.insert(s.relPath);
        }
        if (s.shape == demogen::ImportShape::NsfWithM3u)
            expected.insert(s.relPath.substr(0, s.relPath.size() - 4) + ".m3u");
    }
    EXPECT_EQ(filesUnder(dir()), expected);
}

TEST_F(DemoLibrary, SecondRunWritesTheSameBytes) {
    // A trailing slash on the folder must not matter either.
    demogen::writeDemoLibrary((root_ / "b").string() + "/");
    const auto files = filesUnder(dir());
    ASSERT_EQ(filesUnder(root_ / "b"), files);
    for (const std::string& f : files) EXPECT_TRUE(readFile(dir() / f) == readFile(root_ / "b" / f)) << f;
}

TEST_F(DemoLibrary, UnwritableFolderThrows) {
    const fs::path blocker = root_ / "blocker";
    demogen::writeFile(blocker.string(), {1});
    EXPECT_THROW(demogen::writeDemoLibrary((blocker / "lib").string()), std::runtime_error);
}

TEST_F(DemoLibrary, DatabaseGamesFindTheirFiles) {
    const std::vector<Game> gs = games();
    std::vector<std::string> names;
    for (const Game& g : gs) names.push_back(g.name);
    ASSERT_EQ(names, kGames);

    bool someLength = false;
    for (const Game& g : gs) {
        SCOPED_TRACE(g.name);
        const fs::path archive = dir() / "roms" / (g.name + ".zip");
        if (g.name == "lostdemo") {
            EXPECT_FALSE(fs::exists(archive));
            EXPECT_FALSE(g.files.empty());
            continue;
        }
        auto own = unzipFile(archive);
        std::map<std::string, Bytes> parent;
        if (!g.parent.empty()) parent = unzipFile(dir() / "roms" / (g.parent + ".zip"));
        for (const std::string& f : g.files) EXPECT_TRUE(own.count(f) || parent.count(f)) << f;
        for (const auto& [n, fields] : g.songs) {
            EXPECT_NE(std::find(g.files.begin(), g.files.end(), fields.at(0)), g.files.end()) << "song " << n;
            someLength |= fields.size() >= 3;
        }
    }
    EXPECT_TRUE(someLength) << "no song has a database play length";

    // The clone plays a file that only its parent's archive holds.
    const Game& clone = gs[3];
    EXPECT_EQ(clone.parent, "fmdemo");
    auto cloneZip = unzipFile(dir() / "roms/fmdemo2.zip");
    auto parentZip = unzipFile(dir() / "roms/fmdemo.zip");
    bool borrowed = false;
    for (const auto& [n, fields] : clone.songs)
        borrowed |= !cloneZip.count(fields[0]) && parentZip.count(fields[0]);
    EXPECT_TRUE(borrowed);

    EXPECT_TRUE(gs[0].songs.empty()) << "nesdemo uses the file's own track numbers";
    EXPECT_NE(gs[2].defaultSong, 1);
    EXPECT_TRUE(gs[2].songs.count(gs[2].defaultSong));
}

TEST_F(DemoLibrary, EveryMusicFileStartsWithSound) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir() / "roms")) {
        // The database's sets; the import sets in roms/My Music/ have tests of their own.
        if (!entry.is_regular_file() || entry.path().extension() != ".zip") continue;
        // The chip packs' VGMs are for chips libgme has no core for, and the C64 and AdLib
        // tunes are no libgme formats; the engine's demo library test plays them, through
        // our own VGM player, libsidplayfp and libadplug.
        const std::set<std::string> notLibgme{"chiptour", "arcadefm", "opnsuite", "oplsuite", "c64suite", "adlibsuite"};
        if (notLibgme.count(entry.path().stem().string())) continue;
        for (const auto& [name, data] : unzipFile(entry.path())) {
            if (name.ends_with(".m3u")) continue;
            SCOPED_TRACE(entry.path().filename().string() + ":" + name);
            EmuPtr emu = openEmu(data);
            ASSERT_TRUE(emu);
            ASSERT_GE(gme_track_count(emu.get()), 1);
            for (int t = 0; t < gme_track_count(emu.get()); ++t) {
                startTrack(emu.get(), t);
                std::vector<short> s = render(emu.get(), 2.0);
                EXPECT_GT(rms(s), 500.0) << "track " << t;
            }
            ++files;
        }
    }
    EXPECT_EQ(files, 1 + 4 + 3 + 1);
}

TEST_F(DemoLibrary, VgmLoopsAreSetAsPlanned) {
    struct Case {
        const char* archive;
        const char* file;
        bool loops;
        bool fm;
    };
    const Case cases[] = {
        {"psgdemo", "psg-01.vgm", true, false}, {"psgdemo", "psg-02.vgm", true, false},
        {"psgdemo", "psg-03.vgm", true, false}, {"psgdemo", "psg-04.vgm", false, false},
        {"fmdemo", "fm-01.vgm", true, true},    {"fmdemo", "fm-02.vgm", true, true},
        {"fmdemo", "fm-03.vgm", true, true},    {"fmdemo2", "fm2-01.vgm", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes v = unzipFile(dir() / "roms" / (std::string(c.archive) + ".zip")).at(c.file);
        ASSERT_GE(v.size(), 0x40u);
        EXPECT_EQ(le32(v, 0x04), v.size() - 4);
        EXPECT_GE(le32(v, 0x08), 0x150u);
        EXPECT_EQ(le32(v, 0x0C), 3579545u);
        EXPECT_EQ(le32(v, 0x2C) != 0, c.fm);
        EXPECT_EQ(le32(v, 0x1C) != 0, c.loops);
        if (c.loops) {
            EXPECT_GT(le32(v, 0x20), 0u);
            EXPECT_LT(0x1C + le32(v, 0x1C), v.size());
        }
        // FM loops stay short: the YM2612 core is slow.
        if (c.fm) {
            EXPECT_LE(le32(v, 0x20), 40u * kRate);
        }
    }
}

TEST_F(DemoLibrary, NonLoopingVgmEndsByItself) {
    EmuPtr emu = openEmu(unzipFile(dir() / "roms/psgdemo.zip").at("psg-04.vgm"));
    ASSERT_TRUE(emu);
    startTrack(emu.get(), 0);
    render(emu.get(), 40.0);
    EXPECT_TRUE(gme_track_ended(emu.get()));
}

TEST_F(DemoLibrary, NsfHeader) {
    const Bytes n = nsf();
    ASSERT_GT(n.size(), 0x80u);
    EXPECT_EQ(std::string(n.begin(), n.begin() + 5), "NESM\x1A");
    EXPECT_EQ(n[5], 1);
    EXPECT_GE(n[6], 6);
    EXPECT_EQ(n[7], 1);
    const unsigned load = n[8] | n[9] << 8, init = n[10] | n[11] << 8, play = n[12] | n[13] << 8;
    const unsigned end = load + static_cast<unsigned>(n.size() - 0x80);
    EXPECT_GE(load, 0x8000u);
    EXPECT_TRUE(init >= load && init < end);
    EXPECT_TRUE(play >= load && play < end && play != init);
    EXPECT_EQ(n[0x7A] & 1, 0) << "NTSC";
    for (std::size_t field : {0x0E, 0x2E, 0x4E}) {
        EXPECT_NE(n[field], 0) << "empty text at " << field;
        EXPECT_EQ(n[field + 31], 0) << "text not terminated at " << field;
    }
    for (int i = 0x70; i < 0x78; ++i) EXPECT_EQ(n[i], 0) << "bank switching at " << i;
}

TEST_F(DemoLibrary, NsfJingleEndsAndFallsSilent) {
    EmuPtr emu = openEmu(nsf());
    ASSERT_TRUE(emu);
    startTrack(emu.get(), 2);
    std::vector<short> s = render(emu.get(), 15.0);
    EXPECT_TRUE(gme_track_ended(emu.get()));
    EXPECT_GT(s.size(), 2u * 3 * kRate) << "ended before the jingle played";
    // Everything after 5 s that was rendered must be silence.
    EXPECT_LT(rms(s, 2 * 5 * kRate), 2.0);
}

TEST_F(DemoLibrary, OtherNsfSongsLoop) {
    EmuPtr emu = openEmu(nsf());
    ASSERT_TRUE(emu);
    for (int track : {0, 1, 3, 4, 5}) {
        SCOPED_TRACE("track " + std::to_string(track));
        startTrack(emu.get(), track);
        std::vector<short> s = render(emu.get(), 60.0);
        EXPECT_FALSE(gme_track_ended(emu.get()));
        EXPECT_GT(rms(s, s.size() - 2 * 2 * kRate), 500.0) << "silent around 60 s";
    }
}

TEST_F(DemoLibrary, NsfPlaylistGivesTitlesAndLengths) {
    auto zip = unzipFile(dir() / "roms/nesdemo.zip");
    EmuPtr emu = openEmu(zip.at("nesdemo.nsf"));
    ASSERT_TRUE(emu);
    const Bytes& m3u = zip.at("nesdemo.m3u");
    ASSERT_EQ(gme_load_m3u_data(emu.get(), m3u.data(), static_cast<long>(m3u.size())), nullptr);
    // Every song is listed, so the playlist keeps the file's numbering.
    ASSERT_EQ(gme_track_count(emu.get()), 6);
    std::vector<int> lengths;
    for (int t = 0; t < 6; ++t) {
        gme_info_t* info = nullptr;
        ASSERT_EQ(gme_track_info(emu.get(), &info, t), nullptr);
        EXPECT_STRNE(info->song, "") << "track " << t;
        lengths.push_back(info->length);
        gme_free_info(info);
    }
    EXPECT_EQ(lengths[0], -1) << "song 1 must loop without a length";
    EXPECT_NEAR(lengths[1], 20000, 2000);

    // Playlist track 3 is still the jingle: it ends by itself.
    startTrack(emu.get(), 2);
    render(emu.get(), 15.0);
    EXPECT_TRUE(gme_track_ended(emu.get()));
}

TEST_F(DemoLibrary, TextFilesUseTheirEncodings) {
    enum class Enc { Ascii, Utf8, ShiftJis };
    const std::pair<const char*, Enc> cases[] = {
        {"lists/en/nesdemo.lst", Enc::Ascii}, {"lists/en/psgdemo.lst", Enc::Ascii},
        {"lists/en/fmdemo.lst", Enc::Ascii},  {"lists/jp/nesdemo.lst", Enc::ShiftJis},
        {"lists/jp/psgdemo.lst", Enc::Utf8},  {"lists/jp/fmdemo.lst", Enc::Utf8},
        {"tm1.lst", Enc::Utf8},
    };
    for (const auto& [path, enc] : cases) {
        SCOPED_TRACE(path);
        const std::string text = readText(dir() / path);
        crlfLines(text, path);
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
        switch (enc) {
            case Enc::Ascii: EXPECT_TRUE(ascii); break;
            case Enc::Utf8: EXPECT_FALSE(ascii); EXPECT_TRUE(isUtf8(text)); break;
            case Enc::ShiftJis:
                EXPECT_FALSE(ascii);
                EXPECT_FALSE(isUtf8(text));
                EXPECT_TRUE(convertsFromCp932(text));
                break;
        }
    }
}

TEST_F(DemoLibrary, TrackListsNameSongsOfTheirGame) {
    // nesdemo has no song lines: its songs are the NSF's tracks.
    std::map<std::string, std::set<int>> songs;
    {
        EmuPtr emu = openEmu(nsf());
        ASSERT_TRUE(emu);
        for (int n = 1; n <= gme_track_count(emu.get()); ++n) songs["nesdemo"].insert(n);
    }
    for (const Game& g : games())
        for (const auto& [n, fields] : g.songs) songs[g.name].insert(n);

    for (const char* lang : {"en", "jp"}) {
        for (const char* set : {"nesdemo", "psgdemo", "fmdemo"}) {
            SCOPED_TRACE(std::string(lang) + "/" + set);
            const auto lines = crlfLines(readText(dir() / "lists" / lang / (std::string(set) + ".lst")), set);
            bool inMain = false;
            int tracks = 0;
            for (const std::string& l : lines) {
                if (!inMain && l.find("$default=") != std::string::npos && l.rfind("//", 0) != 0) {
                    EXPECT_TRUE(songs[set].count(std::stoi(l.substr(l.find('=') + 1)))) << l;
                }
                if (!inMain && l.find("$main") != std::string::npos) { inMain = true; continue; }
                if (inMain && l.find("$end") != std::string::npos) { inMain = false; continue; }
                if (!inMain || l.empty() || (l[0] != '#' && l[0] != '$')) continue;
                const std::string number = l.substr(0, l.find(' '));
                const int n = number[0] == '$' ? std::stoi(number.substr(1), nullptr, 16) : std::stoi(number.substr(1));
                EXPECT_TRUE(songs[set].count(n)) << l;
                ++tracks;
            }
            EXPECT_FALSE(inMain) << "section not closed";
            EXPECT_GE(tracks, 3);
        }
    }
}

TEST_F(DemoLibrary, Tm1ListsEveryGame) {
    const auto lines = crlfLines(readText(dir() / "tm1.lst"), "tm1.lst");
    std::vector<std::string> sets;
    for (const std::string& l : lines) {
        std::vector<std::string> fields;
        std::istringstream in(l);
        for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
        ASSERT_EQ(fields.size(), 3u) << l;
        sets.push_back(fields[0]);
        EXPECT_FALSE(fields[1].empty());
        const int year = std::stoi(fields[2]);
        EXPECT_TRUE(year >= 1980 && year <= 1999) << l;
    }
    EXPECT_EQ(sets, kGames);
}

// The tone file is what other tests use as a known signal, so its pitch must be right.
TEST(ToneVgm, PlaysTheRequestedPitch) {
    struct Case {
        double hz, seconds, expectHz;
    };
    // 50 Hz is below the chip's range: the lowest tone it has (divider 1023) plays.
    const Case cases[] = {{440, 2.0, 440}, {1000, 1.0, 1000}, {150, 1.5, 150}, {50, 1.0, 3579545.0 / (32 * 1023)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        const Bytes v = demogen::makeToneVgm(c.hz, c.seconds);
        ASSERT_GE(v.size(), 0x41u);
        EXPECT_EQ(std::string(v.begin(), v.begin() + 4), "Vgm ");
        EXPECT_GE(le32(v, 0x08), 0x150u);
        EXPECT_EQ(le32(v, 0x0C), 3579545u);
        EXPECT_EQ(le32(v, 0x1C), 0u) << "must not loop";
        EXPECT_EQ(le32(v, 0x18), static_cast<std::uint32_t>(std::lround(c.seconds * kRate)));

        EmuPtr emu = openEmu(v);
        ASSERT_TRUE(emu);
        startTrack(emu.get(), 0);
        std::vector<short> s = render(emu.get(), c.seconds);
        ASSERT_GE(s.size(), 2u * static_cast<std::size_t>(0.9 * c.seconds * kRate));
        // Count rising zero crossings of the left channel over the middle of the tone.
        const std::size_t from = kRate / 10, to = static_cast<std::size_t>(0.9 * c.seconds * kRate);
        int rising = 0;
        for (std::size_t i = from + 1; i < to; ++i) rising += s[2 * (i - 1)] < 0 && s[2 * i] >= 0;
        const double measured = rising / (double(to - from) / kRate);
        EXPECT_NEAR(measured, c.expectHz, c.expectHz * 0.01);

        render(emu.get(), 10.0);
        EXPECT_TRUE(gme_track_ended(emu.get())) << "tone must end by itself";
    }
}

TEST(ToneVgm, RejectsEmptyTones) {
    EXPECT_THROW(demogen::makeToneVgm(0, 1), std::invalid_argument);
    EXPECT_THROW(demogen::makeToneVgm(440, 0), std::invalid_argument);
    EXPECT_THROW(demogen::makeToneVgm(440, -1), std::invalid_argument);
}

TEST(MakeZip, KeepsEntriesAndIsRepeatable) {
    Bytes big(100000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 % 13);
    const std::vector<demogen::ZipEntry> entries{{"b.txt", {'h', 'i'}}, {"a/empty.bin", {}}, {"big.bin", big}};
    const Bytes zip = demogen::makeZip(entries);
    EXPECT_LT(zip.size(), big.size() / 4) << "entries are not deflated";
    EXPECT_TRUE(zip == demogen::makeZip(entries));

    const std::vector<Entry> back = unzip(zip);
    ASSERT_EQ(back.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(back[i].name, entries[i].name);
        EXPECT_TRUE(back[i].data == entries[i].data) << entries[i].name;
        EXPECT_EQ(back[i].mtime, back[0].mtime);
    }
}

TEST(MakeZip, EmptyListGivesAnEmptyArchive) {
    const Bytes zip = demogen::makeZip({});
    EXPECT_TRUE(unzip(zip).empty());
    EXPECT_EQ(zip.size(), 22u);
}

TEST(Score, ParsesTheNoteNotation) {
    using demogen::score::Event;
    struct Case {
        const char* text;
        int transpose;
        std::vector<std::pair<int, int>> events;  // note, ticks
    };
    const Case cases[] = {
        {"A4", 0, {{69, 2}}},
        {"C4:1 C#4 Db4:3 | Bb3", 0, {{60, 1}, {61, 1}, {61, 3}, {58, 3}}},
        {"R:4 K:1 S H:2", 0, {{0, 4}, {demogen::score::Kick, 1}, {demogen::score::Snare, 1}, {demogen::score::Hat, 2}}},
        {"E5:2 R:2", -12, {{64, 2}, {0, 2}}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto voice = demogen::score::parse(c.text, c.transpose);
        std::vector<std::pair<int, int>> got;
        for (const Event& e : voice) got.push_back({e.note, e.ticks});
        EXPECT_EQ(got, c.events);
    }
    for (const char* bad : {"H4", "C", "C44", "C4:x", "C4:0", "X"}) EXPECT_THROW(demogen::score::parse(bad), std::logic_error) << bad;
}

TEST(Score, EveryTuneHasVoicesOfEqualLength) {
    using demogen::score::TuneId;
    for (int id = 0; id <= static_cast<int>(TuneId::Saints); ++id) {
        const auto& tune = demogen::score::tune(static_cast<TuneId>(id));
        SCOPED_TRACE(tune.title);
        const auto parts = demogen::score::arrange(tune, 0, 45, 57);
        EXPECT_GT(parts.ticks, 0);
        for (const auto* v : {&parts.melody, &parts.second, &parts.bass, &parts.drums})
            EXPECT_EQ(demogen::score::totalTicks(*v), parts.ticks);
    }
}

TEST(Score, UnevenVoicesAreRejected) {
    demogen::score::Tune t{"Broken", "", 4, "C4:2 D4:2 | E4:2", "C C", "", demogen::score::Backing::Sustain, ""};
    EXPECT_THROW(demogen::score::arrange(t, 0, 36, 48), std::logic_error);
    t.melody = "C4:2 D4:2 | E4:4";
    EXPECT_NO_THROW(demogen::score::arrange(t, 0, 36, 48));
    t.drumBar = "K:2 H:1";  // three ticks in a four-tick bar
    EXPECT_THROW(demogen::score::arrange(t, 0, 36, 48), std::logic_error);
}

int runTool(const std::string& args) {
    const std::string cmd = std::string(DEMOGEN_EXE) + " " + args + " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemogenTool, ExitStatus) {
    const fs::path base = fs::path(::testing::TempDir()) / ("demogen_tool_" + std::to_string(::getpid()));
    fs::remove_all(base);
    demogen::writeFile((base / "file").string(), {1});
    EXPECT_EQ(runTool(""), 2);
    EXPECT_EQ(runTool((base / "file" / "out").string()), 1);
    EXPECT_EQ(runTool((base / "ok").string()), 0);
    EXPECT_TRUE(fs::exists(base / "ok" / "gamedb.txt"));
    fs::remove_all(base);
}

}  // namespace
