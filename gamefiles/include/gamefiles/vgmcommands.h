// The VGM command bytes as the VGM 1.71 format defines them: how many bytes each
// takes and what it does, and which chip a write goes to. The music checks, the FM core's
// player and the tag reader all walk command streams by this one table. Header-only, so
// that the render worker takes it without the rest of the game files.
// Thread contract: constant data and pure functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tolvar::vgm {

enum class Does : std::uint8_t {
    Unknown,       // no command of the format; how long it is cannot be known
    Reserved,      // kept for later versions, with a fixed number of operands
    Write,         // writes a register (or a port) of `chip`
    Wait,          // waits; see waitSamples
    WaitOverride,  // 0x64: sets how long 0x62 or 0x63 waits (announced, never in use)
    End,           // 0x66: the end of the sound data
    DataBlock,     // 0x67: a data block, whose size is in it
    PcmRamWrite,   // 0x68: copies part of a data block into a chip's RAM
    DacWrite,      // 0x8n: the next YM2612 DAC sample from the data bank, then a wait of n
    PcmSeek,       // 0xE0: seeks in the YM2612's data bank
    StreamControl, // 0x90-0x95: DAC stream control
};

enum class Chip : std::uint8_t {
    None, SN76489, YM2413, YM2612, YM2151, SegaPCM, RF5C68, YM2203, YM2608, YM2610, YM3812, YM3526, Y8950,
    YMF262, YMF278B, YMF271, YMZ280B, RF5C164, PWM, AY8910, GbDmg, NesApu, MultiPCM, UPD7759, OKIM6258,
    OKIM6295, K051649, K054539, HuC6280, C140, K053260, Pokey, QSound, SCSP, WonderSwan, VSU, SAA1099,
    ES5503, ES5506, X1010, C352, GA20,
};

struct Command {
    std::uint8_t length = 1;  // bytes, the command's own included; 0 for the data block
    Does does = Does::Unknown;
    Chip chip = Chip::None;
    bool second = false;      // written to the second chip of a pair
};

namespace detail {

constexpr std::array<Command, 256> makeTable() {
    std::array<Command, 256> t{};
    auto set = [&](int from, int to, std::uint8_t length, Does does, Chip chip = Chip::None, bool second = false) {
        for (int c = from; c <= to; ++c) t[c] = Command{length, does, chip, second};
    };
    set(0x30, 0x3F, 2, Does::Reserved);
    set(0x30, 0x30, 2, Does::Write, Chip::SN76489, true);
    set(0x3F, 0x3F, 2, Does::Write, Chip::SN76489, true);  // the second PSG's Game Gear stereo
    set(0x40, 0x4E, 3, Does::Reserved);                     // one operand only before 1.60
    set(0x4F, 0x50, 2, Does::Write, Chip::SN76489);         // 0x4F: Game Gear stereo
    // aa dd: a register write, for the first chip here and for the second at 0xA1-0xAF.
    constexpr Chip kPairs[] = {Chip::YM2413, Chip::YM2612, Chip::YM2612, Chip::YM2151, Chip::YM2203,
                               Chip::YM2608, Chip::YM2608, Chip::YM2610, Chip::YM2610, Chip::YM3812,
                               Chip::YM3526, Chip::Y8950,  Chip::YMZ280B, Chip::YMF262, Chip::YMF262};
    for (int i = 0; i < 15; ++i) {
        set(0x51 + i, 0x51 + i, 3, Does::Write, kPairs[i]);
        set(0xA1 + i, 0xA1 + i, 3, Does::Write, kPairs[i], true);
    }
    set(0x61, 0x61, 3, Does::Wait);
    set(0x62, 0x63, 1, Does::Wait);
    set(0x64, 0x64, 4, Does::WaitOverride);
    set(0x66, 0x66, 1, Does::End);
    set(0x67, 0x67, 0, Does::DataBlock);
    set(0x68, 0x68, 12, Does::PcmRamWrite);
    set(0x70, 0x7F, 1, Does::Wait);
    set(0x80, 0x8F, 1, Does::DacWrite, Chip::YM2612);
    set(0x90, 0x91, 5, Does::StreamControl);
    set(0x92, 0x92, 6, Does::StreamControl);
    set(0x93, 0x93, 11, Does::StreamControl);
    set(0x94, 0x94, 2, Does::StreamControl);
    set(0x95, 0x95, 5, Does::StreamControl);
    set(0xA0, 0xA0, 3, Does::Write, Chip::AY8910);
    constexpr Chip kB[] = {Chip::RF5C68, Chip::RF5C164, Chip::PWM,     Chip::GbDmg,      Chip::NesApu,
                           Chip::MultiPCM, Chip::UPD7759, Chip::OKIM6258, Chip::OKIM6295, Chip::HuC6280,
                           Chip::K053260, Chip::Pokey,   Chip::WonderSwan, Chip::SAA1099, Chip::ES5506,
                           Chip::GA20};
    for (int i = 0; i < 16; ++i) set(0xB0 + i, 0xB0 + i, 3, Does::Write, kB[i]);
    set(0xC0, 0xDF, 4, Does::Reserved);
    constexpr Chip kC[] = {Chip::SegaPCM, Chip::RF5C68, Chip::RF5C164, Chip::MultiPCM, Chip::QSound,
                           Chip::SCSP,    Chip::WonderSwan, Chip::VSU, Chip::X1010};
    for (int i = 0; i < 9; ++i) set(0xC0 + i, 0xC0 + i, 4, Does::Write, kC[i]);
    constexpr Chip kD[] = {Chip::YMF278B, Chip::YMF271, Chip::K051649, Chip::K054539,
                           Chip::C140,    Chip::ES5503, Chip::ES5506};
    for (int i = 0; i < 7; ++i) set(0xD0 + i, 0xD0 + i, 4, Does::Write, kD[i]);
    set(0xE0, 0xFF, 5, Does::Reserved);
    set(0xE0, 0xE0, 5, Does::PcmSeek, Chip::YM2612);
    set(0xE1, 0xE1, 5, Does::Write, Chip::C352);
    return t;
}

inline constexpr std::array<Command, 256> kTable = makeTable();

constexpr std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace detail

constexpr const Command& command(std::uint8_t byte) { return detail::kTable[byte]; }

// Bytes the command at `at` takes, a data block's whole length included (its size's top
// bit marks the second chip and is no part of it); 0 when it does not fit in `size` bytes
// or the command is no command of the format.
constexpr std::size_t commandLength(const std::uint8_t* data, std::size_t size, std::size_t at) {
    if (at >= size) return 0;
    const Command& c = command(data[at]);
    if (c.does == Does::Unknown) return 0;
    std::size_t length = c.length;
    if (c.does == Does::DataBlock) {
        if (size - at < 7) return 0;
        length = 7 + static_cast<std::size_t>(detail::le32(data + at + 3) & 0x7FFFFFFF);
    }
    return length <= size - at ? length : 0;
}

// Samples (at 44,100 a second) the command at `at` waits; 0 for any that does not wait.
// The command must fit (see commandLength).
constexpr std::uint32_t waitSamples(const std::uint8_t* data, std::size_t at) {
    const std::uint8_t c = data[at];
    if (c == 0x61) return data[at + 1] | data[at + 2] << 8;
    if (c == 0x62) return 735;
    if (c == 0x63) return 882;
    if (c >= 0x70 && c <= 0x7F) return (c & 0x0Fu) + 1;
    if (c >= 0x80 && c <= 0x8F) return c & 0x0Fu;
    return 0;
}

}  // namespace tolvar::vgm
