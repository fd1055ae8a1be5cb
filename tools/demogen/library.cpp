// The demo library: which songs go into which archive, the game database, track lists
// and tm1.lst. Plain functions, any thread.

#include "chipsongs.h"
#include "adlibfile.h"
#include "internal.h"
#include "sidfile.h"

#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>

namespace demogen {

// FM instruments. Operators in slot order: {dt, mul, tl, ks, ar, dr, sr, sl, rr}.
// Algorithm 4 is two 2-operator pairs (slots 2 and 4 sound); 0 is a 4-operator stack;
// 5 has slot 1 modulating three carriers; 7 is four carriers side by side.
const FmPatch kBrass{4, 5, {{0, 1, 30, 0, 31, 8, 2, 3, 7}, {3, 1, 14, 0, 28, 4, 1, 2, 7},
                            {0, 2, 38, 0, 31, 10, 3, 4, 7}, {7, 1, 16, 0, 28, 4, 1, 2, 7}}};
const FmPatch kPiano{4, 2, {{0, 14, 52, 1, 31, 12, 4, 8, 7}, {0, 1, 24, 1, 31, 6, 3, 6, 6},
                            {0, 1, 30, 0, 31, 9, 3, 5, 6}, {3, 1, 26, 0, 31, 5, 2, 6, 6}}};
const FmPatch kBass{0, 6, {{0, 0, 34, 1, 31, 12, 6, 5, 9}, {0, 1, 40, 1, 31, 14, 8, 6, 9},
                           {0, 1, 30, 1, 31, 10, 6, 4, 9}, {0, 1, 10, 1, 31, 7, 4, 3, 9}}};
const FmPatch kOrgan{7, 0, {{0, 1, 30, 0, 31, 0, 0, 0, 8}, {0, 2, 36, 0, 31, 0, 0, 0, 8},
                            {0, 4, 42, 0, 31, 0, 0, 0, 8}, {0, 0, 34, 0, 31, 0, 0, 0, 8}}};
const FmPatch kStrings{5, 3, {{0, 1, 36, 0, 20, 4, 1, 3, 6}, {1, 1, 30, 0, 16, 2, 1, 2, 6},
                              {5, 2, 36, 0, 16, 2, 1, 2, 6}, {2, 1, 30, 0, 16, 2, 1, 2, 6}}};
const FmPatch kBell{4, 0, {{0, 7, 40, 0, 31, 6, 2, 6, 5}, {0, 2, 18, 0, 31, 4, 2, 4, 5},
                           {0, 5, 42, 0, 31, 8, 3, 7, 5}, {0, 1, 16, 0, 31, 3, 1, 4, 5}}};

namespace {

using score::TuneId;

const char* const kPsgGame = "Tolvar PSG Demo";
const char* const kPsgGameJp = "PSGデモコレクション";
const char* const kFmGame = "Tolvar FM Demo";
const char* const kFmGameJp = "FMデモ組曲";

// NSF songs play at the NTSC frame rate, not exactly 60 Hz.
constexpr double kNtscFrame = 16639e-6;

// "m:ss" or "m:ss.ff" for track lists and the database.
std::string playTime(double seconds, bool hundredths) {
    long cs = std::lround(seconds * 100);
    if (!hundredths) cs = (cs + 50) / 100 * 100;
    char buf[32];
    if (hundredths)
        std::snprintf(buf, sizeof buf, "%ld:%02ld.%02ld", cs / 6000, cs / 100 % 60, cs % 100);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", cs / 6000, cs / 100 % 60);
    return buf;
}

double nsfSeconds(int song) {
    const NsfSong& s = nsfSongs().at(song - 1);
    return nsfSongSeconds(s) * 60.0 * kNtscFrame;
}

// The chip packs: our chip cores' test songs, a pack per family of chips, through the VGM
// player.
struct PackSong {
    const char* song;  // its name among the chip songs
    const char* title;
    const char* titleJp;
};
struct ChipPack {
    const char* set;
    const char* title;
    const char* titleJp;
    const char* year;
    int board;
    const char* boardName;
    const char* hardware;
    std::vector<PackSong> songs;
};
const std::vector<ChipPack>& chipPacks() {
    static const std::vector<ChipPack> packs{
        {"chiptour", "Tolvar Chip Tour", "トルバー チップツアー", "1992", 4, "Tolvar chip tour board",
         "YM2612, SN76489, T6W28, YM2413, AY-3-8910, K051649, NES APU + FDS, GB DMG, HuC6280",
         {
             {"ym2612-streamdrums", "Mega Drive: FM chords and stream drums", "メガドライブ：FM和音とストリームドラム"},
             {"sn76489-ode", "Master System: Ode to Joy", "マスターシステム：歓喜の歌"},
             {"ym2413-song", "FM-PAC: nine voices and drums", "FM-PAC：9音とリズム"},
             {"ay8910-greensleeves", "AY-3-8910: Greensleeves", "AY-3-8910：グリーンスリーブス"},
             {"k051649-piece", "SCC: five waves", "SCC：5つの波形"},
             {"mix-msx", "MSX: PSG, FM and SCC together", "MSX：PSG・FM・SCCの合奏"},
             {"nesapu-song", "Famicom: every voice", "ファミコン：全チャンネル"},
             {"nesapu-fds-song", "Disk System: the wavetable", "ディスクシステム：波形メモリ音源"},
             {"gbdmg-ode-to-joy", "Game Boy: Ode to Joy", "ゲームボーイ：歓喜の歌"},
             {"huc6280-piece", "PC Engine: six waves", "PCエンジン：6つの波形"},
             {"sn76489-t6w28", "Neo Geo Pocket: stereo PSG", "ネオジオポケット：ステレオPSG"},
             {"mix-md-gb", "Mega Drive beside a Game Boy", "メガドライブとゲームボーイ"},
         }},
        {"arcadefm", "Tolvar Arcade FM", "トルバー アーケードFM", "1993", 5, "Tolvar arcade board",
         "YM2151, OKIM6295, OKIM6258",
         {
             {"ym2151-song", "OPM: eight voices", "OPM：8音"},
             {"ym2151-algorithms", "OPM: the eight algorithms", "OPM：8つのアルゴリズム"},
             {"ym2151-two-chips", "Two OPMs", "OPM 2台"},
             {"mix-arcade", "Two OPMs and the OKI sampler", "OPM 2台とOKIサンプラー"},
             {"okim6295-frere-jacques", "OKI MSM6295: Frere Jacques", "OKI MSM6295：フレール・ジャック"},
             {"okim6258-frere-jacques", "OKI MSM6258: Frere Jacques", "OKI MSM6258：フレール・ジャック"},
         }},
        {"opnsuite", "Tolvar OPN Suite", "トルバー OPN組曲", "1994", 6, "Tolvar OPN board",
         "YM2203, YM2608, YM2610, YM2610B",
         {
             {"ym2203-piece", "OPN: FM and SSG", "OPN：FMとSSG"},
             {"ym2203-two", "Two OPNs", "OPN 2台"},
             {"ym2608-piece", "OPNA: FM, SSG and ADPCM", "OPNA：FM・SSG・ADPCM"},
             {"ym2610-piece", "OPNB: FM, SSG and ADPCM-A and -B", "OPNB：FM・SSG・ADPCM-A/B"},
             {"ym2610b-piece", "OPNB-B: six FM channels", "OPNB-B：FM 6チャンネル"},
         }},
        {"oplsuite", "Tolvar OPL Suite", "トルバー OPL組曲", "1995", 7, "Tolvar OPL board",
         "YM3526, YM3812, Y8950, YMF262, YMF278B",
         {
             {"ym3812-song", "OPL2: waves and rhythm", "OPL2：波形とリズム"},
             {"ym3526-song", "OPL: one wave", "OPL：正弦波"},
             {"y8950-song", "MSX-AUDIO: FM and ADPCM", "MSX-AUDIO：FMとADPCM"},
             {"ymf262-song", "OPL3: four operators and stereo", "OPL3：4オペレータとステレオ"},
             {"ymf278b-song", "OPL4: its FM", "OPL4：FM部"},
             {"ym3812-twochips", "Two OPL2s", "OPL2 2台"},
         }},
    };
    return packs;
}

std::string packFile(const ChipPack& pack, std::size_t song) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%02zu.vgm", pack.set, song + 1);
    return name;
}

const ChipSong& packSong(const ChipPack& pack, std::size_t song) {
    static const std::vector<ChipSong> all = allChipSongs();
    for (const ChipSong& s : all)
        if (s.name == pack.songs[song].song) return s;
    throw std::logic_error(std::string("no chip song ") + pack.songs[song].song);
}

double packSeconds(const ChipPack& pack, std::size_t song) {
    const auto& v = packSong(pack, song).vgm;
    const std::uint32_t total = v[0x18] | v[0x19] << 8 | v[0x1A] << 16 | static_cast<std::uint32_t>(v[0x1B]) << 24;
    return total / 44100.0;
}

double psgSeconds(int song) {
    return vgmSongSeconds(psgSongs().at(song - 1));
}

double fmSeconds(int song) {
    return vgmSongSeconds(fmSongs().at(song - 1));
}

std::string nesM3u() {
    // NEZplug playlist: file::type,track,title,length,loop,fade. Every track is listed, in
    // order, so the playlist keeps the file's own numbering; song 1 has no length and loops.
    std::vector<std::string> lines{"# Tolvar NES Demo"};
    for (std::size_t i = 0; i < nsfSongs().size(); ++i) {
        const int song = static_cast<int>(i) + 1;
        const std::string title = score::tune(nsfSongs()[i].tune).title;
        // Length and fade for some tracks; the others keep libgme's defaults.
        const std::string length = song == 2   ? std::string("0:20")
                                   : song == 3 ? std::string("0:05")
                                   : song == 4 ? playTime(2 * nsfSeconds(4), false)
                                               : std::string();
        const std::string fade = song == 2 ? "3" : song == 3 ? "0" : song == 4 ? "5" : "";
        lines.push_back("nesdemo.nsf::NSF," + std::to_string(song) + "," + title + "," + length + ",," + fade);
    }
    return crlf(lines);
}

// The AdLib tune's length: its notes end to end.
double adlibSeconds() {
    double total = 0;
    for (const AdlibNote& n : demoAdlibPlan().notes) total += n.seconds;
    return total;
}

std::string gamedb() {
    std::vector<std::string> l{
        "# Tolvar game database: the demo library",
        "",
        "[board 1]",
        "name = Tolvar NES-style board",
        "hardware = RP2A03",
        "",
        "[board 2]",
        "name = Tolvar PSG board",
        "hardware = SN76489",
        "",
        "[board 3]",
        "name = Tolvar FM board",
        "hardware = YM2612, SN76489",
        "",

        "",
        "[game nesdemo]",
        "title = Tolvar NES Demo",
        "maker = Tolvar Demo Works",
        "board = 1",
        "default = 1",
        "file = nesdemo.nsf",
        "",
        "[game psgdemo]",
        "title = PSG Demo Collection",
        "maker = Northwind Sound",
        "board = 2",
    };
    for (const VgmSong& s : psgSongs()) l.push_back("file = " + s.file);
    for (std::size_t i = 0; i < psgSongs().size(); ++i) {
        std::string line = "song = " + std::to_string(i + 1) + ", " + psgSongs()[i].file;
        if (i + 1 == 2) line += ", 1, 1:00";
        l.push_back(line);
    }
    l.insert(l.end(), {"", "[game fmdemo]", "title = FM Demo Suite", "maker = Tolvar Demo Works", "board = 3",
                       "parent =", "default = 2"});
    for (const VgmSong& s : fmSongs()) l.push_back("file = " + s.file);
    for (std::size_t i = 0; i < fmSongs().size(); ++i) {
        std::string line = "song = " + std::to_string(i + 1) + ", " + fmSongs()[i].file;
        if (i + 1 == 1) line += ", 1, " + playTime(2 * fmSeconds(1), true);
        if (i + 1 == 3) line += ", 1, " + std::to_string(std::lround(2 * fmSeconds(3)));
        l.push_back(line);
    }
    l.insert(l.end(), {"",
                       "[game fmdemo2]",
                       "title = FM Demo Suite (Night Version)",
                       "maker = Tolvar Demo Works",
                       "board = 3",
                       "parent = fmdemo",
                       "file = " + fm2Song().file,
                       "file = " + fmSongs()[0].file,
                       "song = 1, " + fm2Song().file,
                       "song = 2, " + fmSongs()[0].file,
                       "",
                       "[game lostdemo]",
                       "title = Lost Demo",
                       "maker = Northwind Sound",
                       "board = 2",
                       "file = lost-01.vgm",
                       "song = 1, lost-01.vgm"});
    for (const ChipPack& pack : chipPacks()) {
        l.insert(l.end(), {"", "[board " + std::to_string(pack.board) + "]", std::string("name = ") + pack.boardName,
                           std::string("hardware = ") + pack.hardware});
        l.insert(l.end(), {"", std::string("[game ") + pack.set + "]", std::string("title = ") + pack.title,
                           "maker = Tolvar Sound Lab", "board = " + std::to_string(pack.board)});
        for (std::size_t i = 0; i < pack.songs.size(); ++i) l.push_back("file = " + packFile(pack, i));
        for (std::size_t i = 0; i < pack.songs.size(); ++i)
            l.push_back("song = " + std::to_string(i + 1) + ", " + packFile(pack, i));
    }
    // A C64 tune is one set, its subtunes its songs (no song lines: song n is subtune n);
    // the AdLib tune one set of one song.
    l.insert(l.end(), {"", "[board 8]", "name = Tolvar C64 board", "hardware = MOS6581", "", "[game c64suite]",
                       "title = " + demoSidPlan().name, "maker = Tolvar Sound Lab", "board = 8",
                       "default = " + std::to_string(demoSidPlan().startSong), "file = c64suite.sid"});
    l.insert(l.end(), {"", "[board 9]", "name = Tolvar AdLib board", "hardware = YM3812", "", "[game adlibsuite]",
                       "title = " + demoAdlibPlan().title, "maker = Tolvar Sound Lab", "board = 9",
                       "file = adlibsuite.imf"});
    std::string out;
    for (const std::string& line : l) out += line + "\n";
    return out;
}

std::vector<std::string> nesList(bool japanese) {
    auto t = [&](const char* en, const char* jp) { return std::string(japanese ? jp : en); };
    return {
        t("// Tolvar NES Demo - track list", "// トルバー NESデモ 曲リスト"),
        t("// Arrangements of traditional and public-domain melodies.", "// 伝承曲・パブリックドメイン曲の編曲です。"),
        "$default=1",
        "$songmax=6",
        "$main",
        t("Stage BGM", "ステージBGM"),
        t("#1 Greensleeves", "#1 グリーンスリーブス"),
        t("#4 Sakura Sakura <", "#4 さくらさくら <") + playTime(2 * nsfSeconds(4), true) + ">",
        t("#2 Yankee Doodle &lt;Fife and Drum&gt; <", "#2 ヤンキードゥードゥル &lt;笛と太鼓&gt; <") +
            playTime(2 * nsfSeconds(2), false) + ">",
        t("$05 Frere Jacques <", "$05 フレール・ジャック <") + playTime(2 * nsfSeconds(5), true) + ">",
        t("// #7 is not in this set", "// #7 はありません"),
        "",
        t("Jingles", "ジングル"),
        t("#3 Jingle Bells <", "#3 ジングルベル <") + playTime(nsfSeconds(3) + 0.5, true) + ">",
        t("Ending", "エンディング"),
        t("#6 Scarborough Fair <", "#6 スカボロー・フェア <") + playTime(2 * nsfSeconds(6), false) + ">",
        "$end",
    };
}

std::vector<std::string> psgList(bool japanese) {
    auto t = [&](const char* en, const char* jp) { return std::string(japanese ? jp : en); };
    return {
        t("// PSG Demo Collection", "// PSGデモコレクション"),
        "$default=1",
        "$main",
        t("Side A", "A面"),
        t("#1 Twinkle, Twinkle, Little Star <", "#1 きらきら星 <") + playTime(2 * psgSeconds(1), false) + ">",
        t("#3 Drunken Sailor <", "#3 酔いどれ水夫 <") + playTime(2 * psgSeconds(3), true) + ">",
        t("#2 Amazing Grace <1:00>", "#2 アメイジング・グレイス <1:00>"),
        t("Side B", "B面"),
        t("$04 Westminster Quarters &lt;ends by itself&gt;", "$04 ウェストミンスターの鐘 &lt;自動終了&gt;"),
        "$end",
    };
}

std::vector<std::string> fmList(bool japanese) {
    auto t = [&](const char* en, const char* jp) { return std::string(japanese ? jp : en); };
    return {
        t("// FM Demo Suite", "// FMデモ組曲"),
        "$default=2",
        "$songmax=3",
        "$main",
        t("#2 Auld Lang Syne <", "#2 蛍の光 <") + playTime(2 * fmSeconds(2), true) + ">",
        t("#1 Ode to Joy &lt;Beethoven&gt; <", "#1 歓喜の歌 &lt;ベートーヴェン&gt; <") + playTime(2 * fmSeconds(1), true) + ">",
        t("#3 When the Saints Go Marching In <", "#3 聖者の行進 <") + playTime(2 * fmSeconds(3), false) + ">",
        "$end",
    };
}

std::vector<std::string> packList(const ChipPack& pack, bool japanese) {
    std::vector<std::string> l{std::string("// ") + (japanese ? pack.titleJp : pack.title), "$default=1", "$main"};
    for (std::size_t i = 0; i < pack.songs.size(); ++i)
        l.push_back("#" + std::to_string(i + 1) + " " + (japanese ? pack.songs[i].titleJp : pack.songs[i].title) +
                    " <" + playTime(packSeconds(pack, i), true) + ">");
    l.push_back("$end");
    return l;
}

std::string tm1() {
    std::vector<std::string> l{
        "nesdemo\tトルバー NESデモ曲集\t1986",
        "psgdemo\tPSGデモコレクション\t1988",
        "fmdemo\tFMデモ組曲\t1990",
        "fmdemo2\tFMデモ組曲 ナイトバージョン\t1991",
        "lostdemo\t失われたデモ\t1989",
    };
    for (const ChipPack& pack : chipPacks()) l.push_back(std::string(pack.set) + "\t" + pack.titleJp + "\t" + pack.year);
    l.push_back("c64suite\tトルバー C64組曲\t1987");
    l.push_back("adlibsuite\tトルバー AdLib序曲\t1991");
    return crlf(l);
}

}  // namespace

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// UTF-8 to CP932 (Shift-JIS) with glibc's iconv.
std::string toShiftJis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert UTF-8 to CP932");
    std::string in = utf8, out(utf8.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || inLeft != 0) throw std::runtime_error("text not convertible to CP932");
    out.resize(out.size() - outLeft);
    return out;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

