// Thread contract: see musiccheck.h. The checks that run before libgme, kept free of it so
// that the music import can make them on the files it finds.
#include "gamefiles/musiccheck.h"

#include "gamefiles/musickinds.h"
#include "gamefiles/vgmcommands.h"
#include "gamefiles/vgmheader.h"

#include <zlib.h>

#include <cstring>

namespace tolvar::engine {
namespace {

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Samples a VGM command waits, as libgme counts them: 0x64 waits for its one operand.
std::uint32_t vgmWait(const Bytes& data, std::size_t at) {
    const std::uint8_t c = data[at];
    if (c == 0x64) return at + 1 < data.size() ? data[at + 1] : 0;
    if (c == 0x61 && at + 2 >= data.size()) return 0;
    return vgm::waitSamples(data.data(), at);
}

// The first chip a VGM command writes (a write, a DAC sample or a seek in its samples);
// Chip::None for anything else and for the second chip of a pair.
vgm::Chip firstChipWritten(std::uint8_t cmd) {
    const vgm::Command& c = vgm::command(cmd);
    return c.second ? vgm::Chip::None : c.chip;
}

// libgme trusts a VGM file: a chip clock far outside what the chips run at overflows its
// resampling buffers (and Debian's build aborts the process on the assertion), and a write
// to an FM chip it never set up, a sample read outside the data block or a loop without a
// wait crash or hang it. Such a file is refused before it reaches libgme.
bool vgmIsSafe(const Bytes& data, std::string& why) {
    auto refuse = [&](const char* text) {
        why = text;
        return false;
    };
    if (data.size() <= 0x40) return refuse("VGM header is cut short");
    // Commands start at 0x40, or where the data offset of a 1.50 or later file points.
    std::size_t commands = 0x40;
    if (le32(data, 0x08) >= 0x150 && le32(data, 0x34)) commands = 0x34 + static_cast<std::size_t>(le32(data, 0x34));
    if (commands >= data.size()) return refuse("VGM commands start outside the file");
    // Real chips run at 3 to 8 MHz; the PSG's resampler overflows above about 10 MHz. The
    // top bits are flags in newer files, but libgme takes the whole value as the clock.
    auto clockOk = [](std::uint32_t clock, std::uint32_t highest) {
        return clock == 0 || (clock >= 500000 && clock <= highest);
    };
    std::uint32_t psg = le32(data, 0x0C), ym2413 = le32(data, 0x10), ym2612 = le32(data, 0x2C);
    if (!clockOk(psg, 8000000) || !clockOk(ym2413, 16000000) || !clockOk(ym2612, 16000000))
        return refuse("VGM header gives an impossible chip clock");

    // Which FM chip libgme sets up: the YM2612 when clocked, else the YM2413. A file older
    // than 1.10 keeps either chip's clock at 0x10, and libgme picks by the first FM command.
    const std::uint32_t version = le32(data, 0x08);
    if (ym2413 && version < 0x110) {
        for (std::size_t at = commands; at < data.size() && data[at] != 0x66;) {
            const vgm::Chip chip = firstChipWritten(data[at]);
            if (chip == vgm::Chip::YM2413) {
                ym2612 = 0;
                break;
            }
            if (chip == vgm::Chip::YM2612 && vgm::command(data[at]).does == vgm::Does::Write) {
                ym2612 = ym2413;
                break;
            }
            if (chip == vgm::Chip::YM2151) {
                ym2612 = ym2413 = 0;
                break;
            }
            std::size_t length = detail::libgmeCommandLength(data, at);
            if (!length) break;
            at += length;
        }
    }
    if (ym2612) ym2413 = 0;

    // A file whose music is all for chips libgme does not emulate (a YM2151, a C140...)
    // plays silence there; it is refused rather than played as if it were music. Before
    // 1.10 the clock at 0x10 stands for both FM chips, and 0x2C is no clock.
    // (A first FM command for the YM2151 has zeroed both FM clocks above.)
    bool fmPlays = version >= 0x110 ? le32(data, 0x10) || le32(data, 0x2C) : le32(data, 0x10) && (ym2413 || ym2612);
    if (!psg && !fmPlays) return refuse("uses no sound chip Tolvar can play");

    std::size_t loop = le32(data, 0x1C) ? 0x1C + static_cast<std::size_t>(le32(data, 0x1C)) : 0;
    if (loop && (loop < commands || loop >= data.size())) return refuse("VGM loop starts outside its commands");

    // Walks the commands from `from` to the end command as libgme would. After the end,
    // libgme goes on at the loop start, which need not be where a command began in the
    // first walk, so the loop is walked again on its own. It must wait, or libgme spins
    // forever without making a sample (and with a loop of a sample or so, its PSG's clock
    // runs backwards and it aborts); a loop shorter than a millisecond is no music.
    std::uint64_t pcmSize = 0;  // the last sample block's, which the loop goes on using
    auto walk = [&](std::size_t from, bool looping) {
        bool seeked = false;
        std::uint64_t pcmPos = pcmSize, waited = 0;
        for (std::size_t at = from; at < data.size();) {
            const std::uint8_t cmd = data[at];
            const vgm::Command& c = vgm::command(cmd);
            const vgm::Chip chip = firstChipWritten(cmd);
            if (c.does == vgm::Does::End) return !looping || waited >= 44 || refuse("VGM loop shorter than a millisecond");
            waited += vgmWait(data, at);
            // libgme plays one PSG; the second one's commands crash it.
            if (c.chip == vgm::Chip::SN76489 && c.second) return refuse("VGM uses a second PSG");
            if (chip == vgm::Chip::SN76489 && !psg) return refuse("VGM writes to an SN76489 it does not clock");
            if (chip == vgm::Chip::YM2413 && !ym2413) return refuse("VGM writes to a YM2413 it does not clock");
            if (chip == vgm::Chip::YM2612 && !ym2612) return refuse("VGM writes to a YM2612 it does not clock");
            // libgme hands 0xA0-0xAF (the AY8910's writes and the second FM chips') to its FM chip.
            if (cmd >= 0xA0 && cmd <= 0xAF && !ym2612 && !ym2413) return refuse("VGM writes to an FM chip it does not clock");
            // DAC writes read the last sample block at the position a seek (0xE0) set; in
            // the loop a seek must come first, or the position runs on with every pass.
            if (c.does == vgm::Does::DataBlock && at + 7 <= data.size() && data[at + 2] == 0x00)
                pcmSize = pcmPos = le32(data, at + 3);
            if (c.does == vgm::Does::PcmSeek && at + 5 <= data.size()) {
                pcmPos = le32(data, at + 1);
                seeked = true;
            }
            if (c.does == vgm::Does::DacWrite) {
                if ((looping && !seeked) || pcmPos >= pcmSize)
                    return refuse("VGM reads sample data outside its data block");
                ++pcmPos;
            }
            std::size_t length = detail::libgmeCommandLength(data, at);
            if (!length) return refuse("VGM data block runs past the end of the file");
            at += length;
        }
        // Without an end command libgme reads on past the last byte.
        return refuse("VGM commands run past the end of the file");
    };
    return walk(commands, false) && (!loop || walk(loop, true));
}

// Our own VGM player reads every command of the format and checks every read itself, so
// what it needs of a file is that it is whole: a header it reads, a chip it plays, commands
// that are not cut short and data blocks inside the file, and a loop that takes time (a
// loop without a wait would play no sound for ever).
bool vgmIsWhole(const Bytes& data, std::string& why) {
    auto refuse = [&](const char* text) {
        why = text;
        return false;
    };
    if (data.size() <= 0x40) return refuse("VGM header is cut short");
    vgm::Header h;
    if (!vgm::readHeader(data.data(), data.size(), h)) return refuse("VGM commands start outside the file");
    bool plays = false;
    for (std::size_t i = 0; i < vgm::kChipTypes; ++i) {
        const std::uint32_t clock = h.clocks[i] & vgm::kClockMask;
        if (!clock || !vgm::tolvarPlays(vgm::kChipClocks[i].chip)) continue;
        // The slowest chip runs at 640 kHz, the fastest at about 34 MHz.
        if (clock < 100000 || clock > 64000000) return refuse("VGM header gives an impossible chip clock");
        plays = true;
    }
    if (!plays) return refuse("uses no sound chip Tolvar can play");
    if (le32(data, 0x1C) && !h.loop) return refuse("VGM loop starts outside its commands");
    const std::size_t end = vgm::commandsEnd(h, data.size());
    auto walk = [&](std::size_t from, bool looping) {
        std::uint64_t waited = 0;
        for (std::size_t at = from; at < end;) {
            const vgm::Command& c = vgm::command(data[at]);
            if (c.does == vgm::Does::End) break;
            waited += vgm::commandLength(data.data(), end, at) ? vgm::waitSamples(data.data(), at) : 0;
            const std::size_t length = c.does == vgm::Does::Unknown ? 1 : vgm::commandLength(data.data(), end, at);
            if (length == 0)
                return refuse(c.does == vgm::Does::DataBlock ? "VGM data block runs past the end of the file"
                                                            : "VGM commands run past the end of the file");
            at += length;
        }
        return !looping || waited >= 44 || refuse("VGM loop shorter than a millisecond");
    };
    return walk(h.commands, false) && (!h.loop || walk(h.loop, true));
}

// libgme maps a GBS's code at its load address and jumps to its init and play addresses
// without checking them; code loaded below the first ROM bank (0x400), or an entry point
// outside the loaded code, crashes its CPU emulation.
bool gbsHeaderIsSane(const Bytes& data, std::string& why) {
    constexpr std::size_t kHeader = 0x70;
    if (data.size() <= kHeader) {
        why = "GBS header is cut short";
        return false;
    }
    std::size_t load = data[6] | data[7] << 8, init = data[8] | data[9] << 8, play = data[10] | data[11] << 8;
    std::size_t end = load + (data.size() - kHeader);
    auto inCode = [&](std::size_t address) { return address >= load && address < end && address < 0x8000; };
    if (load < 0x400 || !inCode(init) || !inCode(play)) {
        why = "GBS loads its code or enters it outside the ROM area";
        return false;
    }
    return true;
}

// An AY file (the Spectrum's) is a web of big-endian relative pointers: header to song
// list, song to its data, data to its entry points and memory blocks. libgme follows them
// and aborts on an assertion when a pointer it must read lies outside the file, so every
// record on the way to a song's code has to lie whole within the file.
bool ayIsSane(const Bytes& data, std::string& why) {
    auto refuse = [&] {
        why = "AY file points outside itself";
        return false;
    };
    auto fits = [&](long long at, long long length) {
        return at >= 0 && length >= 0 && at + length <= static_cast<long long>(data.size());
    };
    // Where the pointer at `at` leads (the caller has checked that it fits).
    auto follow = [&](long long at) {
        return at + static_cast<std::int16_t>(data[at] << 8 | data[at + 1]);
    };
    constexpr long long kHeader = 20, kSong = 4, kSongData = 14, kPoints = 6, kBlock = 6;
    if (!fits(0, kHeader)) return refuse();
    const long long songs = follow(18), count = data[16] + 1;
    if (!fits(songs, count * kSong)) return refuse();
    for (long long s = 0; s < count; ++s) {
        const long long song = follow(songs + s * kSong + 2);
        if (!fits(song, kSongData)) return refuse();
        if (!fits(follow(song + 10), kPoints)) return refuse();
        for (long long block = follow(song + 12);; block += kBlock) {
            if (!fits(block, 2)) return refuse();
            if ((data[block] | data[block + 1]) == 0) break;  // address 0 ends the list
            // A block whose data pointer is 0 has no data; libgme copies from nowhere.
            if (!fits(block, kBlock) || follow(block + 4) == block + 4 || !fits(follow(block + 4), 1))
                return refuse();
        }
    }
    return true;
}

// A PSID or RSID header: its version (1 to 4), where its C64 data starts (right after the
// header, 0x76 bytes for version 1, 0x7C after), at least a load address or a byte of code
// there, and 1 to 256 subtunes. libsidplayfp checks the rest in the worker.
bool sidHeaderIsWhole(const Bytes& data, std::string& why) {
    auto refuse = [&](const char* text) {
        why = text;
        return false;
    };
    if (data.size() < 0x76) return refuse("SID header is cut short");
    auto be16 = [&](std::size_t at) { return static_cast<unsigned>(data[at] << 8 | data[at + 1]); };
    const unsigned version = be16(4), offset = be16(6), songs = be16(0x0E);
    if (version < 1 || version > 4) return refuse("SID header has an unknown version");
    if (offset != (version == 1 ? 0x76u : 0x7Cu)) return refuse("SID header puts its data in the wrong place");
    if (data.size() < offset + 3) return refuse("SID file holds no C64 code");
    if (songs < 1 || songs > 256) return refuse("SID header gives no subtunes or too many");
    return true;
}

// VGZ is a gzip-compressed VGM; it is inflated here so its header can be checked.
bool gunzip(const Bytes& in, Bytes& out, std::string& why) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        why = "cannot inflate";
        return false;
    }
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    out.clear();
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (out.size() >= kMaxEntryBytes) {
            rc = Z_MEM_ERROR;
            break;
        }
        std::size_t have = out.size();
        out.resize(have + 65536);
        z.next_out = out.data() + have;
        z.avail_out = 65536;
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(have + 65536 - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) {
        why = "damaged or oversized gzip data";
        return false;
    }
    return true;
}

}  // namespace

