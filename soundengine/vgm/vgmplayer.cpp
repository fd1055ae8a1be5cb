// Thread contract: see vgmplayer.h.
#include "vgm/vgmplayer.h"

#include "chips/ay8910.h"
#include "chips/gbdmg.h"
#include "chips/huc6280.h"
#include "chips/k051649.h"
#include "chips/nesapu.h"
#include "chips/okim6258.h"
#include "chips/okim6295.h"
#include "chips/sn76489.h"
#include "chips/ym2151.h"
#include "chips/ym2203.h"
#include "chips/ym2608.h"
#include "chips/ym2610.h"
#include "chips/ym2413.h"
#include "chips/opl.h"
#include "chips/ym2612.h"
#include "gamefiles/vgmcommands.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace tolvar::engine {
namespace {

using vgm::Chip;

// VGM time runs at 44,100 samples a second whatever the output rate.
constexpr std::uint64_t kVgmRate = 44100;
// Commands one render call runs at most: many times what music writes in a block (a DAC
// stream writes one a sample), few enough that a stream that never waits still returns
// each block in a small fraction of its time.
constexpr int kCommandBudget = 1 << 14;

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The header's chip order (a DAC stream's chip type) of each chip.
constexpr std::array<int, 64> makeTypeIndex() {
    std::array<int, 64> t{};
    for (auto& v : t) v = -1;
    for (std::size_t i = 0; i < vgm::kChipTypes; ++i) t[static_cast<std::size_t>(vgm::kChipClocks[i].chip)] = static_cast<int>(i);
    return t;
}
constexpr std::array<int, 64> kTypeIndex = makeTypeIndex();
constexpr int typeOf(Chip c) { return kTypeIndex[static_cast<std::size_t>(c)]; }

// The core for a chip, or none when we have no core for it.
std::unique_ptr<chips::Chip> makeCore(Chip chip, const chips::ChipSetup& setup) {
    switch (chip) {
    case Chip::SN76489: return std::make_unique<chips::Sn76489>(setup);
    case Chip::YM2612: return std::make_unique<chips::Ym2612>(setup);
    case Chip::YM2203: return std::make_unique<chips::Ym2203>(setup);
    case Chip::YM2608: return std::make_unique<chips::Ym2608>(setup);
    case Chip::YM2610: return std::make_unique<chips::Ym2610>(setup);
    case Chip::YM2413: return std::make_unique<chips::Ym2413>(setup);
    case Chip::GbDmg: return std::make_unique<chips::GbDmg>(setup);
    case Chip::AY8910: return std::make_unique<chips::Ay8910>(setup);
    case Chip::HuC6280: return std::make_unique<chips::Huc6280>(setup);
    case Chip::K051649: return std::make_unique<chips::K051649>(setup);
    case Chip::NesApu: return std::make_unique<chips::NesApu>(setup);
    case Chip::OKIM6258: return std::make_unique<chips::Okim6258>(setup);
    case Chip::OKIM6295: return std::make_unique<chips::Okim6295>(setup);
    case Chip::YM2151: return std::make_unique<chips::Ym2151>(setup);
    case Chip::YM3526: return std::make_unique<chips::Opl>(setup, chips::Opl::Kind::YM3526);
    case Chip::YM3812: return std::make_unique<chips::Opl>(setup, chips::Opl::Kind::YM3812);
    case Chip::Y8950: return std::make_unique<chips::Opl>(setup, chips::Opl::Kind::Y8950);
    case Chip::YMF262: return std::make_unique<chips::Opl>(setup, chips::Opl::Kind::YMF262);
    case Chip::YMF278B: return std::make_unique<chips::Opl>(setup, chips::Opl::Kind::YMF278B);
    default: return nullptr;
    }
}

// The chip whose data the stream data type `type` (0x00-0x3F) is: its header order.
int chipOfStreamData(int type) {
    constexpr Chip kChips[] = {Chip::YM2612, Chip::RF5C68, Chip::RF5C164, Chip::PWM,
                               Chip::OKIM6258, Chip::HuC6280, Chip::SCSP, Chip::NesApu};
    return type >= 0 && type < 8 ? typeOf(kChips[type]) : -1;
}