const std::vector<VgmSong>& psgSongs() {
    static const std::vector<VgmSong> songs{
        {"psg-01.vgm", kPsgGame, kPsgGameJp, TuneId::Twinkle, "", Chip::Psg, 0, 10, true, 45, 57, {}, {}, {}},
        {"psg-02.vgm", kPsgGame, kPsgGameJp, TuneId::AmazingGrace, "", Chip::Psg, 12, 11, true, 45, 57, {}, {}, {}},
        {"psg-03.vgm", kPsgGame, kPsgGameJp, TuneId::DrunkenSailor, "", Chip::Psg, 12, 8, true, 45, 57, {}, {}, {}},
        {"psg-04.vgm", kPsgGame, kPsgGameJp, TuneId::Westminster, "", Chip::Psg, 12, 14, false, 45, 57, {}, {}, {}},
    };
    return songs;
}

const std::vector<VgmSong>& fmSongs() {
    static const std::vector<VgmSong> songs{
        {"fm-01.vgm", kFmGame, kFmGameJp, TuneId::OdeToJoy, "", Chip::Fm, 0, 12, true, 36, 55, kBrass, kPiano, kBass},
        {"fm-02.vgm", kFmGame, kFmGameJp, TuneId::AuldLangSyne, "", Chip::Fm, 0, 13, true, 36, 53, kOrgan, kStrings, kBass},
        {"fm-03.vgm", kFmGame, kFmGameJp, TuneId::Saints, "", Chip::Fm, 12, 11, true, 36, 55, kBrass, kOrgan, kBass},
    };
    return songs;
}