namespace detail {

// libgme 0.6 reads the VGM of its day: the reserved 0x40-0x4E still with one operand (as
// before VGM 1.60), 0x64 with one, and what came later (0x68, DAC stream control) or was
// never defined as a byte with none. Measured against the library; checked in the tests.
std::size_t libgmeCommandLength(const Bytes& data, std::size_t at) {
    const std::uint8_t cmd = data[at];
    const vgm::Command& c = vgm::command(cmd);
    if (c.does == vgm::Does::DataBlock) {
        // libgme takes the block size as a signed int.
        if (at + 7 > data.size() || le32(data, at + 3) >= 0x80000000u) return 0;
        std::size_t length = 7 + static_cast<std::size_t>(le32(data, at + 3));
        return at + length <= data.size() ? length : 0;
    }
    if ((cmd >= 0x40 && cmd <= 0x4E) || c.does == vgm::Does::WaitOverride) return 2;
    if (c.does == vgm::Does::Unknown || c.does == vgm::Does::PcmRamWrite || c.does == vgm::Does::StreamControl)
        return 1;
    return c.length;
}

bool checkMusicData(const Bytes& data, Bytes& inflated, const Bytes*& music, std::string& why, VgmRoute route) {
    music = &data;
    if (data.size() < 4) {
        why = "too short for a music file";
        return false;
    }
    if (data[0] == 0x1F && data[1] == 0x8B) {
        if (!gunzip(data, inflated, why)) return false;
        music = &inflated;
        if (inflated.size() < 4) {
            why = "too short for a music file";
            return false;
        }
    }
    if (std::memcmp(music->data(), "Vgm ", 4) == 0) {
        vgm::Header h;
        const bool libgme = route == VgmRoute::LibgmeMegaDrive && vgm::readHeader(music->data(), music->size(), h) &&
                            vgm::megaDriveOnly(h);
        if (libgme ? !vgmIsSafe(*music, why) : !vgmIsWhole(*music, why)) return false;
    }
    if (std::memcmp(music->data(), "GBS", 3) == 0 && !gbsHeaderIsSane(*music, why)) return false;
    if (isSidData(music->data(), music->size()) && !sidHeaderIsWhole(*music, why)) return false;
    if (music->size() >= 8 && std::memcmp(music->data(), "ZXAYEMUL", 8) == 0 && !ayIsSane(*music, why)) return false;
    return true;
}

}  // namespace detail

bool checkMusic(const std::string& name, const Bytes& data, std::string& why, VgmRoute route) {
    (void)name;  // every check goes by the bytes
    Bytes inflated;
    const Bytes* music = nullptr;
    return detail::checkMusicData(data, inflated, music, why, route);
}

std::string playlistNameFor(const std::string& musicName) {
    auto slash = musicName.rfind('/');
    auto dot = musicName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return musicName + ".m3u";
    return musicName.substr(0, dot) + ".m3u";
}

}  // namespace tolvar::engine