// The chip a ROM image (0x80-0xBF) or RAM write (0xC0-0xFF) block belongs to.
int chipOfMemoryBlock(std::uint8_t type) {
    constexpr Chip kRoms[] = {Chip::SegaPCM, Chip::YM2608,  Chip::YM2610,   Chip::YM2610,  Chip::YMF278B,
                              Chip::YMF271,  Chip::YMZ280B, Chip::YMF278B,  Chip::Y8950,   Chip::MultiPCM,
                              Chip::UPD7759, Chip::OKIM6295, Chip::K054539, Chip::C140,    Chip::K053260,
                              Chip::QSound,  Chip::ES5506,  Chip::X1010,    Chip::C352,    Chip::GA20};
    if (type >= 0x80 && type < 0x80 + std::size(kRoms)) return typeOf(kRoms[type - 0x80]);
    if (type == 0xC0) return typeOf(Chip::RF5C68);
    if (type == 0xC1) return typeOf(Chip::RF5C164);
    if (type == 0xC2) return typeOf(Chip::NesApu);
    if (type == 0xE0) return typeOf(Chip::SCSP);
    if (type == 0xE1) return typeOf(Chip::ES5503);
    return -1;
}

// The second port of the Yamaha chips that have two (0x53, 0x57, 0x59, 0x5F and their
// second-chip forms).
int yamahaPort(std::uint8_t cmd) {
    const int low = cmd & 0x0F;
    return low == 0x3 || low == 0x7 || low == 0x9 || low == 0xF ? 1 : 0;
}

// A second chip's own clock from the 1.70 extra header, else the first chip's.
std::uint32_t secondClock(const std::uint8_t* d, std::size_t size, const vgm::Header& h, int type, std::uint32_t first) {
    if (h.version < 0x170 || 0xBC + 4 > h.commands) return first;
    const std::uint32_t rel = le32(d + 0xBC);
    if (!rel) return first;
    const std::size_t extra = 0xBC + static_cast<std::size_t>(rel);
    if (extra + 8 > size) return first;
    const std::uint32_t clocksRel = le32(d + extra + 4);
    if (!clocksRel) return first;
    const std::size_t list = extra + 4 + clocksRel;
    if (list >= size) return first;
    const std::size_t count = d[list];
    for (std::size_t i = 0; i < count && list + 1 + 5 * (i + 1) <= size; ++i) {
        const std::uint8_t* e = d + list + 1 + 5 * i;
        if (e[0] == type) return le32(e + 1) & vgm::kClockMask;
    }
    return first;
}

}  // namespace

bool VgmPlayer::plays(const std::uint8_t* data, std::size_t size) {
    vgm::Header h;
    if (!vgm::readHeader(data, size, h)) return false;
    for (std::size_t i = 0; i < vgm::kChipTypes; ++i)
        if ((h.clocks[i] & vgm::kClockMask) && vgm::tolvarPlays(vgm::kChipClocks[i].chip)) return true;
    return false;
}

bool VgmPlayer::megaDriveOnly(const std::uint8_t* data, std::size_t size) {
    vgm::Header h;
    return vgm::readHeader(data, size, h) && vgm::megaDriveOnly(h);
}

