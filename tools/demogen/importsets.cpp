// The import sets of the demo library: original arrangements in the shapes a user's own
// music folders have (a vgmrips-style pack, an NSFe, an NSF with a NEZplug playlist, an
// unpacked folder, a 7z pack and one file nothing can play), with the table of what an
// import should find in them. Plain functions; the table is built once, thread-safely.

#include "internal.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace demogen {
namespace {

using score::TuneId;

const char* const kMyMusic = "roms/My Music/";

// One VGM track of a set: where it goes, how it is tagged and how it sounds.
struct VgmTrackDef {
    std::string file, title, titleJp;  // titleJp empty: English tags only
    VgmSong song;
};

VgmSong fmSong(TuneId tune, int transpose, int framesPerTick, bool loops, const FmPatch& lead,
               const FmPatch& second) {
    return {"", "", "", tune, "", Chip::Fm, transpose, framesPerTick, loops, 36, 55, lead, second, kBass};
}

VgmSong psgSong(TuneId tune, int transpose, int framesPerTick, bool loops) {
    return {"", "", "", tune, "", Chip::Psg, transpose, framesPerTick, loops, 45, 57, {}, {}, {}};
}

struct VgmSetDef {
    ImportShape shape;
    std::string relPath;
    std::string title, titleJp, author, authorJp, date, system, systemJp;
    std::vector<VgmTrackDef> tracks;  // album order
};

const VgmSetDef& auroraDrift() {
    static const VgmSetDef set{
        ImportShape::VgmPack,
        std::string(kMyMusic) + "Mega Drive/Aurora Drift (Tolvar Demo).zip",
        "Aurora Drift", "オーロラ・ドリフト", "Ilse Moreau", "イルゼ・モロー", "1993/07/16",
        "Sega Mega Drive", "メガドライブ",
        {
            {"Title Screen.vgz", "Title Screen", "タイトル画面",
             fmSong(TuneId::Greensleeves, 0, 10, true, kStrings, kPiano)},
            {"Harbour Stage.vgz", "Harbour Stage", "港町ステージ",
             fmSong(TuneId::DrunkenSailor, 0, 8, true, kBrass, kOrgan)},
            {"Cherry Blossom Road.vgz", "Cherry Blossom Road", "桜並木",
             fmSong(TuneId::Sakura, 12, 11, true, kBell, kStrings)},
            {"Staff Roll.vgz", "Staff Roll", "スタッフロール",
             fmSong(TuneId::Scarborough, 12, 11, false, kPiano, kStrings)},
        }};
    return set;
}

const VgmSetDef& kestrelBay() {
    static const VgmSetDef set{
        ImportShape::VgmFolder,
        std::string(kMyMusic) + "Master System/Kestrel Bay [SMS]",
        "Kestrel Bay", "ケストレル・ベイ", "Ren Kaido", "海堂レン", "1987/10/18",
        "Sega Master System", "セガ・マークIII",
        {
            {"01 Harbour Lights.vgm", "Harbour Lights", "港の灯", psgSong(TuneId::YankeeDoodle, 12, 8, true)},
            {"02 Gull Chase.vgz", "Gull Chase", "カモメを追って", psgSong(TuneId::FrereJacques, 0, 8, true)},
            // Tagged by someone who filled in only the English fields.
            {"03 Lighthouse Keeper.vgm", "Lighthouse Keeper", "", psgSong(TuneId::AmazingGrace, 12, 12, true)},
            {"04 Last Ferry.vgz", "Last Ferry", "最終フェリー", psgSong(TuneId::JingleBells, 0, 8, false)},
        }};
    return set;
}

const VgmSetDef& lanternFestival() {
    static const VgmSetDef set{
        ImportShape::SevenZipPack,
        std::string(kMyMusic) + "Mega Drive/Collections/Lantern Festival 灯籠祭.7z",
        "Lantern Festival", "灯籠祭", "Tolvar Demo Works", "トルバー・デモワークス", "1992/02/14",
        "Sega Mega Drive", "メガドライブ",
        {
            {"River of Light.vgm", "River of Light", "光の川",
             fmSong(TuneId::FrereJacques, 0, 10, true, kOrgan, kPiano)},
            {"Paper Lanterns.vgm", "Paper Lanterns", "紙灯籠", fmSong(TuneId::Twinkle, 0, 10, true, kBell, kStrings)},
            {"Festival Night.vgm", "Festival Night", "祭りの夜",
             fmSong(TuneId::YankeeDoodle, 0, 8, true, kBrass, kOrgan)},
        }};
    return set;
}

const VgmSetDef& thunderGrid() {
    static const VgmSetDef set{
        ImportShape::Unplayable,
        std::string(kMyMusic) + "Arcade/Thunder Grid (C140).vgz",
        "Thunder Grid", "サンダーグリッド", "Tolvar Demo Works", "トルバー・デモワークス", "1991/03/05",
        "Arcade", "アーケード",
        {{"Thunder Grid (C140).vgz", "Attract Mode", "アトラクトモード", {}}},
    };
    return set;
}

// The NSFe: the demo NSF's songs, retitled, with the jingle left out of the album.
const std::string kEtoilePath = std::string(kMyMusic) + "Famicom/Étoile Polaire.nsfe";
const std::vector<std::string> kEtoileTitles{"Overture", "March of the Fifes", "Sleigh Bells",
                                             "Cherry Garden", "Morning Round", "Fair at Dusk"};
const std::vector<std::uint8_t> kEtoileAlbum{3, 0, 1, 5, 4};
const std::vector<std::int32_t> kEtoileFade{8000, 5000, 0, 8000, 6000, 10000};

// Play times in ms of the NSFe (two passes of a looping song; -1: not given).
std::vector<std::int32_t> etoileTimes() {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < nsfSongs().size(); ++i) {
        const NsfSong& s = nsfSongs()[i];
        const double seconds = nsfSongSeconds(s) * 60.0 * 16639e-6 * (s.loops ? 2 : 1);
        out.push_back(i == 4 ? -1 : static_cast<std::int32_t>(std::lround(seconds * 1000)));
    }
    return out;
}

