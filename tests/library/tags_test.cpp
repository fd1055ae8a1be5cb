// Tag readers on fixtures built here: each format's header written field by field, then
// read back, cut short and fed in odd variants.
// Thread contract: the test thread only.
#include "bytewriter.h"
#include "library/filenames.h"
#include "library/tags.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace tolvar::library;

namespace {

using Bytes = std::vector<std::uint8_t>;

using tolvar::test_support::Append;
using tolvar::test_support::Append32;
using tolvar::test_support::AppendGd3;
using tolvar::test_support::Put16;
using tolvar::test_support::Put32;
using tolvar::test_support::PutText;

FileTags Read(const Bytes& b, std::string_view name = "file") { return ReadTags(name, b.data(), b.size()); }

// ---- VGM ----------------------------------------------------------------------------

struct VgmLayout {
    std::uint32_t version = 0x171;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> clocks;  // header offset, clock
    std::uint32_t total = 0, loop = 0;
    std::vector<std::u16string> gd3;  // the eleven strings; fewer are padded with ""
    Bytes commands = {0x66};
    std::uint32_t dataOffset = 0;  // 0: right after the header
};

Bytes MakeVgm(const VgmLayout& s) {
    const std::size_t header = std::max<std::size_t>(s.version >= 0x151 ? 0x100 : 0x40, 0x34 + s.dataOffset);
    Bytes b(header, 0);
    PutText(b, 0, "Vgm ");
    Put32(b, 0x08, s.version);
    Put32(b, 0x18, s.total);
    Put32(b, 0x20, s.loop);
    if (s.version >= 0x150) Put32(b, 0x34, s.dataOffset ? s.dataOffset : std::uint32_t(header - 0x34));
    // The loop starts with the commands.
    if (s.loop) Put32(b, 0x1C, static_cast<std::uint32_t>((s.version >= 0x150 ? 0x34 + (s.dataOffset ? s.dataOffset : header - 0x34) : 0x40) - 0x1C));
    for (auto [at, clock] : s.clocks) Put32(b, at, clock);
    b.insert(b.end(), s.commands.begin(), s.commands.end());
    if (!s.gd3.empty()) {
        Put32(b, 0x14, static_cast<std::uint32_t>(b.size() - 0x14));
        AppendGd3(b, s.gd3);
    }
    Put32(b, 0x04, static_cast<std::uint32_t>(b.size() - 4));
    return b;
}

Bytes Gzip(const Bytes& in) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&zs, in.size()));
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

const std::vector<std::u16string> kGd3 = {
    u"Green Hill", u"グリーンヒル", u"Sonic the Hedgehog", u"ソニック・ザ・ヘッジホッグ",
    u"Sega Mega Drive", u"メガドライブ", u"Masato Nakamura", u"中村正人", u"1991/06/23", u"ripper", u"notes"};

VgmLayout Gd3Layout() {
    VgmLayout s;
    s.clocks = {{0x0C, 3579545}, {0x2C, 7670453}};
    s.total = 44100 * 10;
    s.loop = 44100 * 4;
    s.gd3 = kGd3;
    return s;
}

void ExpectGd3Tags(const FileTags& t) {
    EXPECT_TRUE(t.playable) << t.whyNot;
    EXPECT_EQ(t.trackCount, 1);
    EXPECT_EQ(t.game, "Sonic the Hedgehog");
    EXPECT_EQ(t.gameJp, "ソニック・ザ・ヘッジホッグ");
    EXPECT_EQ(t.system, "Sega Mega Drive");
    EXPECT_EQ(t.systemJp, "メガドライブ");
    EXPECT_EQ(t.author, "Masato Nakamura");
    EXPECT_EQ(t.authorJp, "中村正人");
    EXPECT_EQ(t.year, "1991");
    EXPECT_EQ(t.maker, "");  // GD3 names no publisher, and the author is not one
    EXPECT_EQ(t.chips, (std::vector<std::string>{"SN76489", "YM2612"}));
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_EQ(t.tracks[0].track, 0);
    EXPECT_EQ(t.tracks[0].title, "Green Hill");
    EXPECT_EQ(t.tracks[0].titleJp, "グリーンヒル");
    EXPECT_EQ(t.tracks[0].lengthMs, 14000);  // 10 s with a 4 s loop: intro and two loops
    EXPECT_EQ(t.tracks[0].fadeMs, -1);
}

TEST(VgmTags, Gd3InVgmAndVgz) {
    const Bytes vgm = MakeVgm(Gd3Layout());
    FileTags t = Read(vgm);
    EXPECT_EQ(t.format, MusicFormat::Vgm);
    ExpectGd3Tags(t);

    const Bytes vgz = Gzip(vgm);
    EXPECT_EQ(DetectFormat(vgz.data(), vgz.size()), MusicFormat::Vgz);
    t = Read(vgz);
    EXPECT_EQ(t.format, MusicFormat::Vgz);
    ExpectGd3Tags(t);

    // The same again: the reused inflate state and buffer must not leak into the next file.
    VgmLayout other = Gd3Layout();
    other.gd3 = {u"Only English"};
    t = Read(Gzip(MakeVgm(other)));
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_EQ(t.tracks[0].title, "Only English");
    EXPECT_EQ(t.tracks[0].titleJp, "");
    EXPECT_EQ(t.game, "");
}

TEST(VgmTags, GzipThatIsNotVgmAndDamagedVgz) {
    const Bytes other = Gzip(Bytes{'P', 'K', 3, 4, 0, 0, 0, 0});
    EXPECT_EQ(DetectFormat(other.data(), other.size()), MusicFormat::Unknown);
    FileTags t = Read(other, "x.vgz");
    EXPECT_EQ(t.format, MusicFormat::Unknown);
    EXPECT_FALSE(t.playable);
    EXPECT_EQ(t.whyNot, "no VGZ header at the start of the file");

    // A trailer that understates the inflated size: the buffer grows until the stream ends.
    Bytes lying = Gzip(MakeVgm(Gd3Layout()));
    Put32(lying, lying.size() - 4, 0x40);
    ExpectGd3Tags(Read(lying));

    // A stream cut after the VGM header still gives the header's facts.
    Bytes vgz = Gzip(MakeVgm(Gd3Layout()));
    for (std::size_t keep : {std::size_t(3), std::size_t(12), vgz.size() / 2, vgz.size() - 9}) {
        Bytes cut(vgz.begin(), vgz.begin() + keep);
        t = Read(cut);
        if (t.format == MusicFormat::Unknown) continue;  // too little to inflate "Vgm "
        EXPECT_EQ(t.format, MusicFormat::Vgz);
    }
}

