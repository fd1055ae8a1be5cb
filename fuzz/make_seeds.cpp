// Writes the fuzzers' seed inputs: small archives with each kind of demo music file, the
// demo game database, and for the tag readers a small tagged file of every music format
// and m3u playlists of each dialect.
#include "adlibfile.h"
#include "bytewriter.h"
#include "chipsongs.h"
#include "demogen.h"
#include "sidfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using demogen::Bytes;

using tolvar::test_support::Append;
using tolvar::test_support::Append32;
using tolvar::test_support::AppendGd3;
using tolvar::test_support::Put16;
using tolvar::test_support::Put32;
using tolvar::test_support::PutText;
// A literal with the zero bytes inside it, but not its terminator.
template <std::size_t N>
std::string_view lit(const char (&s)[N]) {
    return {s, N - 1};
}

// A VGM 1.71 (SN76489 and YM2612, one loop) with a GD3 block in English and Japanese.
// A tagged VGM; `controls` puts control characters into its texts, as hostile files do.
Bytes tagVgm(bool controls = false) {
    Bytes b(0x100, 0);
    PutText(b, 0, "Vgm ");
    Put32(b, 0x08, 0x171);
    Put32(b, 0x0C, 3579545);
    Put32(b, 0x2C, 7670453);
    Put32(b, 0x18, 44100);
    Put32(b, 0x1C, 0x100 - 0x1C);
    Put32(b, 0x20, 22050);
    Put32(b, 0x34, 0x100 - 0x34);
    for (int i = 0; i < 4; ++i) b.insert(b.end(), {0x52, 0x28, 0xF0, 0x62});
    b.push_back(0x66);
    Put32(b, 0x14, static_cast<std::uint32_t>(b.size() - 0x14));
    if (controls)
        AppendGd3(b, {u"Ti\ttle\r\n$end", u"タイ\tトル", u"Ga\x1B]0;x\x07me", u"ゲ\tーム\r\n[game x]", u"Sega\x7F", u"メガ\x01",
                      u"Com\npos", u"作\t曲", u"1991\t/06/23", u"rip\x02per", u"no\x1Ftes"});
    else
        AppendGd3(b, {u"Title", u"タイトル", u"Game", u"ゲーム", u"Sega Mega Drive", u"メガドライブ", u"Composer",
                      u"作曲者", u"1991/06/23", u"ripper", u"notes"});
    Put32(b, 0x04, static_cast<std::uint32_t>(b.size() - 4));
    return b;
}

// gzip with stored deflate blocks: a valid VGZ without a compressor at hand.
Bytes storedGzip(const Bytes& in) {
    std::uint32_t table[256];
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t x : in) crc = table[(crc ^ x) & 0xFF] ^ (crc >> 8);
    Bytes b = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    std::size_t pos = 0;
    do {
        std::size_t n = std::min<std::size_t>(in.size() - pos, 0xFFFF);
        b.push_back(pos + n == in.size() ? 1 : 0);
        Put16(b, b.size(), static_cast<std::uint32_t>(n));
        Put16(b, b.size(), static_cast<std::uint32_t>(~n & 0xFFFF));
        b.insert(b.end(), in.begin() + static_cast<std::ptrdiff_t>(pos), in.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    } while (pos < in.size());
    Append32(b, ~crc);
    Append32(b, static_cast<std::uint32_t>(in.size()));
    return b;
}

void chunk(Bytes& b, std::string_view id, std::string_view data) {
    Append32(b, static_cast<std::uint32_t>(data.size()));
    Append(b, id);
    Append(b, data);
}

Bytes tagNsfe() {
    Bytes b;
    Append(b, "NSFE");
    chunk(b, "INFO", lit("\x00\x80\x00\x80\x03\x80\x00\x04\x03\x00"));
    chunk(b, "DATA", lit("\xA9\x00\x60\x60"));
    chunk(b, "auth", lit("Game\0Artist\0(C)1989 Maker Co.\0Ripper\0"));
    chunk(b, "tlbl", lit("One\0Two\0Three\0"));
    chunk(b, "time", lit("\x10\x27\x00\x00\xFF\xFF\xFF\xFF\x20\x4E\x00\x00"));
    chunk(b, "fade", lit("\xE8\x03\x00\x00"));
    chunk(b, "plst", lit("\x02\x00\x01"));
    chunk(b, "NEND", "");
    return b;
}