// The loose NSF with a NEZplug playlist: its own songs, tagged by the playlist.
const std::string kCarnivalDir = std::string(kMyMusic) + "ファミコン/";
const std::string kCarnivalBase = "Hoshi no Carnival";

const std::vector<NsfSong>& carnivalSongs() {
    static const std::vector<NsfSong> songs{
        {TuneId::Twinkle, 0, 9, 0x8A, 0x76, 0xFF, 33, 52, true},
        {TuneId::AmazingGrace, 12, 11, 0x4B, 0x74, 0xFF, 33, 55, true},
        {TuneId::OdeToJoy, 0, 9, 0x88, 0x35, 0x30, 36, 55, true},
        {TuneId::AuldLangSyne, 12, 11, 0x8F, 0x74, 0xFF, 33, 53, true},
        {TuneId::Saints, 12, 8, 0x4C, 0xB5, 0xFF, 36, 55, false},
    };
    return songs;
}

struct M3uLine {
    int track;              // 1-based, as the playlist writes it
    std::string title;      // as written, "\," escaped
    std::string plainTitle; // as shown
    int fadeSeconds;
};
const std::vector<M3uLine>& carnivalAlbum() {
    static const std::vector<M3uLine> lines{
        {3, "Carnival Opening", "Carnival Opening", 5},
        {1, "星空のワルツ", "星空のワルツ", 5},
        {4, "Lantern Parade", "Lantern Parade", 8},
        {2, "Hello\\, Goodbye", "Hello, Goodbye", 5},
        {5, "Finale", "Finale", 0},
    };
    return lines;
}

// Playlist length of a track in whole seconds: two passes of a looping song, one of an ending one.
int carnivalSeconds(int track) {
    const NsfSong& s = carnivalSongs().at(track - 1);
    return static_cast<int>(std::lround(nsfSongSeconds(s) * 60.0 * 16639e-6 * (s.loops ? 2 : 1) + (s.loops ? 0 : 1)));
}


std::string yearOf(const std::string& date) {
    return date.substr(0, 4);
}

Gd3 trackGd3(const VgmSetDef& set, const VgmTrackDef& t) {
    Gd3 g;
    g.track = t.title;
    g.game = set.title;
    g.system = set.system;
    g.author = set.author;
    if (!t.titleJp.empty()) {
        g.trackJp = t.titleJp;
        g.gameJp = set.titleJp;
        g.systemJp = set.systemJp;
        g.authorJp = set.authorJp;
    }
    g.date = set.date;
    g.notes = "Arrangement of " + score::tune(t.song.tune).title + " (traditional).";
    return g;
}

std::uint32_t samplesOf(const Bytes& vgm) {
    return vgm[0x18] | vgm[0x19] << 8 | vgm[0x1A] << 16 | static_cast<std::uint32_t>(vgm[0x1B]) << 24;
}