struct ChipCase {
    const char* what;
    VgmLayout layout;
    std::vector<std::string> chips;
    bool playable;
    const char* whyNot;
};

TEST(VgmTags, ChipListAndPlayability) {
    auto layout = [](std::uint32_t version, std::vector<std::pair<std::uint32_t, std::uint32_t>> clocks,
                   Bytes commands = {0x66}, std::uint32_t dataOffset = 0) {
        VgmLayout s;
        s.version = version;
        s.clocks = std::move(clocks);
        s.commands = std::move(commands);
        s.dataOffset = dataOffset;
        return s;
    };
    const ChipCase cases[] = {
        {"arcade chips only", layout(0x171, {{0x38, 4000000}, {0xA8, 21390}}), {"Sega PCM", "C140"}, false,
         "uses only Sega PCM, C140, which Tolvar cannot play"},
        {"dual chip", layout(0x171, {{0x2C, 0x40000000 | 7670453}}), {"2xYM2612"}, true, ""},
        {"YM2610B flag", layout(0x171, {{0x0C, 3579545}, {0x4C, 0x80000000 | 8000000}}), {"SN76489", "YM2610B"}, true,
         ""},
        {"every era of fields", layout(0x171, {{0x0C, 3579545}, {0x74, 1789772}, {0xB0, 1789772}, {0xE0, 3579545}}),
         {"SN76489", "AY8910", "Pokey", "GA20"}, true, ""},
        {"T6W28", layout(0x171, {{0x0C, 0xC0000000 | 3072000}}), {"T6W28"}, true, ""},
        {"consoles' chips", layout(0x171, {{0x80, 4194304}, {0x84, 0xC0000000 | 1789772}, {0xA4, 3579545}}),
         {"GB DMG", "2xNES APU + FDS", "HuC6280"}, true, ""},
        {"a chip we play beside one we do not", layout(0x171, {{0x9C, 0x80000000 | 1789773}, {0xA8, 8000000}}),
         {"K052539", "C140"}, true, ""},
        {"arcade and computer chips", layout(0x171, {{0x30, 0x40000000 | 3579545}, {0x4C, 0x80000000 | 8000000},
                                                    {0x5C, 14318180}, {0x98, 1000000}}),
         {"2xYM2151", "YM2610B", "YMF262", "OKIM6295"}, true, ""},
        // The data starts at 0x80 here: the QSound field after it is music, not a clock.
        {"field after the data start", layout(0x171, {{0x0C, 3579545}, {0xB4, 4000000}}, {0x66}, 0x80 - 0x34),
         {"SN76489"}, true, ""},
        // Version 1.50 has no fields past 0x38 even when its data starts later.
        {"field newer than the version", layout(0x150, {{0x0C, 3579545}, {0x44, 4000000}}, {0x66}, 0x100 - 0x34),
         {"SN76489"}, true, ""},
        // Before 1.10 the one FM clock at 0x10 drives whichever FM chip the commands use.
        {"old file with YM2612 writes", layout(0x101, {{0x10, 7670453}}, {0x52, 0x28, 0xF0, 0x66}), {"YM2612"}, true,
         ""},
        {"old file with YM2151 writes", layout(0x101, {{0x10, 3579545}}, {0x61, 0x10, 0x00, 0x54, 0x08, 0x00, 0x66}),
         {"YM2151"}, true, ""},
        // The walk goes by the VGM command table: past a stream control and a wait override
        // (once taken for commands of unknown length) to the first FM write.
        {"old file with FM writes after later commands",
         layout(0x101, {{0x10, 7670453}}, {0x90, 0, 2, 0, 0x2A, 0x64, 0x62, 0x10, 0x00, 0x52, 0x28, 0xF0, 0x66}),
         {"YM2612"}, true, ""},
        // A byte of no command is stepped over, as the player steps over it.
        {"old file with a byte of no command first",
         layout(0x101, {{0x10, 7670453}}, {0x20, 0x52, 0x28, 0xF0, 0x66}), {"YM2612"}, true, ""},
        {"no chip at all", layout(0x171, {}), {}, false, "the header names no sound chip"},
    };
    for (const ChipCase& c : cases) {
        SCOPED_TRACE(c.what);
        FileTags t = Read(MakeVgm(c.layout));
        EXPECT_EQ(t.chips, c.chips);
        EXPECT_EQ(t.playable, c.playable);
        EXPECT_EQ(t.whyNot, c.whyNot);
    }
}

TEST(VgmTags, LengthAndDateForms) {
    struct Case {
        std::uint32_t total, loop;
        int ms;
        std::u16string date;
        const char* year;
    } cases[] = {
        {44100 * 60, 0, 60000, u"1991", "1991"},  // without a loop: its end, and no fade (below)
        {44100 * 60, 44100 * 30, 90000, u"23/06/1991", "1991"},
        {44100, 0, 1000, u"1991-06-23", "1991"},
        {22050, 0, 500, u"19910623", "1991"},
        {0, 0, -1, u"v1.02 from 0042", ""},
    };
    for (const Case& c : cases) {
        VgmLayout s;
        s.clocks = {{0x0C, 3579545}};
        s.total = c.total;
        s.loop = c.loop;
        s.gd3 = {u"Song", u"", u"", u"", u"", u"", u"", u"", c.date};
        FileTags t = Read(MakeVgm(s));
        ASSERT_EQ(t.tracks.size(), 1u);
        EXPECT_EQ(t.tracks[0].lengthMs, c.ms) << c.total << "+" << c.loop;
        EXPECT_EQ(t.tracks[0].fadeMs, c.total > 0 && c.loop == 0 ? 0 : -1) << c.total << "+" << c.loop;
        EXPECT_EQ(t.year, c.year);
    }
}