bool VgmPlayer::open(std::vector<std::uint8_t> data, int rate, const std::vector<std::uint8_t>& internalRom) {
    vgm::Header h;
    if (!plays(data.data(), data.size()) || !vgm::readHeader(data.data(), data.size(), h)) return false;
    data_ = std::move(data);
    header_ = h;
    rate_ = std::clamp(rate, 8000, 192000);
    streams_ = DacStreams(rate_);
    dcPole_ = static_cast<std::int32_t>(32768.0 * (1.0 - 2 * 3.14159265 * 10.0 / rate_));
    gain_ = static_cast<std::int32_t>(std::lround(256.0 * std::pow(2.0, vgm::volumeExponent(h) / 32.0)));

    const std::uint8_t* d = data_.data();
    chips_.clear();
    std::memset(byType_, 0, sizeof byType_);
    t6w28_ = false;
    for (std::size_t i = 0; i < vgm::kChipTypes; ++i) {
        const std::uint32_t raw = h.clocks[i];
        const Chip kind = vgm::kChipClocks[i].chip;
        if (!(raw & vgm::kClockMask) || !vgm::tolvarPlays(kind)) continue;
        chips::ChipSetup setup;
        setup.clock = raw & vgm::kClockMask;
        setup.variant = raw & vgm::kVariantBit;
        setup.rate = rate_;
        if (kind == Chip::SN76489) {
            // Bit 31 means a T6W28 only beside the second-chip bit: one chip with two ports.
            setup.variant = (raw & vgm::kVariantBit) && (raw & vgm::kSecondChipBit);
            t6w28_ = setup.variant;
            if (h.version >= 0x110) {
                setup.feedback = static_cast<std::uint16_t>(h.byte(d, 0x28) | h.byte(d, 0x29) << 8);
                setup.width = h.byte(d, 0x2A);
            }
            if (h.version >= 0x151) setup.flags = h.byte(d, 0x2B);
        } else if (kind == Chip::AY8910) {
            setup.type = h.byte(d, 0x78);
            setup.flags = h.byte(d, 0x79);
        } else if (kind == Chip::OKIM6258) {
            setup.flags = h.byte(d, 0x94);
        }
        const bool two = (raw & vgm::kSecondChipBit) && !(kind == Chip::SN76489 && t6w28_);
        for (int n = 0; n < (two ? 2 : 1); ++n) {
            chips::ChipSetup s = setup;
            if (n == 1) s.clock = secondClock(d, data_.size(), h, static_cast<int>(i), setup.clock);
            Instance inst;
            inst.core = makeCore(kind, s);
            if (!inst.core) break;
            inst.type = static_cast<int>(i);
            inst.second = n == 1;
            if (!internalRom.empty()) inst.core->setInternalRom(internalRom.data(), internalRom.size());
            inst.dc = inst.core->hasDc();
            inst.half = two;
            byType_[i][n] = inst.core.get();
            chips_.push_back(std::move(inst));
        }
    }
    if (chips_.empty()) return false;
    start();
    return true;
}

int VgmPlayer::lengthMs(int fadeMs, int loops) const {
    if (header_.loops() && loops <= 0) return -1;  // for ever
    std::uint64_t ms = vgm::playSamples(header_, loops) * 1000 / kVgmRate;
    if (ms == 0) return -1;
    if (header_.loops()) ms += static_cast<std::uint64_t>(std::max(fadeMs, 0));
    return static_cast<int>(std::min<std::uint64_t>(ms, INT_MAX));
}

void VgmPlayer::start() {
    for (auto& c : chips_) c.core->reset();
    banks_.clear();
    streams_.reset();
    blocksLoadedUpTo_ = 0;
    pcmPos_ = 0;
    pos_ = header_.commands;
    wait_ = 0;
    played_ = 0;
    dcIn_[0] = dcIn_[1] = 0;
    dcOut_[0] = dcOut_[1] = 0;
    ended_ = data_.empty();
}

chips::Chip* VgmPlayer::chip(int type, bool second) const {
    return type >= 0 && static_cast<std::size_t>(type) < vgm::kChipTypes ? byType_[type][second ? 1 : 0] : nullptr;
}

void VgmPlayer::chipWrite(int type, bool second, int port, int reg, int value) {
    if (chips::Chip* c = chip(type, second)) c->write(port, reg, value);
}