// A vgmrips-style description of a pack or folder.
std::string describe(const VgmSetDef& set, const std::vector<Bytes>& vgms) {
    std::vector<std::string> l{set.title, set.titleJp, "",
                               "System:   " + set.system + " (" + set.systemJp + ")",
                               "Composer: " + set.author,
                               "Released: " + set.date,
                               "Ripped by tolvar-demogen",
                               "",
                               "Tracks:"};
    for (std::size_t i = 0; i < set.tracks.size(); ++i) {
        const int seconds = static_cast<int>(samplesOf(vgms[i]) / 44100);
        l.push_back(std::to_string(i + 1) + ". " + set.tracks[i].title + "  " + mss(seconds) +
                    (set.tracks[i].song.loops ? " (loops)" : ""));
    }
    l.insert(l.end(), {"", "All music: original arrangements of traditional melodies."});
    return crlf(l);
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A Namco C140 alone: a phrase of key-ons on its first voice, for samples a ROM would hold.
// Tolvar has no core for the chip, so the file is reported and offers no set.
Bytes thunderGridVgm() {
    const VgmSetDef& set = thunderGrid();
    Bytes data;
    // 0xD4 pp aa dd: register ppaa; a voice's sixteen registers from 16 * voice.
    auto reg = [&](std::uint16_t r, std::uint8_t v) {
        data.insert(data.end(), {0xD4, static_cast<std::uint8_t>(r >> 8), static_cast<std::uint8_t>(r), v});
    };
    std::uint32_t total = 0;
    auto wait = [&](std::uint16_t n) {
        data.insert(data.end(), {0x61, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)});
        total += n;
    };
    reg(0x00, 0x80);  // volume, right
    reg(0x01, 0x80);  // volume, left
    reg(0x06, 0x00);  // sample bank
    reg(0x08, 0x00), reg(0x09, 0x00);  // start
    reg(0x0A, 0x10), reg(0x0B, 0x00);  // end
    for (const score::Event& e : score::parse("G4:1 G4 A4 B4 G4 B4 A4 D4 G4 G4 A4 B4 G4:2 F#4:2")) {
        // Frequency: the sample's step, an octave a doubling.
        const int step = static_cast<int>(std::lround(0x4000 * std::pow(2.0, (e.note - 69) / 12.0)));
        reg(0x02, static_cast<std::uint8_t>(step >> 8));
        reg(0x03, static_cast<std::uint8_t>(step));
        reg(0x05, 0x80);  // key on
        wait(static_cast<std::uint16_t>(e.ticks * 5000));
        reg(0x05, 0x00);
        wait(500);
    }
    wait(22050);
    data.push_back(0x66);
    VgmLayout layout;
    layout.version = 0x161;
    layout.psgClock = 0;
    layout.c140Clock = 8000000;
    layout.totalSamples = total;
    Gd3 gd3 = trackGd3(set, set.tracks[0]);
    gd3.notes = "C140 only.";
    return assembleVgm(layout, data, &gd3);
}

void addVgmSet(std::vector<std::pair<std::string, Bytes>>& files, const VgmSetDef& set) {
    std::vector<Bytes> vgms;
    for (const VgmTrackDef& t : set.tracks) vgms.push_back(makeSongVgm(t.song, trackGd3(set, t)));
    const std::string base = baseName(set.relPath);
    std::string m3u;
    for (const VgmTrackDef& t : set.tracks) m3u += t.file + "\r\n";

    switch (set.shape) {
        case ImportShape::VgmPack: {
            std::vector<ZipEntry> entries;
            for (std::size_t i = 0; i < set.tracks.size(); ++i) entries.push_back({set.tracks[i].file, gzip(vgms[i], 9)});
            const std::string game = set.title;
            entries.push_back({game + ".m3u", bytesOf(m3u)});
            entries.push_back({game + ".txt", bytesOf(describe(set, vgms))});
            entries.push_back({game + ".png", makePng(64, 64, 0x5A17u)});
            files.push_back({set.relPath, makeZip(entries)});
            break;
        }
        case ImportShape::VgmFolder:
            for (std::size_t i = 0; i < set.tracks.size(); ++i) {
                const std::string& f = set.tracks[i].file;
                files.push_back({set.relPath + "/" + f, f.ends_with(".vgz") ? gzip(vgms[i], 9) : vgms[i]});
            }
            files.push_back({set.relPath + "/" + set.title + ".txt", bytesOf(describe(set, vgms))});
            break;
        case ImportShape::SevenZipPack: {
            std::vector<ZipEntry> entries;
            for (std::size_t i = 0; i < set.tracks.size(); ++i) entries.push_back({set.tracks[i].file, vgms[i]});
            entries.push_back({set.title + ".m3u", bytesOf(m3u)});
            files.push_back({set.relPath, make7z(entries, "lzma2")});
            break;
        }
        default:
            throw std::logic_error("not a VGM set shape");
    }
}