TEST(VgmTags, Gd3PointingOutsideOrRunningPastTheEnd) {
    Bytes b = MakeVgm(Gd3Layout());
    Bytes far = b;
    Put32(far, 0x14, 0xFFFFFFF0);
    FileTags t = Read(far);
    EXPECT_TRUE(t.playable);
    EXPECT_EQ(t.game, "");
    // The GD3 length claims more than the file has: the strings that are there count.
    Bytes longer = b;
    std::size_t gd3 = 0x14 + (longer[0x14] | longer[0x15] << 8);
    Put32(longer, gd3 + 8, 0x7FFFFFFF);
    t = Read(longer);
    EXPECT_EQ(t.game, "Sonic the Hedgehog");
}

// ---- NSF and NSFe -----------------------------------------------------------------------

Bytes MakeNsf(int songs, std::uint8_t expansion, std::string_view name, std::string_view artist,
              std::string_view copyright) {
    Bytes b(0x80, 0);
    PutText(b, 0, "NESM\x1A");
    b[5] = 1;
    b[6] = static_cast<std::uint8_t>(songs);
    b[7] = 1;
    PutText(b, 0x0E, name);
    PutText(b, 0x2E, artist);
    PutText(b, 0x4E, copyright);
    b[0x7B] = expansion;
    b.resize(0x100, 0x60);  // a little program data
    return b;
}

TEST(NsfTags, HeaderExpansionAndCopyright) {
    FileTags t = Read(MakeNsf(24, 0x11, "Famista '90", "<?>", "(C)1989 Namco Ltd."));
    EXPECT_EQ(t.format, MusicFormat::Nsf);
    EXPECT_TRUE(t.playable);
    EXPECT_EQ(t.trackCount, 24);
    EXPECT_EQ(t.game, "Famista '90");
    EXPECT_EQ(t.author, "");  // "<?>" is the rippers' "unknown"
    EXPECT_EQ(t.copyright, "(C)1989 Namco Ltd.");
    EXPECT_EQ(t.year, "1989");
    EXPECT_EQ(t.maker, "Namco Ltd.");
    EXPECT_EQ(t.chips, (std::vector<std::string>{"2A03", "VRC6", "Namco 163"}));
    EXPECT_TRUE(t.tracks.empty());

    t = Read(MakeNsf(1, 0x3F, "A 32-byte name fills the field!!", "?", "?"));
    EXPECT_EQ(t.game, "A 32-byte name fills the field!!");
    EXPECT_EQ(t.author, "");
    EXPECT_EQ(t.year, "");
    EXPECT_EQ(t.maker, "");
    EXPECT_EQ(t.chips, (std::vector<std::string>{"2A03", "VRC6", "VRC7", "FDS", "MMC5", "Namco 163", "Sunsoft 5B"}));

    t = Read(MakeNsf(0, 0, "x", "", ""));
    EXPECT_FALSE(t.playable);
}

void AddChunk(Bytes& b, std::string_view id, const Bytes& data) {
    Append32(b, static_cast<std::uint32_t>(data.size()));
    Append(b, id);
    b.insert(b.end(), data.begin(), data.end());
}
// A literal with the zero bytes inside it, but not its terminator.
template <std::size_t N>
Bytes Lit(const char (&s)[N]) {
    return Bytes(s, s + N - 1);
}
Bytes Ints(std::vector<std::int32_t> v) {
    Bytes b;
    for (auto x : v) Append32(b, static_cast<std::uint32_t>(x));
    return b;
}

Bytes NsfeChunks() {
    Bytes b;
    AddChunk(b, "auth", Lit("Mother\0Keiichi Suzuki\0" "1989 Nintendo\0ripper\0"));
    AddChunk(b, "BANK", Bytes(8, 0));  // required by its upper case, but nothing for tags
    AddChunk(b, "tlbl", Lit("Pollyanna\0Bein' Friends\0\0Eight Melodies"));
    AddChunk(b, "time", Ints({150000, -1, 61500}));
    AddChunk(b, "fade", Ints({8000, 8000}));
    AddChunk(b, "plst", Bytes{2, 0, 7, 1});  // 7 is past the song count
    AddChunk(b, "xtra", Bytes(3, 1));
    return b;
}

Bytes MakeNsfe(bool withEnd = true) {
    Bytes b{'N', 'S', 'F', 'E'};
    Bytes info(10, 0);
    info[7] = 0x04;  // FDS
    info[8] = 4;     // songs
    AddChunk(b, "INFO", info);
    AddChunk(b, "DATA", Bytes(16, 0x60));
    Bytes chunks = NsfeChunks();
    b.insert(b.end(), chunks.begin(), chunks.end());
    if (withEnd) AddChunk(b, "NEND", {});
    return b;
}

void ExpectNsfeTracks(const FileTags& t) {
    EXPECT_EQ(t.game, "Mother");
    EXPECT_EQ(t.author, "Keiichi Suzuki");
    EXPECT_EQ(t.year, "1989");
    EXPECT_EQ(t.maker, "Nintendo");
    ASSERT_EQ(t.tracks.size(), 4u);
    EXPECT_EQ(t.tracks[0].title, "Pollyanna");
    EXPECT_EQ(t.tracks[0].lengthMs, 150000);
    EXPECT_EQ(t.tracks[0].fadeMs, 8000);
    EXPECT_EQ(t.tracks[1].title, "Bein' Friends");
    EXPECT_EQ(t.tracks[1].lengthMs, -1);
    EXPECT_EQ(t.tracks[2].track, 2);
    EXPECT_EQ(t.tracks[2].title, "");
    EXPECT_EQ(t.tracks[2].lengthMs, 61500);
    EXPECT_EQ(t.tracks[2].fadeMs, -1);
    EXPECT_EQ(t.tracks[3].title, "Eight Melodies");
    EXPECT_EQ(t.playlist, (std::vector<int>{2, 0, 1}));
}