void VgmPlayer::streamWrite(const DacStreams::Target& t, std::uint8_t value) {
    chips::Chip* c = chip(t.chipType, t.second);
    if (!c) return;
    if (t.chipType == typeOf(Chip::HuC6280)) {
        // Chips that choose a channel first: pp is the channel (0xFF: already chosen), the
        // register byte holds the select register above the data register.
        if (t.port != 0xFF) c->write(0, t.reg >> 4, t.port);
        c->write(0, t.reg & 0x0F, value);
        return;
    }
    c->write(t.port, t.reg, value);
}

// 0x67 0x66 type size data; the size's top bit marks the second chip's.
void VgmPlayer::dataBlock(const std::uint8_t* p, std::size_t length) {
    const std::uint8_t type = p[2];
    const bool second = le32(p + 3) & 0x80000000u;
    const std::uint8_t* body = p + 7;
    const std::size_t size = length - 7;
    const std::size_t at = static_cast<std::size_t>(p - data_.data());
    if (type < 0x80) {
        // Stream data: a loop passing the block again does not add it twice.
        if (at <= blocksLoadedUpTo_) return;
        blocksLoadedUpTo_ = at;
        banks_.add(type, body, size);
        return;
    }
    chips::Chip* c = chip(chipOfMemoryBlock(type), second);
    if (!c) return;
    if (type < 0xC0) {
        if (size >= 8) c->writeRom(type, le32(body), le32(body + 4), body + 8, size - 8);
    } else if (type < 0xE0) {
        if (size >= 2) c->writeMemory(body[0] | body[1] << 8, body + 2, size - 2);
    } else if (size >= 4) {
        c->writeMemory(le32(body), body + 4, size - 4);
    }
}

void VgmPlayer::runCommands(int& budget) {
    const std::uint8_t* d = data_.data();
    // The tag after the commands is no part of them, whether an end command comes first or not.
    const std::size_t size = vgm::commandsEnd(header_, data_.size());
    // wait_ counts thousandths of the tempo's unit, so any tempo keeps whole numbers.
    const std::uint64_t perSample = static_cast<std::uint64_t>(rate_) * 1000;
    const std::uint64_t unit = outputUnit();
    auto endOfData = [&] {
        if (header_.loops()) pos_ = header_.loop;
        else ended_ = true;
    };
    while (wait_ < unit && !ended_ && budget > 0) {
        --budget;
        if (pos_ >= size) {
            endOfData();
            continue;
        }
        const std::uint8_t cmd = d[pos_];
        const vgm::Command& c = vgm::command(cmd);
        // A byte that is no command of the format is stepped over; a command that runs past
        // the end of the file ends it.
        const std::size_t length = c.does == vgm::Does::Unknown ? 1 : vgm::commandLength(d, size, pos_);
        if (length == 0) {
            pos_ = size;
            continue;
        }
        const std::uint8_t* p = d + pos_;
        pos_ += length;
        switch (c.does) {
        case vgm::Does::DataBlock: dataBlock(p, length); break;
        case vgm::Does::Write: {
            const int type = typeOf(c.chip);
            if (c.chip == Chip::SN76489) {
                // 0x50/0x4F the first PSG, 0x30/0x3F the second; a T6W28 takes both as ports.
                const int port = (cmd == 0x4F || cmd == 0x3F) ? 1 : 0;
                if (c.second && t6w28_) chipWrite(type, false, port + 2, 0, p[1]);
                else chipWrite(type, c.second, port, 0, p[1]);
            } else if (cmd >= 0x51 && cmd <= 0x5F) {
                chipWrite(type, false, yamahaPort(cmd), p[1], p[2]);
            } else if (cmd >= 0xA1 && cmd <= 0xAF) {
                chipWrite(type, true, yamahaPort(cmd), p[1], p[2]);
            } else if (cmd == 0xA0 || (cmd >= 0xB0 && cmd <= 0xBF)) {
                chipWrite(type, p[1] & 0x80, 0, p[1] & 0x7F, p[2]);
            } else if (cmd >= 0xD0 && cmd <= 0xD6) {
                chipWrite(type, p[1] & 0x80, p[1] & 0x7F, p[2], p[3]);
            }
            break;
        }
        case vgm::Does::Wait: wait_ += vgm::waitSamples(p, 0) * perSample; break;
        case vgm::Does::End: endOfData(); break;
        case vgm::Does::PcmSeek: pcmPos_ = le32(p + 1); break;
        case vgm::Does::DacWrite: {
            const auto& pcm = banks_.bank(0).data;
            if (pcmPos_ < pcm.size()) chipWrite(typeOf(Chip::YM2612), false, 0, 0x2A, pcm[pcmPos_++]);
            wait_ += vgm::waitSamples(p, 0) * perSample;
            break;
        }
        case vgm::Does::PcmRamWrite: {
            // 0x68 0x66 type read(24) write(24) size(24): part of a bank into the chip's RAM.
            const int bank = p[2] & 0x3F;
            const std::size_t from = p[3] | p[4] << 8 | p[5] << 16, to = p[6] | p[7] << 8 | p[8] << 16;
            std::size_t count = p[9] | p[10] << 8 | p[11] << 16;
            if (count == 0) count = 0x1000000;
            const auto& src = banks_.bank(bank).data;
            chips::Chip* target = chip(chipOfStreamData(p[2] & 0x7F), false);
            if (target && from < src.size()) target->writeMemory(static_cast<std::uint32_t>(to), src.data() + from, std::min(count, src.size() - from));
            break;
        }
        case vgm::Does::StreamControl: streams_.command(p, banks_); break;
        default: break;
        }
    }
}

