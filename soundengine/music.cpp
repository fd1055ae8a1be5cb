#include "music.h"

#include "output.h"

#include <gme/gme.h>
#include <zlib.h>

#include <cstring>

namespace tolvar::engine {

Emulator::~Emulator() {
    if (emu) gme_delete(emu);
}

namespace {

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// libgme trusts a VGM header's chip clocks: a clock far outside what the chips run at
// overflows its resampling buffers, and Debian's build then aborts the whole process on an
// assertion. Such a file is refused before it reaches libgme.
bool vgmHeaderIsSane(const Bytes& data, std::string& why) {
    if (data.size() < 0x40) {
        why = "VGM header is cut short";
        return false;
    }
    // Real chips run at 3 to 8 MHz; the PSG's resampler overflows above about 10 MHz.
    auto clockOk = [](std::uint32_t clock, std::uint32_t highest) {
        clock &= 0x3FFFFFFF;  // the top bits are flags (dual chip, chip variant)
        return clock == 0 || (clock >= 500000 && clock <= highest);
    };
    std::uint32_t version = le32(data, 0x08);
    bool ok = clockOk(le32(data, 0x0C), 8000000) && clockOk(le32(data, 0x10), 16000000);
    // libgme reads the YM2612 clock at 0x2C whatever version the file claims.
    ok = ok && clockOk(le32(data, 0x2C), 16000000) && clockOk(le32(data, 0x30), 16000000);
    if (!ok) {
        why = "VGM header gives an impossible chip clock";
        return false;
    }
    // libgme also writes to a chip that the header leaves without a clock (it was never
    // set up), so the command stream is walked once: every FM write needs its chip.
    std::uint32_t ym2413 = le32(data, 0x10) & 0x3FFFFFFF;
    std::uint32_t ym2612 = le32(data, 0x2C) & 0x3FFFFFFF;
    // libgme sets up one FM chip only, the YM2612 when both are clocked.
    if (ym2612) ym2413 = 0;
    std::uint32_t sn76489 = le32(data, 0x0C) & 0x3FFFFFFF;
    if (!sn76489 && !ym2413 && !ym2612) {
        why = "VGM uses no chip that can be played";
        return false;
    }
    std::size_t at = 0x40;
    if (version >= 0x150 && le32(data, 0x34) != 0) at = 0x34 + static_cast<std::size_t>(le32(data, 0x34));
    // A loop must start inside the commands and wait somewhere, or libgme spins forever
    // without making a sample.
    std::size_t loop = le32(data, 0x1C) ? 0x1C + static_cast<std::size_t>(le32(data, 0x1C)) : 0;
    if (at >= data.size() || (loop && (loop < at || loop >= data.size()))) {
        why = "VGM commands or loop start outside the file";
        return false;
    }
    bool loopWaits = false, ended = false;
    std::uint64_t pcmSize = 0, pcmPos = 0;
    bool loopSeeks = false;
    std::size_t loopFrom = loop ? loop : SIZE_MAX;
    auto waitsAt = [&](std::size_t p) {
        std::uint8_t c = data[p];
        if (c == 0x61) return p + 2 < data.size() && (data[p + 1] | data[p + 2]) != 0;
        return c == 0x62 || c == 0x63 || (c >= 0x70 && c <= 0x7F) || (c >= 0x81 && c <= 0x8F);
    };
    while (at < data.size()) {
        if (loop && at >= loop && waitsAt(at)) loopWaits = true;
        std::uint8_t cmd = data[at];
        std::size_t length;
        if (cmd == 0x66) {
            ended = true;
            break;
        }
        // A second PSG's commands crash libgme's PSG, which plays only one.
        if (cmd == 0x30 || cmd == 0x3F) {
            why = "VGM uses a second PSG";
            return false;
        }
        if ((cmd == 0x4F || cmd == 0x50) && !sn76489) {
            why = "VGM writes to an SN76489 it does not clock";
            return false;
        }
        if (cmd == 0x51 && !ym2413) {
            why = "VGM writes to a YM2413 it does not clock";
            return false;
        }
        if ((cmd == 0x52 || cmd == 0x53 || (cmd >= 0x80 && cmd <= 0x8F) || cmd == 0xE0) && !ym2612) {
            why = "VGM writes to a YM2612 it does not clock";
            return false;
        }
        // Second-chip writes reach libgme's FM code too, which has no chip without a clock.
        if (cmd >= 0xA0 && cmd <= 0xAF && !ym2612 && !ym2413) {
            why = "VGM writes to an FM chip it does not clock";
            return false;
        }
        // DAC writes read the sample data of the last data block at a position that only
        // seeks (0xE0) set; libgme checks neither against the block's size.
        if (cmd == 0xE0 && at + 5 <= data.size()) {
            pcmPos = le32(data, at + 1);
            if (at >= loopFrom) loopSeeks = true;
        }
        if (cmd >= 0x80 && cmd <= 0x8F) {
            if (pcmPos >= pcmSize || (loop && at >= loop && !loopSeeks)) {
                why = "VGM reads sample data outside its data block";
                return false;
            }
            ++pcmPos;
        }
        // Command lengths as libgme reads them (not as later VGM versions define some).
        if (cmd == 0x67) {
            if (at + 7 > data.size()) break;
            length = 7 + static_cast<std::size_t>(le32(data, at + 3) & 0x7FFFFFFF);
            if (data[at + 2] == 0x00) {
                pcmSize = le32(data, at + 3) & 0x7FFFFFFF;
                pcmPos = pcmSize;  // no seek yet
            }
        } else if (cmd == 0x61) length = 3;
        else if (cmd >= 0x30 && cmd <= 0x4F) length = 2;
        else if (cmd == 0x50) length = 2;
        else if ((cmd >= 0x51 && cmd <= 0x5F) || (cmd >= 0xA0 && cmd <= 0xBF)) length = 3;
        else if (cmd >= 0xC0 && cmd <= 0xDF) length = 4;
        else if (cmd >= 0xE0) length = 5;
        else length = 1;
        if (at + length > data.size()) break;
        at += length;
    }
    // libgme reads on past the last byte when the commands do not end inside the file.
    if (!ended) {
        why = "VGM commands run past the end of the file";
        return false;
    }
    if (loop && !loopWaits) {
        why = "VGM loop that never waits";
        return false;
    }
    return true;
}

// libgme maps a GBS's code at its load address without checking it; below the ROM's
// first bank (0x400) the code overlaps the header area and the emulator crashes.
bool gbsHeaderIsSane(const Bytes& data, std::string& why) {
    unsigned load = data.size() >= 0x70 ? data[6] | data[7] << 8 : 0;
    if (data.size() < 0x70 || load < 0x400 || load >= 0x8000) {
        why = "GBS header is cut short or loads its code outside the ROM area";
        return false;
    }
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

bool openMusic(const std::string& name, const Bytes& data, const Archive& from,
               std::unique_ptr<Emulator>& out, std::string& why) {
    if (data.size() < 4) {
        why = name + ": too short for a music file";
        return false;
    }
    Bytes inflated;
    const Bytes* music = &data;
    if (data[0] == 0x1F && data[1] == 0x8B) {
        if (!gunzip(data, inflated, why)) {
            why = name + ": " + why;
            return false;
        }
        music = &inflated;
    }
    if (music->size() < 4) {
        why = name + ": too short for a music file";
        return false;
    }
    if (std::memcmp(music->data(), "Vgm ", 4) == 0) {
        if (!vgmHeaderIsSane(*music, why)) {
            why = name + ": " + why;
            return false;
        }
    }
    if (std::memcmp(music->data(), "GBS", 3) == 0 && !gbsHeaderIsSane(*music, why)) {
        why = name + ": " + why;
        return false;
    }
    gme_type_t type = gme_identify_extension(gme_identify_header(music->data()));
    if (!type) type = gme_identify_extension(name.c_str());
    if (!type) {
        why = name + ": not a music file libgme knows";
        return false;
    }
    auto emu = std::make_unique<Emulator>();
    emu->emu = gme_new_emu(type, kSampleRate);
    if (!emu->emu) {
        why = name + ": out of memory";
        return false;
    }
    if (gme_err_t err = gme_load_data(emu->emu, music->data(), static_cast<long>(music->size()))) {
        why = name + ": " + err;
        return false;
    }
    if (gme_track_count(emu->emu) < 1) {
        why = name + ": no tracks";
        return false;
    }
    // A playlist beside the music file supplies titles and play lengths.
    std::string m3u = name.substr(0, name.rfind('.')) + ".m3u";
    long long index = from.find(m3u);
    Bytes list;
    std::string listWhy;
    if (index >= 0 && from.read(index, list, listWhy) && !list.empty()) {
        if (gme_load_m3u_data(emu->emu, list.data(), static_cast<long>(list.size())) != nullptr)
            gme_clear_playlist(emu->emu);
    }
    out = std::move(emu);
    return true;
}

}  // namespace tolvar::engine