TEST(NsfTags, NsfeChunks) {
    FileTags t = Read(MakeNsfe());
    EXPECT_EQ(t.format, MusicFormat::Nsfe);
    EXPECT_TRUE(t.playable) << t.whyNot;
    EXPECT_EQ(t.trackCount, 4);
    EXPECT_EQ(t.chips, (std::vector<std::string>{"2A03", "FDS"}));
    ExpectNsfeTracks(t);

    // Without its end marker the engine refuses the file; the tags still come through.
    t = Read(MakeNsfe(false));
    EXPECT_FALSE(t.playable);
    EXPECT_EQ(t.whyNot, "NSFE header is cut short");
    EXPECT_EQ(t.game, "Mother");

    // A chunk that claims more bytes than there are.
    Bytes b = MakeNsfe();
    Put32(b, 4, 0xFFFFFFF0);
    t = Read(b);
    EXPECT_FALSE(t.playable);
    EXPECT_EQ(t.whyNot, "NSFE header is cut short");
}

TEST(NsfTags, Nsf2CarriesNsfeChunksAfterTheProgram) {
    Bytes b = MakeNsf(4, 0, "Mother", "", "");
    b[5] = 2;
    const std::size_t program = b.size() - 0x80;
    b[0x7D] = program & 0xFF;
    Bytes chunks = NsfeChunks();
    b.insert(b.end(), chunks.begin(), chunks.end());
    AddChunk(b, "NEND", {});
    FileTags t = Read(b);
    EXPECT_TRUE(t.playable);
    ExpectNsfeTracks(t);
}

// ---- SPC --------------------------------------------------------------------------------

Bytes SpcBase() {
    Bytes b(0x10200, 0);
    PutText(b, 0, "SNES-SPC700 Sound File Data v0.30");
    b[0x21] = 26;
    b[0x22] = 26;
    b[0x23] = 26;
    b[0x24] = 30;
    PutText(b, 0x2E, "Opening");
    PutText(b, 0x4E, "Chrono Trigger");
    PutText(b, 0x6E, "dumper");
    return b;
}