Bytes tagSpc(bool binary) {
    Bytes b(0x10200, 0);
    PutText(b, 0, "SNES-SPC700 Sound File Data v0.30\x1A\x1A\x1A\x1E");
    PutText(b, 0x2E, "Song");
    PutText(b, 0x4E, "Game");
    PutText(b, 0x6E, "Dumper");
    if (binary) {
        b[0x9E] = 23, b[0x9F] = 6, Put16(b, 0xA0, 1995);
        Put16(b, 0xA9, 125);
        Put32(b, 0xAC, 10000);
        PutText(b, 0xB0, "Artist");
    } else {
        PutText(b, 0x9E, "06/23/1995");
        PutText(b, 0xA9, "125");
        PutText(b, 0xAC, "10000");
        PutText(b, 0xB1, "Artist");
    }
    Bytes x;
    auto item = [&x](std::uint8_t id, std::uint8_t type, std::uint16_t field, std::string_view data) {
        x.push_back(id), x.push_back(type);
        Put16(x, x.size(), field);
        Append(x, data);
        while (x.size() % 4) x.push_back(0);
    };
    item(0x01, 1, 9, lit("Xid6 Song\0").substr(0, 9));
    item(0x13, 1, 10, lit("Publisher\0"));
    item(0x14, 0, 1995, "");
    item(0x30, 4, 4, lit("\x00\xD4\x30\x00"));
    item(0x31, 4, 4, lit("\x00\xFA\x00\x00"));
    item(0x35, 0, 2, "");
    item(0x33, 4, 4, lit("\x00\xE2\x04\x00"));
    Append(b, "xid6");
    Append32(b, static_cast<std::uint32_t>(x.size()));
    b.insert(b.end(), x.begin(), x.end());
    return b;
}

Bytes tagGbs() {
    Bytes b(0x70, 0);
    PutText(b, 0, "GBS\x01\x05\x01");
    PutText(b, 0x10, "Game");
    PutText(b, 0x30, "Author");
    PutText(b, 0x50, "1992 Maker");
    b.resize(0x100, 0xC9);
    return b;
}

Bytes tagKss() {
    Bytes b(0x20, 0);
    PutText(b, 0, "KSSX");
    b[0x0E] = 0x10;
    b[0x0F] = 0x09;
    Put16(b, 0x18, 1);
    Put16(b, 0x1A, 20);
    b.resize(0x120, 0xC9);
    return b;
}

Bytes tagAy() {
    Bytes b(0x14, 0);
    PutText(b, 0, "ZXAYEMUL");
    auto point = [&b](std::size_t field, std::size_t target) {
        auto rel = static_cast<std::uint16_t>(target - field);
        b[field] = rel >> 8, b[field + 1] = rel & 0xFF;
    };
    b[0x10] = 0;  // one song
    b.resize(0x14 + 4 + 14, 0);
    b[0x18 + 4] = 0x0B, b[0x18 + 5] = 0xB8, b[0x18 + 7] = 0x64;
    std::size_t author = b.size();
    Append(b, lit("Author\0(C) 1987 Maker\0Song\0"));
    point(0x0C, author);
    point(0x0E, author + 7);
    point(0x12, 0x14);
    point(0x14, author + 22);
    point(0x16, 0x18);
    return b;
}