const VgmSong& fm2Song() {
    static const VgmSong song{"fm2-01.vgm", "Tolvar FM Demo 2", "FMデモ組曲 ナイトバージョン", TuneId::OdeToJoy,
                              "Night Version", Chip::Fm, 2, 14, true, 36, 55, kBell, kStrings, kBass};
    return song;
}

void writeDemoLibrary(const std::string& dir) {
    // Build everything first, so a generation fault leaves no half-written library.
    std::vector<std::pair<std::string, Bytes>> files;
    files.push_back({"gamedb.txt", bytesOf(gamedb())});

    files.push_back({"roms/nesdemo.zip", makeZip({{"nesdemo.nsf", makeDemoNsf()}, {"nesdemo.m3u", bytesOf(nesM3u())}})});
    std::vector<ZipEntry> psg, fm;
    for (const VgmSong& s : psgSongs()) psg.push_back({s.file, makeSongVgm(s)});
    for (const VgmSong& s : fmSongs()) fm.push_back({s.file, makeSongVgm(s)});
    files.push_back({"roms/psgdemo.zip", makeZip(psg)});
    files.push_back({"roms/fmdemo.zip", makeZip(fm)});
    // The clone's archive holds only its own file; its song 2 comes from fmdemo.zip.
    files.push_back({"roms/fmdemo2.zip", makeZip({{fm2Song().file, makeSongVgm(fm2Song())}})});

    files.push_back({"lists/en/nesdemo.lst", bytesOf(crlf(nesList(false)))});
    files.push_back({"lists/jp/nesdemo.lst", bytesOf(toShiftJis(crlf(nesList(true))))});
    files.push_back({"lists/en/psgdemo.lst", bytesOf(crlf(psgList(false)))});
    files.push_back({"lists/jp/psgdemo.lst", bytesOf(crlf(psgList(true)))});
    files.push_back({"lists/en/fmdemo.lst", bytesOf(crlf(fmList(false)))});
    files.push_back({"lists/jp/fmdemo.lst", bytesOf(crlf(fmList(true)))});
    for (const ChipPack& pack : chipPacks()) {
        std::vector<ZipEntry> songs;
        for (std::size_t i = 0; i < pack.songs.size(); ++i) songs.push_back({packFile(pack, i), packSong(pack, i).vgm});
        files.push_back({std::string("roms/") + pack.set + ".zip", makeZip(songs)});
        files.push_back({std::string("lists/en/") + pack.set + ".lst", bytesOf(crlf(packList(pack, false)))});
        files.push_back({std::string("lists/jp/") + pack.set + ".lst", bytesOf(toShiftJis(crlf(packList(pack, true))))});
    }
    files.push_back({"roms/c64suite.zip", makeZip({{"c64suite.sid", makeSidFile(demoSidPlan())}})});
    files.push_back({"roms/adlibsuite.zip", makeZip({{"adlibsuite.imf", makeImfFile(demoAdlibPlan())}})});
    for (bool jp : {false, true}) {
        const std::string lang = jp ? "jp" : "en";
        std::vector<std::string> c64{jp ? "// トルバー C64組曲" : "// Tolvar C64 Suite", "$default=2", "$main",
                                     jp ? "#1 三角波 440 Hz" : "#1 Triangle at 440 Hz",
                                     jp ? "#2 パルス波 660 Hz" : "#2 Pulse at 660 Hz",
                                     jp ? "#3 小さな旋律" : "#3 A little melody", "$end"};
        std::vector<std::string> adlib{jp ? "// トルバー AdLib序曲" : "// Tolvar AdLib Overture", "$default=1", "$main",
                                       std::string(jp ? "#1 序曲 <" : "#1 Overture <") + playTime(adlibSeconds(), true) + ">", "$end"};
        auto encode = [&](const std::vector<std::string>& lines) {
            return bytesOf(jp ? toShiftJis(crlf(lines)) : crlf(lines));
        };
        files.push_back({"lists/" + lang + "/c64suite.lst", encode(c64)});
        files.push_back({"lists/" + lang + "/adlibsuite.lst", encode(adlib)});
    }
    files.push_back({"tm1.lst", bytesOf(tm1())});
    for (auto& f : demoImportFiles()) files.push_back(std::move(f));

    for (const auto& [name, data] : files) writeFile(joinPath(dir, name), data);
}

// "m:ss" of whole seconds, as playlists write play times.
std::string mss(int seconds) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d:%02d", seconds / 60, seconds % 60);
    return buf;
}

// Lines joined with CR LF after each, as the program's own text files are written.
std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

}  // namespace demogen