TEST(SpcTags, Id666TextAndBinaryForms) {
    struct Case {
        const char* what;
        Bytes file;
        int ms, fade;
        const char* author;
    };
    Bytes text = SpcBase();
    PutText(text, 0x9E, "06/23/1995");
    PutText(text, 0xA9, "125");
    PutText(text, 0xAC, "10000");
    PutText(text, 0xB1, "Yasunori Mitsuda");
    Bytes textEmpty = SpcBase();  // text form with every number left out
    PutText(textEmpty, 0xB1, "Yasunori Mitsuda");
    Bytes binary = SpcBase();
    binary[0x9E] = 23, binary[0x9F] = 6, Put16(binary, 0xA0, 1995);
    Put16(binary, 0xA9, 125);
    Put32(binary, 0xAC, 10000);
    PutText(binary, 0xB0, "Yasunori Mitsuda");
    Bytes binaryNoDate = SpcBase();  // 50 s is '2' in ASCII: the artist at 0xB0 tells
    binaryNoDate[0xA9] = 50;
    PutText(binaryNoDate, 0xB0, "Yasunori Mitsuda");
    Bytes noId666 = SpcBase();
    noId666[0x23] = 27;
    const Case cases[] = {
        {"text", text, 125000, 10000, "Yasunori Mitsuda"},
        {"text, empty numbers", textEmpty, -1, -1, "Yasunori Mitsuda"},
        {"binary", binary, 125000, 10000, "Yasunori Mitsuda"},
        {"binary, length only", binaryNoDate, 50000, 0, "Yasunori Mitsuda"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileTags t = Read(c.file);
        EXPECT_EQ(t.format, MusicFormat::Spc);
        EXPECT_TRUE(t.playable) << t.whyNot;
        EXPECT_EQ(t.game, "Chrono Trigger");
        EXPECT_EQ(t.author, c.author);
        EXPECT_EQ(t.year, "");  // a dump date is not the game's year
        EXPECT_EQ(t.system, "");
        EXPECT_EQ(t.chips, (std::vector<std::string>{"S-SMP", "S-DSP"}));
        ASSERT_EQ(t.tracks.size(), 1u);
        EXPECT_EQ(t.tracks[0].title, "Opening");
        EXPECT_EQ(t.tracks[0].lengthMs, c.ms);
        EXPECT_EQ(t.tracks[0].fadeMs, c.fade);
    }
    FileTags t = Read(noId666);
    EXPECT_EQ(t.game, "");
    EXPECT_TRUE(t.tracks.empty());
}

void AddXid6(Bytes& b, std::uint8_t id, std::uint8_t type, std::uint16_t field, const Bytes& data = {}) {
    b.push_back(id), b.push_back(type);
    Put16(b, b.size(), field);
    b.insert(b.end(), data.begin(), data.end());
    while (b.size() % 4) b.push_back(0);
}

TEST(SpcTags, Xid6WinsOverId666) {
    Bytes b = SpcBase();
    PutText(b, 0xA9, "125");
    PutText(b, 0xAC, "10000");
    Bytes x;
    auto str = [&](std::uint8_t id, std::string_view s) {
        Bytes d(s.begin(), s.end());
        d.push_back(0);
        AddXid6(x, id, 1, static_cast<std::uint16_t>(d.size()), d);
    };
    auto i32 = [&](std::uint8_t id, std::uint32_t v) {
        Bytes d;
        Put32(d, 0, v);
        AddXid6(x, id, 4, 4, d);
    };
    str(0x01, "Opening (full)");
    str(0x02, "クロノ・トリガー");
    str(0x03, "Yasunori Mitsuda, Nobuo Uematsu");
    str(0x13, "Square");
    i32(0x05, 19990101);
    AddXid6(x, 0x14, 0, 1995);
    AddXid6(x, 0x06, 0, 1);  // emulator: nothing for tags
    i32(0x30, 64000 * 30);   // intro 30 s
    i32(0x31, 64000 * 20);   // loop 20 s
    AddXid6(x, 0x35, 0, 2);  // played twice
    i32(0x33, 64000 * 5);    // fade 5 s
    PutText(b, 0x10200, "xid6");
    Put32(b, 0x10204, static_cast<std::uint32_t>(x.size()));
    b.insert(b.end(), x.begin(), x.end());

    FileTags t = Read(b);
    EXPECT_EQ(t.game, "クロノ・トリガー");
    EXPECT_EQ(t.author, "Yasunori Mitsuda, Nobuo Uematsu");
    EXPECT_EQ(t.maker, "Square");
    EXPECT_EQ(t.year, "1995");  // the copyright year before the dump date
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_EQ(t.tracks[0].title, "Opening (full)");
    EXPECT_EQ(t.tracks[0].lengthMs, 70000);
    EXPECT_EQ(t.tracks[0].fadeMs, 5000);

    // Without the copyright year the date gives it; an item that runs past the block ends
    // the walk without harm.
    Bytes noYear = SpcBase();
    Bytes y;
    Bytes date;
    Put32(date, 0, 19950311);
    AddXid6(y, 0x05, 4, 4, date);
    AddXid6(y, 0x01, 1, 0xFFF0);
    PutText(noYear, 0x10200, "xid6");
    Put32(noYear, 0x10204, static_cast<std::uint32_t>(y.size()));
    noYear.insert(noYear.end(), y.begin(), y.end());
    t = Read(noYear);
    EXPECT_EQ(t.year, "1995");
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_EQ(t.tracks[0].title, "Opening");
}

// ---- The other formats ------------------------------------------------------------------

Bytes MakeGbs() {
    Bytes b(0x70, 0);
    PutText(b, 0, "GBS");
    b[3] = 1;
    b[4] = 30;
    b[5] = 1;
    PutText(b, 0x10, "Kirby's Dream Land");
    PutText(b, 0x30, "Jun Ishikawa");
    PutText(b, 0x50, "1992 HAL Laboratory");
    b.resize(0x200, 0xC9);
    return b;
}

Bytes MakeKss(bool sega, bool x) {
    Bytes b(x ? 0x20 : 0x10, 0);
    PutText(b, 0, x ? "KSSX" : "KSCC");
    b[0x0F] = sega ? 0x03 : 0x09;  // SN76489 + FM unit, or MSX with FM-PAC and MSX-AUDIO
    if (x) {
        b[0x0E] = 0x10;
        Put16(b, 0x18, 1);
        Put16(b, 0x1A, 40);
    }
    b.resize(b.size() + 0x100, 0xC9);
    return b;
}

Bytes MakeAy() {
    Bytes b(0x14, 0);
    PutText(b, 0, "ZXAYEMUL");
    auto point = [&](std::size_t field, std::size_t target) {
        auto rel = static_cast<std::uint16_t>(static_cast<std::int64_t>(target) - static_cast<std::int64_t>(field));
        b[field] = rel >> 8, b[field + 1] = rel & 0xFF;
    };
    b[0x10] = 1;  // two songs
    // Song table at 0x14: (name, data) pairs; data blocks after it; strings at the end.
    b.resize(0x14 + 8 + 2 * 14, 0);
    const std::size_t data0 = 0x1C, data1 = 0x1C + 14;
    b[data0 + 4] = 0x0B, b[data0 + 5] = 0xB8;  // 3000 frames: 60 s
    b[data0 + 6] = 0x00, b[data0 + 7] = 0x64;  // fade 100 frames: 2 s
    std::size_t author = b.size();
    Append(b, std::string_view("Tim Follin\0", 11));
    std::size_t misc = b.size();
    Append(b, std::string_view("(C) 1987 Ocean\0", 15));
    std::size_t name0 = b.size();
    Append(b, std::string_view("Title\0", 6));
    point(0x0C, author);
    point(0x0E, misc);
    point(0x12, 0x14);
    point(0x14, name0);
    point(0x16, data0);
    b[0x18] = 0x7F, b[0x19] = 0xF0;  // song 2's name points far outside the file
    point(0x1A, data1);
    return b;
}

Bytes MakeSap() {
    Bytes b;
    Append(b, "SAP\r\nAUTHOR \"Rob Hubbard\"\r\nNAME \"Warhawk\"\r\nDATE \"1986\"\r\nSONGS 3\r\nSTEREO\r\n"
              "TYPE B\r\nINIT 2000\r\nPLAYER 2003\r\nTIME 02:30.500 LOOP\r\nTIME 00:05.25\r\n");
    Append(b, "\xFF\xFF");
    Append(b, std::string_view("\x00\x20\x03\x20\x60\x60\x60\x60", 8));
    return b;
}

Bytes MakeGym(bool packed) {
    Bytes b(0x1AC, 0);
    PutText(b, 0, "GYMX");
    PutText(b, 0x04, "Title Screen");
    PutText(b, 0x24, "Streets of Rage");
    PutText(b, 0x44, "Sega");
    Put32(b, 0x1A4, 0);
    Put32(b, 0x1A8, packed ? 1234 : 0);
    for (int i = 0; i < 120; ++i) {  // two seconds of frames with writes between them
        b.insert(b.end(), {1, 0x28, 0xF0, 3, 0x9F, 0});
    }
    return b;
}

Bytes MakeHes() {
    Bytes b(0x20, 0);
    PutText(b, 0, "HESM");
    PutText(b, 0x10, "DATA");
    b.resize(0x100, 0);
    return b;
}

TEST(OtherTags, OneFileOfEachFormat) {
    FileTags t = Read(MakeGbs());
    EXPECT_EQ(t.format, MusicFormat::Gbs);
    EXPECT_EQ(t.trackCount, 30);
    EXPECT_EQ(t.game, "Kirby's Dream Land");
    EXPECT_EQ(t.author, "Jun Ishikawa");
    EXPECT_EQ(t.maker, "HAL Laboratory");
    EXPECT_EQ(t.year, "1992");
    EXPECT_EQ(t.chips, (std::vector<std::string>{"Game Boy APU"}));

    t = Read(MakeKss(true, false));
    EXPECT_EQ(t.format, MusicFormat::Kss);
    EXPECT_EQ(t.chips, (std::vector<std::string>{"SN76489", "YM2413"}));
    EXPECT_EQ(t.trackCount, 0);
    t = Read(MakeKss(false, true));
    EXPECT_EQ(t.chips, (std::vector<std::string>{"AY-3-8910", "YM2413", "Y8950"}));
    EXPECT_EQ(t.trackCount, 41);  // songs 1-40, counted from 0 so that song 40 is in

    t = Read(MakeAy());
    EXPECT_EQ(t.format, MusicFormat::Ay);
    EXPECT_TRUE(t.playable);
    EXPECT_EQ(t.trackCount, 2);
    EXPECT_EQ(t.author, "Tim Follin");
    EXPECT_EQ(t.copyright, "(C) 1987 Ocean");
    EXPECT_EQ(t.maker, "Ocean");
    EXPECT_EQ(t.year, "1987");
    ASSERT_EQ(t.tracks.size(), 1u);  // song 2 has neither a name in the file nor a length
    EXPECT_EQ(t.tracks[0].title, "Title");
    EXPECT_EQ(t.tracks[0].lengthMs, 60000);
    EXPECT_EQ(t.tracks[0].fadeMs, 2000);

    t = Read(MakeSap());
    EXPECT_EQ(t.format, MusicFormat::Sap);
    EXPECT_TRUE(t.playable);
    EXPECT_EQ(t.trackCount, 3);
    EXPECT_EQ(t.author, "Rob Hubbard");
    EXPECT_EQ(t.game, "Warhawk");
    EXPECT_EQ(t.year, "1986");
    EXPECT_EQ(t.chips, (std::vector<std::string>{"2xPOKEY"}));
    ASSERT_EQ(t.tracks.size(), 2u);
    EXPECT_EQ(t.tracks[0].lengthMs, 150500);
    EXPECT_EQ(t.tracks[1].lengthMs, 5250);

    t = Read(MakeGym(false));
    EXPECT_EQ(t.format, MusicFormat::Gym);
    EXPECT_TRUE(t.playable);
    EXPECT_EQ(t.game, "Streets of Rage");
    EXPECT_EQ(t.maker, "Sega");
    EXPECT_EQ(t.chips, (std::vector<std::string>{"YM2612", "SN76489"}));
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_EQ(t.tracks[0].title, "Title Screen");
    EXPECT_EQ(t.tracks[0].lengthMs, 2000);
    t = Read(MakeGym(true));
    EXPECT_FALSE(t.playable);
    EXPECT_EQ(t.whyNot, "packed GYM, which Tolvar cannot play");

    t = Read(MakeHes());
    EXPECT_EQ(t.format, MusicFormat::Hes);
    EXPECT_TRUE(t.playable);
    EXPECT_EQ(t.trackCount, 0);
    EXPECT_EQ(t.chips, (std::vector<std::string>{"HuC6280"}));
}

TEST(OtherTags, HeaderlessGymOnlyByName) {
    Bytes log;
    for (int i = 0; i < 60; ++i) log.insert(log.end(), {3, 0x90, 0});
    EXPECT_EQ(DetectFormat(log.data(), log.size()), MusicFormat::Unknown);
    FileTags t = Read(log, "dir/Song.GYM");
    EXPECT_EQ(t.format, MusicFormat::Gym);
    EXPECT_TRUE(t.playable);
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_EQ(t.tracks[0].lengthMs, 1000);
    t = Read(log, "song.bin");
    EXPECT_EQ(t.format, MusicFormat::Unknown);
    EXPECT_FALSE(t.playable);
    EXPECT_EQ(t.whyNot, "not a game-music file that Tolvar knows");
    t = Read({}, "empty.nsf");
    EXPECT_EQ(t.whyNot, "the file is empty");
}

// Every prefix of every fixture: nothing may read past the end, and a header that ends
// early is named as such.
TEST(Truncated, EveryPrefixOfEachFormat) {
    struct Fixture {
        Bytes file;
        std::size_t header;  // shorter than this is a cut header
    };
    const Fixture fixtures[] = {
        {MakeVgm(Gd3Layout()), 0x40},
        {MakeNsf(3, 1, "n", "a", "c"), 0x80},
        {MakeNsfe(), 0},
        {MakeGbs(), 0x70},
        {MakeKss(false, true), 0x20},
        {MakeAy(), 0x14},
        {MakeSap(), 0},
        {MakeGym(false), 0x1AC},
        {MakeHes(), 0x20},
        {SpcBase(), 0x100},
    };
    for (const Fixture& f : fixtures) {
        const MusicFormat format = DetectFormat(f.file.data(), f.file.size());
        ASSERT_NE(format, MusicFormat::Unknown);
        const std::size_t step = f.file.size() > 0x1000 ? 61 : 1;
        for (std::size_t n = 0; n < f.file.size(); n += step) {
            // A copy of just the prefix, so that the sanitizers see any read past it.
            Bytes cut(f.file.begin(), f.file.begin() + static_cast<std::ptrdiff_t>(n));
            FileTags t = ReadTags("cut", cut.empty() ? nullptr : cut.data(), cut.size());
            if (t.format != format) {
                EXPECT_FALSE(t.playable);  // the magic itself is cut
                continue;
            }
            if (n < f.header) {
                EXPECT_FALSE(t.playable);
                EXPECT_EQ(t.whyNot, std::string(FormatName(format)) + " header is cut short");
            }
        }
    }
}

// ---- Detection, names and text -----------------------------------------------------------

TEST(Detect, MagicAndExtensions) {
    struct Case {
        std::string_view bytes;
        MusicFormat format;
    } cases[] = {
        {"NESM\x1A", MusicFormat::Nsf},   {"NESM", MusicFormat::Unknown},     {"NSFE", MusicFormat::Nsfe},
        {"GBS\x01", MusicFormat::Gbs},    {"Vgm ", MusicFormat::Vgm},         {"HESM", MusicFormat::Hes},
        {"KSCC", MusicFormat::Kss},       {"KSSX", MusicFormat::Kss},         {"ZXAYEMUL", MusicFormat::Ay},
        {"SAP\r\n", MusicFormat::Sap},    {"SAP\n", MusicFormat::Sap},        {"SAP ", MusicFormat::Unknown},
        {"GYMX", MusicFormat::Gym},       {"\x1F\x8B", MusicFormat::Unknown}, {"", MusicFormat::Unknown},
        {"SNES-SPC700 Sound File Data v0.30", MusicFormat::Spc},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectFormat(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()), c.format)
            << c.bytes;
    EXPECT_EQ(DetectFormat(nullptr, 0), MusicFormat::Unknown);

    for (const char* yes : {"a.nsf", "B.NSFE", "x/y.Vgz", "c.ay", "d.gym", "e.spc", "f.kss", "g.hes", "h.sap"})
        EXPECT_TRUE(HasMusicExtension(yes)) << yes;
    for (const char* no : {"a.zip", "nsf", "dir.nsf/file", "a.vgm.bak", "a.", ""}) EXPECT_FALSE(HasMusicExtension(no)) << no;
    EXPECT_STREQ(FormatName(MusicFormat::Nsfe), "NSFE");
    EXPECT_STREQ(FormatName(MusicFormat::Unknown), "");
}

TEST(Text, DecodesEachEncoding) {
    struct Case {
        std::string_view in, out;
    } cases[] = {
        {"Plain ASCII", "Plain ASCII"},
        {"  padded\t", "padded"},
        {"line\nbreak\x01" "end", "line break end"},
        {"Caf\xC3\xA9", "Café"},                                     // UTF-8 stays
        {"\x83\x51\x81\x5B\x83\x80", "ゲーム"},                      // Shift-JIS
        {"\x8F\x49\x82\xED\x82\xE8", "終わり"},                      // Shift-JIS kanji and kana
        {"\xC4\xDE\xD7\xB7\xDE\xAD\xD7", "ﾄﾞﾗｷﾞｭﾗ"},                 // half-width katakana run
        {"Caf\xE9", "Café"},                                         // Latin-1: cut double byte
        {"M\xFCller \x80 5", "Müller € 5"},                          // CP1252's euro
        {"\xA9" "1989 Sunsoft", "©1989 Sunsoft"},                    // a lone A9 is not katakana
        {"\xF0\x40 user row", "\xC3\xB0@ user row"},                 // CP932 user rows: Latin-1
        {"\xEF\xBB\xBFwith BOM", "with BOM"},
        {"\xE3\x80\x80" "full-width blank\xE3\x80\x80", "full-width blank"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeText(c.in), c.out) << c.in;
}

TEST(Text, SplitCopyright) {
    struct Case {
        std::string_view in, year, maker;
    } cases[] = {
        {"1986 Maker", "1986", "Maker"},
        {"(C)1986 Maker", "1986", "Maker"},
        {"(c) 1986 Maker", "1986", "Maker"},
        {"\xC2\xA9 1986-1987 Maker Co.", "1986", "Maker Co."},
        {"Copyright 1986, 1987 Maker Inc.", "1986", "Maker Inc."},
        {"1986-87 Maker Co., Ltd.", "1986", "Maker Co., Ltd."},
        {"Maker 1986", "1986", "Maker"},
        {"Maker, 1986.", "1986", "Maker"},
        {"Maker (1986)", "1986", "Maker"},
        {"Maker 1986-1987", "1986", "Maker"},
        {"\xE2\x84\x97 1991 Maker Ltd.", "1991", "Maker Ltd."},
        {"(P)1991 Maker.", "1991", "Maker"},
        {"Maker", "", "Maker"},
        {"1986", "1986", ""},
        {"'86 Maker", "1986", "Maker"},
        {"1234 Maker", "", "1234 Maker"},
        {"3D Realms", "", "3D Realms"},
        {"<?>", "", ""},
        {"?", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string year = "stale", maker = "stale";
        SplitCopyright(c.in, year, maker);
        EXPECT_EQ(year, c.year) << c.in;
        EXPECT_EQ(maker, c.maker) << c.in;
    }
}

// ---- What the import makes of the tags -------------------------------------------------

TEST(Shown, GymCopyrightSplitsIntoYearAndMaker) {
    struct Case {
        std::string_view field, year, maker;
    } cases[] = {
        {"1986 Pixel Forge", "1986", "Pixel Forge"},
        {"(C)1991 Sega Enterprises Ltd.", "1991", "Sega Enterprises Ltd."},
        {"Sega 1992", "1992", "Sega"},
        {"Sega", "", "Sega"},
        {"Unknown", "", ""},
        {"1993 -", "1993", ""},
    };
    for (const Case& c : cases) {
        Bytes b = MakeGym(false);
        std::fill(b.begin() + 0x44, b.begin() + 0x64, 0);
        PutText(b, 0x44, c.field);
        const FileTags t = Read(b);
        EXPECT_TRUE(t.playable) << c.field;
        EXPECT_EQ(t.copyright, c.maker.empty() && c.year.empty() ? "" : std::string(c.field)) << c.field;
        EXPECT_EQ(t.year, c.year) << c.field;
        EXPECT_EQ(t.maker, c.maker) << c.field;
    }
}

TEST(Shown, PlaceholdersAreEmptyInEveryField) {
    for (std::string_view mark : {"none", "None", " NONE ", "-", "--", "Unknown", "unknown", "?", "???", "n/a",
                                  "N/A", "<?>", "(none)", "<unknown>", "[?]", "\xE4\xB8\x8D\xE6\x98\x8E"}) {
        EXPECT_TRUE(IsPlaceholder(mark)) << mark;
        const std::string m(mark);
        // NSF: game, artist and copyright.
        FileTags t = Read(MakeNsf(2, 0, m, m, m));
        EXPECT_EQ(t.game, "") << mark;
        EXPECT_EQ(t.author, "") << mark;
        EXPECT_EQ(t.maker, "") << mark;
        EXPECT_EQ(t.year, "") << mark;
        // GD3: every text, the system and the date among them.
        VgmLayout v = Gd3Layout();
        const std::u16string u(m.begin(), m.end());
        v.gd3 = {u, u, u, u, u, u, u, u, u, u, u};
        if (mark.find('\xE4') == std::string_view::npos) {  // the UTF-16 fixture takes ASCII only
            t = Read(MakeVgm(v));
            EXPECT_TRUE(t.playable);
            for (const std::string* f : {&t.game, &t.gameJp, &t.system, &t.systemJp, &t.author, &t.authorJp, &t.year})
                EXPECT_EQ(*f, "") << mark;
            ASSERT_EQ(t.tracks.size(), 1u);
            EXPECT_EQ(t.tracks[0].title, "") << mark;
            EXPECT_EQ(t.tracks[0].titleJp, "") << mark;
        }
        // A playlist's header and its titles.
        const M3uPlaylist p = ParseM3u("# @TITLE " + m + "\n# @ARTIST " + m + "\n# @COMPANY " + m + "\n# @SYSTEM " +
                                       m + "\ngame.nsf::NSF,1," + m + ",1:00,,\n");
        EXPECT_EQ(p.title + p.artist + p.maker + p.system, "") << mark;
        ASSERT_EQ(p.entries.size(), 1u);
        EXPECT_EQ(p.entries[0].title, "") << mark;
    }
    // Real names that only look alike stay.
    for (std::string_view name : {"Nonet", "Unknown Soldier", "A-Jax", "?!", "N/A Records", "-Zone-", "Noname Soft"})
        EXPECT_FALSE(IsPlaceholder(name)) << name;
    EXPECT_FALSE(IsPlaceholder(""));
}

TEST(Shown, OneNamePerMachine) {
    struct Case {
        std::string_view tag, shown;
    } cases[] = {
        {"Sega Genesis", "Sega Mega Drive"},
        {"Genesis", "Sega Mega Drive"},
        {"Mega Drive", "Sega Mega Drive"},
        {"Sega Mega Drive / Genesis", "Sega Mega Drive"},
        {"Genesis/Mega Drive", "Sega Mega Drive"},
        {"\xE3\x83\xA1\xE3\x82\xAC\xE3\x83\x89\xE3\x83\xA9\xE3\x82\xA4\xE3\x83\x96", "Sega Mega Drive"},  // メガドライブ
        {"TurboGrafx-16", "PC Engine"},
        {"Turbografx 16", "PC Engine"},
        {"NEC PC Engine", "PC Engine"},
        {"Famicom", "NES"},
        {"NES / Famicom", "NES"},
        {"Nintendo Entertainment System", "NES"},
        {"Super Famicom", "Super Nintendo"},
        {"SNES", "Super Nintendo"},
        {"Game Boy Color", "Game Boy"},
        {"GBC", "Game Boy"},
        {"MSX2", "MSX"},
        {"Master System", "Sega Master System"},
        {"Sega Mark III", "Sega Master System"},
        {"Master System (Mark III)", "Sega Master System"},
        {"X68000", "Sharp X68000"},
        {"PC-8801mkII SR", "NEC PC-8801"},
        {"PC-98", "NEC PC-9801"},
        {"PC-9801", "NEC PC-9801"},
        {"  game gear ", "Sega Game Gear"},
        // Boards and machines of their own keep their names.
        {"Capcom CPS-1", "Capcom CPS-1"},
        {"Sega System 16B", "Sega System 16B"},
        {"Namco System 21", "Namco System 21"},
        {"Famicom / Sega Mega Drive", "Famicom / Sega Mega Drive"},  // two machines: left as it is
        {"Unknown", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CanonicalSystem(c.tag), c.shown) << c.tag;
    // What the format implies is the name the table gives, so tags and format agree.
    for (std::string_view implied : {"NES", "Game Boy", "Super Nintendo", "PC Engine", "ZX Spectrum", "Atari 8-bit",
                                     "Sega Mega Drive", "MSX", "Sega Master System"})
        EXPECT_EQ(CanonicalSystem(implied), implied);
    // KSS names its machine by the driver's mode.
    EXPECT_EQ(Read(MakeKss(true, false)).system, "Sega Master System");
    EXPECT_EQ(Read(MakeKss(false, true)).system, "MSX");
}

TEST(Shown, JapaneseOnlyTitlesTakeTheEnglishOneFromTheName) {
    const std::string jp = "\xE3\x82\xA2\xE3\x82\xA4\xE3\x82\xA2\xE3\x83\xB3 III";  // アイアン III
    const std::string jpName = "\xE6\x98\x9F";                                              // 星
    struct Case {
        std::string list, game, gameJp, name;
        std::string title, titleJp;
    } cases[] = {
        // A NEZplug playlist in Japanese beside an NSF whose header is in English: the name
        // the collector gave comes before a header that is often a careless rip's.
        {jp, "Iron Galaxy III", "", "Iron Galaxy III (Kestrel Soft)", "Iron Galaxy III", jp},
        {jp, "HOSHI CARNIVAL (PROTO)", "", "Hoshi no Carnival", "Hoshi no Carnival", jp},
        {jp, "Iron Galaxy III", "", jpName, "Iron Galaxy III", jp},  // a Japanese name: the header
        // Only Japanese in the tags: the name gives the English title, without its brackets.
        {jp, "", "", "Iron Galaxy III (Kestrel Soft)", "Iron Galaxy III", jp},
        {"", jp, "", "Iron Galaxy III [NES]", "Iron Galaxy III", jp},
        {"", "", jp, "Iron Galaxy III (Kestrel Soft) [1986]", "Iron Galaxy III", jp},
        {"", "", jp, "Iron_Galaxy_III_(J)", "Iron Galaxy III", jp},
        {"", "", jp, "Iron Galaxy III - [MD]", "Iron Galaxy III", jp},
        // An English title anywhere in the tags wins over the name.
        {"", "Tag Title", jp, "File Name (Maker)", "Tag Title", jp},
        {"List Title", "Tag Title", "", "File Name", "List Title", ""},
        // No tags: the name, Latin or Japanese.
        {"", "", "", "Aurora Drift (Tolvar Demo)", "Aurora Drift", ""},
        {"", "", "", jpName + " (Kestrel Soft)", jpName, jpName},
        // Nothing Latin at all: the Japanese title stands in for the English one.
        {jp, "", "", jpName, jp, jp},
        // A name that is all brackets keeps the tags' title.
        {"", jp, "", "(Kestrel Soft)", jp, jp},
        {"", "", "", "[NES]", "[NES]", ""},
    };
    for (const Case& c : cases) {
        const GameTitles t = ChooseGameTitles(c.list, c.game, c.gameJp, c.name);
        EXPECT_EQ(t.title, c.title) << c.name;
        EXPECT_EQ(t.titleJp, c.titleJp) << c.name;
    }
    EXPECT_EQ(TitleFromName("Lantern Festival {rev 1} (Tolvar Demo Works)"), "Lantern Festival");
    EXPECT_EQ(TitleFromName("Dragon Fighter - The Second Act (Kestrel Soft)"), "Dragon Fighter - The Second Act");
    EXPECT_EQ(TitleFromName("Bros. Co."), "Bros. Co.");
}

}  // namespace