Bytes tagGym() {
    Bytes b(0x1AC, 0);
    PutText(b, 0, "GYMX");
    PutText(b, 0x04, "Song");
    PutText(b, 0x24, "Game");
    PutText(b, 0x44, "Publisher");
    Put32(b, 0x1A4, 2);
    for (int i = 0; i < 8; ++i) b.insert(b.end(), {1, 0x28, 0xF0, 3, 0x9F, 0});
    return b;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

void writeTagSeeds(const std::string& dir) {
    auto seed = [&](const std::string& name, const Bytes& b) { demogen::writeFile(dir + "/" + name, b); };
    seed("tagged.vgm", tagVgm());
    seed("controls.vgm", tagVgm(true));
    seed("tagged.vgz", storedGzip(tagVgm()));
    seed("tone.vgm", demogen::makeToneVgm(440, 0.25));
    seed("demo.nsf", demogen::makeDemoNsf());
    seed("tagged.nsfe", tagNsfe());
    seed("text.spc", tagSpc(false));
    seed("binary.spc", tagSpc(true));
    seed("tagged.gbs", tagGbs());
    seed("tagged.kss", tagKss());
    seed("tagged.ay", tagAy());
    seed("tagged.gym", tagGym());
    seed("tagged.sap", text("SAP\r\nAUTHOR \"Author\"\r\nNAME \"Game\"\r\nDATE \"23/06/1991\"\r\nSONGS 2\r\n"
                            "STEREO\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2003\r\nTIME 02:30.500 LOOP\r\nTIME 00:05\r\n"
                            "\xFF\xFF\x00\x20\x03\x20\x60\x60\x60\x60"));
    Bytes hes(0x100, 0);
    PutText(hes, 0, "HESM");
    PutText(hes, 0x10, "DATA");
    seed("tagged.hes", hes);
    seed("nezplug.m3u", text("# @TITLE Game\r\n# @ARTIST Artist\r\n# @DATE 1988\r\n# @COMPANY Maker\r\n"
                             "game.nsf::NSF,$0A,Title\\, Part 2,1:02:03.5,1:00,10,2\r\n"
                             "game.kss::KSS,12,Song,0:30,10-,5\r\n"));
    seed("plain.m3u", text("#EXTM3U\n# Game: Game\n# Copyright: (C)1988 Maker Co., Ltd.\n"
                           "#EXTINF:185,Title\n01 Title.vgz\n"));
    seed("!tags.m3u", text("# @ALBUM\tGame\n# @YEAR 1992\n# %TITLE Song\n01.vgz\n02.vgz\n"));
    seed("controls.m3u", text("# @TITLE Ga\tme\x1B[2J\r\n# @DATE 19\x01" "88\r\n"
                              "a\x7F.nsf::NSF,1,Ti\ttle\x0B,1:00\r\n\x01" "b.vgz\r\n"));
    seed("sjis.m3u", text("# @TITLE \x83\x51\x81\x5B\x83\x80\r\ngame.nsf::NSF,1,\x83\x5C\x83\x93\x83\x4F,1:00\r\n"));
}

// The FM core's target: command streams (a flag byte, then commands) for a note, a DAC
// sample and CSM, and the note as a whole file, so that mutations reach the header too.
void writeFmSeeds(const std::string& dir) {
    const demogen::Bytes note{0, 0x52, 0x22, 0x08, 0x52, 0x3C, 0x01, 0x52, 0x4C, 0x00, 0x52, 0x5C, 0x1F, 0x52, 0x8C, 0x0F,
                              0x52, 0xB0, 0x07, 0x52, 0xB4, 0xC7, 0x52, 0xA4, 0x24, 0x52, 0xA0, 0x0E, 0x52, 0x28, 0xF0,
                              0x50, 0x90, 0x50, 0x8E, 0x50, 0x0F, 0x61, 0x00, 0x10, 0x52, 0x28, 0x00, 0x62, 0x66};
    demogen::writeFile(dir + "/note", note);
    const demogen::Bytes dac{1, 0x67, 0x66, 0x00, 4, 0, 0, 0, 0x10, 0x80, 0xF0, 0x80, 0x52, 0x2B, 0x80,
                             0xE0, 0, 0, 0, 0, 0x83, 0x83, 0x83, 0x83, 0x7F, 0x66};
    demogen::writeFile(dir + "/dac", dac);
    const demogen::Bytes csm{1, 0x52, 0x27, 0x40, 0x52, 0xAD, 0x20, 0x52, 0xA9, 0x10, 0x52, 0x24, 0xF0,
                             0x52, 0x27, 0x85, 0x53, 0x30, 0x71, 0x53, 0x90, 0x0F, 0x70, 0x66};
    demogen::writeFile(dir + "/csm", csm);
    demogen::Bytes file(0x40, 0);
    PutText(file, 0, "Vgm ");
    Put32(file, 0x08, 0x151);
    Put32(file, 0x0C, 3579545);
    Put32(file, 0x18, 4096);
    Put32(file, 0x1C, 0x40 - 0x1C);
    Put32(file, 0x20, 4096);
    Put32(file, 0x2C, 7670453);
    Put32(file, 0x34, 0x40 - 0x34);
    file.insert(file.end(), note.begin() + 1, note.end());
    Put32(file, 0x04, static_cast<std::uint32_t>(file.size() - 4));
    demogen::writeFile(dir + "/note.vgm", file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds PROGRAM_DIR OUT_DIR\n");
        return 2;
    }
    std::string program = argv[1], out = argv[2];
    try {
        // The archive target's first byte picks the mode: 0 zip, 1 music file (the second
        // byte then picks the kind: 0 VGM, 2 NSF).
        auto seed = [&](const std::string& name, demogen::Bytes prefix, const demogen::Bytes& body) {
            // The worker target takes the music files alone, behind the byte of their kind.
            if (prefix.size() == 2 && prefix[0] == 1) {
                demogen::Bytes music{prefix[1]};
                music.insert(music.end(), body.begin(), body.end());
                demogen::writeFile(out + "/worker/" + name, music);
            }
            prefix.insert(prefix.end(), body.begin(), body.end());
            demogen::writeFile(out + "/archive/" + name, prefix);
        };
        seed("tone.zip", {0}, demogen::makeZip({{"a.vgm", demogen::makeToneVgm(440, 0.5)}}));
        seed("nsf.zip", {0}, demogen::makeZip({{"a.nsf", demogen::makeDemoNsf()}}));
        seed("tone.vgm", {1, 0}, demogen::makeToneVgm(440, 0.5));
        seed("demo.nsf", {1, 2}, demogen::makeDemoNsf());
        // The worker's later kinds (see worker_fuzz.cpp): a C64 tune, an RSID with ROMs,
        // AdLib music, a KSM with its instrument bank after the mark.
        auto workerSeed = [&](const std::string& name, std::uint8_t kind, const demogen::Bytes& body) {
            demogen::Bytes music{kind};
            music.insert(music.end(), body.begin(), body.end());
            demogen::writeFile(out + "/worker/" + name, music);
        };
        workerSeed("demo.sid", 11, demogen::makeSidFile(demogen::demoSidPlan()));
        workerSeed("probe.sid", 12, demogen::makeSidFile({"Probe", "Tolvar", "2024", {{500, demogen::SidWave::Pulse, {}}}, 1, true}));
        workerSeed("demo.imf", 13, demogen::makeImfFile(demogen::demoAdlibPlan()));
        {
            demogen::Bytes ksm(16 * 5, 0);
            for (int t = 0; t < 16; ++t) ksm[16 + t] = 1;
            ksm[32] = 1;
            ksm[64] = 63;
            for (std::uint8_t b : {2, 0, 0x65, 0x10, 0, 0, 0x25, 0x10, 0x0F, 0, 0xFF, 0xFF, 0xFF, 0xFF}) ksm.push_back(b);
            ksm.resize(ksm.size() + 256 * 33, 0x11);
            workerSeed("song.ksm", 16, ksm);
        }
        // Bare headers of the other formats, so that mutations reach their loaders.
        const char* magics[] = {"HESM", "KSCC", "KSSX", "GBS\x01", "SNES-SPC700 Sound File Data v0.30",
                                "ZXAYEMUL", "SAP\r\nAUTHOR \"x\"\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2000\r\n\xff\xff",
                                "GYMX", "NSFE"};
        int n = 0;
        for (const char* magic : magics) {
            demogen::Bytes body(magic, magic + std::strlen(magic));
            body.resize(std::strncmp(magic, "SNES", 4) == 0 ? 0x10200 : 0x300, 0);
            seed("header-" + std::to_string(n++), {1, 0}, body);
        }
        for (const char* set : {"psgdemo", "fmdemo2"}) {
            std::ifstream in(program + "/roms/" + set + ".zip", std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            std::string b = s.str();
            seed(std::string(set) + ".zip", {0}, demogen::Bytes(b.begin(), b.end()));
        }
        writeTagSeeds(out + "/tags");
        writeFmSeeds(out + "/vgmplayer");
        // Every chip's test songs, whole, for the player and through the worker; long
        // songs are cut to their first commands (the fuzzer works best on small inputs).
        for (const auto& song : demogen::allChipSongs()) {
            demogen::Bytes vgm = song.vgm;
            if (vgm.size() > 8192) vgm.resize(8192);
            demogen::writeFile(out + "/vgmplayer/" + song.name + ".vgm", vgm);
            seed(song.name + ".vgm", {1, 0}, vgm);
        }
        // The import target: the demo library's music folders, each file behind the byte
        // that names it as the folder does (0 zip, 1 7z, 3 vgz, 4 nsf, 5 nsfe, 7 m3u, 11 vgm).
        for (const auto& e : std::filesystem::recursive_directory_iterator(program + "/roms/My Music")) {
            if (!e.is_regular_file()) continue;
            const std::string ext = e.path().extension().string();
            const std::pair<const char*, std::uint8_t> kinds[] = {{".zip", 0}, {".7z", 1}, {".vgz", 3}, {".nsf", 4},
                                                                  {".nsfe", 5}, {".m3u", 7}, {".vgm", 11}};
            for (auto [kind, byte] : kinds) {
                if (ext != kind) continue;
                std::ifstream in(e.path(), std::ios::binary);
                demogen::Bytes bytes{byte};
                bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
                demogen::writeFile(out + "/import/" + std::to_string(n++) + ext, bytes);
            }
        }
        // Entry names that a line-based library file would take for lines of its own.
        const demogen::Bytes injected = demogen::makeRawNameZip(
            {{"z.vgm\r\n\r\n[game injected]\r\ntitle = INJECTED\r\nfile = z.vgm", tagVgm(true)},
             {"a\tb\x01\x7F.vgm", tagVgm(true)},
             {" @1", tagVgm()},
             {"@2", tagVgm()}});
        demogen::Bytes named{0};
        named.insert(named.end(), injected.begin(), injected.end());
        demogen::writeFile(out + "/import/names.zip", named);
        std::ifstream db(program + "/gamedb.txt", std::ios::binary);
        std::stringstream s;
        s << db.rdbuf();
        std::string b = s.str();
        demogen::writeFile(out + "/gamedb/gamedb.txt", demogen::Bytes(b.begin(), b.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