DemoImportSet vgmSetEntry(const VgmSetDef& def, bool playable) {
    DemoImportSet s{def.shape, def.relPath, def.title, def.titleJp, def.author, def.authorJp, "", def.date,
                    yearOf(def.date), def.system, def.systemJp, {}, playable};
    for (const VgmTrackDef& t : def.tracks) {
        DemoImportTrack track{t.file, 0, t.title, t.titleJp, -1, -1, t.song.loops};
        if (playable) {
            // One pass, as the VGM header's sample count gives it (an ending song's tail included).
            const double seconds = vgmSongSeconds(t.song) + (t.song.loops ? 0.0 : 1.0);
            track.lengthMs = static_cast<int>(std::lround(seconds * 1000));
        }
        s.tracks.push_back(track);
    }
    return s;
}

}  // namespace

const std::vector<DemoImportSet>& demoImportSets() {
    static const std::vector<DemoImportSet> sets = [] {
        std::vector<DemoImportSet> out;
        out.push_back(vgmSetEntry(auroraDrift(), true));

        DemoImportSet etoile{ImportShape::Nsfe, kEtoilePath, "Étoile Polaire", "", "Henrik Solberg", "",
                             "Northwind Sound", "1989", "1989", "Nintendo NES", "", {}, true};
        const auto times = etoileTimes();
        const std::string file = "Étoile Polaire.nsfe";
        for (std::uint8_t t : kEtoileAlbum)
            etoile.tracks.push_back({file, t, kEtoileTitles[t], "", times[t], kEtoileFade[t], nsfSongs()[t].loops});
        out.push_back(etoile);

        // The playlist's title is Japanese: the English one is the file's name, not the header's.
        DemoImportSet carnival{ImportShape::NsfWithM3u, kCarnivalDir + kCarnivalBase + ".nsf", kCarnivalBase,
                               "星のカーニバル", "森田ユキ", "森田ユキ", "北風サウンド", "1988/12/09", "1988",
                               "Nintendo NES", "", {}, true};
        for (const M3uLine& l : carnivalAlbum())
            carnival.tracks.push_back({kCarnivalBase + ".nsf", l.track - 1, l.plainTitle, "",
                                       carnivalSeconds(l.track) * 1000, l.fadeSeconds * 1000,
                                       carnivalSongs()[l.track - 1].loops});
        out.push_back(carnival);

        out.push_back(vgmSetEntry(kestrelBay(), true));
        out.push_back(vgmSetEntry(lanternFestival(), true));

        DemoImportSet thunder = vgmSetEntry(thunderGrid(), false);
        thunder.tracks[0].lengthMs = -1;
        out.push_back(thunder);
        return out;
    }();
    return sets;
}

std::vector<std::pair<std::string, Bytes>> demoImportFiles() {
    std::vector<std::pair<std::string, Bytes>> files;
    addVgmSet(files, auroraDrift());

    NsfeTags tags{"Étoile Polaire", "Henrik Solberg", "1989 Northwind Sound", "Tolvar Demo Works",
                  kEtoileTitles, etoileTimes(), kEtoileFade, kEtoileAlbum};
    files.push_back({kEtoilePath, nsfeFile(assembleNsf(nsfSongs()), tags)});

    // The header says what a careless rip says; the playlist beside it is right.
    files.push_back({kCarnivalDir + kCarnivalBase + ".nsf",
                     nsfFile(assembleNsf(carnivalSongs()), "HOSHI CARNIVAL (PROTO)", "<?>", "<?>")});
    std::vector<std::string> m3u{"# @TITLE 星のカーニバル", "# @ARTIST 森田ユキ", "# @COMPANY 北風サウンド",
                                 "# @DATE 1988/12/09", "# @RIPPER Tolvar Demo Works", "#"};
    for (const M3uLine& l : carnivalAlbum())
        m3u.push_back(kCarnivalBase + ".nsf::NSF," + std::to_string(l.track) + "," + l.title + "," +
                      mss(carnivalSeconds(l.track)) + ",," + std::to_string(l.fadeSeconds) + ",");
    files.push_back({kCarnivalDir + kCarnivalBase + ".m3u", bytesOf(toShiftJis(crlf(m3u)))});

    addVgmSet(files, kestrelBay());
    addVgmSet(files, lanternFestival());
    files.push_back({thunderGrid().relPath, gzip(thunderGridVgm(), 9)});
    return files;
}

}  // namespace demogen