void VgmPlayer::mix(std::int16_t* out, int frames) {
    constexpr int kChunk = 256;
    std::int32_t plain[kChunk * 2], offset[kChunk * 2], one[kChunk * 2];
    bool anyDc = false;
    for (const auto& c : chips_) anyDc = anyDc || c.dc;
    while (frames > 0) {
        const int n = std::min(frames, kChunk);
        std::memset(plain, 0, sizeof(std::int32_t) * 2 * n);
        if (anyDc) std::memset(offset, 0, sizeof(std::int32_t) * 2 * n);
        for (auto& c : chips_) {
            std::int32_t* bus = c.dc ? offset : plain;
            if (!c.half) {
                c.core->render(bus, n);
                continue;
            }
            std::memset(one, 0, sizeof(std::int32_t) * 2 * n);
            c.core->render(one, n);
            for (int i = 0; i < 2 * n; ++i) bus[i] += one[i] / 2;
        }
        for (int i = 0; i < 2 * n; ++i) {
            std::int32_t v = plain[i];
            if (anyDc) {
                const int side = i & 1;
                // The filter keeps 12 bits below the sample, or its rounding would leave an
                // offset of its own.
                const std::int32_t in = offset[i];
                const std::int64_t q = (static_cast<std::int64_t>(in - dcIn_[side]) << 12) + ((dcOut_[side] * dcPole_) >> 15);
                dcIn_[side] = in;
                dcOut_[side] = q;
                v += static_cast<std::int32_t>(q >> 12);
            }
            if (gain_ != 256) v = static_cast<std::int32_t>((static_cast<std::int64_t>(v) * gain_) >> 8);
            out[i] = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
        }
        out += 2 * n;
        frames -= n;
    }
}

void VgmPlayer::render(std::int16_t* out, int frames, bool& ended) { play(out, frames, ended); }

// Playing, and with `out` null the same steps without sound: every command, stream write
// and wait as in playing, the chips moved on by their advance().
void VgmPlayer::play(std::int16_t* out, int frames, bool& ended) {
    ended = false;
    played_ += static_cast<std::uint64_t>(std::max(frames, 0));
    int budget = kCommandBudget;
    int done = 0;
    const std::uint64_t unit = outputUnit();
    const DacStreams::Writer write = [this](const DacStreams::Target& t, std::uint8_t v) { streamWrite(t, v); };
    while (done < frames) {
        if (wait_ < unit) runCommands(budget);
        if (ended_) {
            if (out) std::memset(out + 2 * done, 0, sizeof(std::int16_t) * 2 * static_cast<std::size_t>(frames - done));
            ended = true;
            return;
        }
        // Out of budget without a wait: time goes on all the same.
        if (wait_ < unit) wait_ = static_cast<std::uint64_t>(frames - done) * unit;
        int n = static_cast<int>(std::min<std::uint64_t>(frames - done, wait_ / unit));
        if (streams_.anyRunning()) {
            // A stream's write is heard from the sample it falls in.
            const std::uint32_t quiet = streams_.quietSamples();
            if (quiet == 0) {
                streams_.step(banks_, write);
                n = 1;
            } else {
                n = static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(n), quiet));
                streams_.skip(static_cast<std::uint32_t>(n));
            }
        }
        if (out) mix(out + 2 * done, n);
        else
            for (auto& c : chips_) c.core->advance(n);
        wait_ -= static_cast<std::uint64_t>(n) * unit;
        done += n;
    }
}

bool VgmPlayer::seek(std::uint64_t frames, int blockFrames, bool& ended) {
    ended = false;
    if (frames < played_) start();
    blockFrames = std::max(blockFrames, 1);
    // The DC blocker's state is made from the chips' output, which advancing does not
    // compute: the last second before the target is played (and dropped), by which time
    // the filter has forgotten where it started, to its last bit.
    bool anyDc = false;
    for (const auto& c : chips_) anyDc = anyDc || c.dc;
    const std::uint64_t preroll = anyDc ? static_cast<std::uint64_t>(rate_) : 0;
    std::vector<std::int16_t> scratch(2 * static_cast<std::size_t>(blockFrames));
    // In the blocks playing takes, so that each gets the same command budget.
    while (played_ < frames) {
        const int n = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(blockFrames), frames - played_));
        const bool sound = frames - played_ <= preroll;
        play(sound ? scratch.data() : nullptr, n, ended);
        if (ended) return false;
    }
    // Levels measured on the way belong to no block.
    if (levels_) {
        std::vector<std::uint8_t> drop(static_cast<std::size_t>(voiceCount()));
        takeLevels(drop.data());
    }
    return true;
}

void VgmPlayer::setTempo(int thousandths) {
    tempo_ = static_cast<std::uint64_t>(std::clamp(thousandths, 100, 10000));
    streams_.setTempo(static_cast<int>(tempo_));
}

void VgmPlayer::trackLevels(bool on) {
    levels_ = on;
    for (auto& c : chips_) c.core->trackLevels(on);
}

void VgmPlayer::takeLevels(std::uint8_t* levels) {
    std::int32_t peaks[64];
    for (auto& c : chips_) {
        const int count = std::min(c.core->voiceCount(), 64);
        const bool measured = levels_ && c.core->takePeaks(peaks);
        for (int v = 0; v < count; ++v) *levels++ = measured ? chips::levelByte(c.half ? peaks[v] / 2 : peaks[v]) : 0;
        for (int v = count; v < c.core->voiceCount(); ++v) *levels++ = 0;
    }
}

int VgmPlayer::voiceCount() const {
    int n = 0;
    for (const auto& c : chips_) n += c.core->voiceCount();
    return n;
}

std::string VgmPlayer::voiceName(int voice) const {
    for (const auto& c : chips_) {
        const int count = c.core->voiceCount();
        if (voice < count) {
            std::string name = vgm::kChipClocks[c.type].name;
            if (c.second) name += " #2";
            return name + " " + std::string(c.core->voiceName(voice));
        }
        voice -= count;
    }
    return {};
}

void VgmPlayer::setMuteMask(const std::vector<bool>& muted) {
    std::size_t at = 0;
    for (auto& c : chips_) {
        std::uint32_t mask = 0;
        for (int v = 0; v < c.core->voiceCount(); ++v, ++at)
            if (at < muted.size() && muted[at]) mask |= 1u << v;
        c.core->setMuteMask(mask);
    }
}

}  // namespace tolvar::engine
