// What every sound chip core has in common, so that one VGM player drives them all (and
// a seek can replay register writes without making sound): a clock, register writes,
// rendering added into a stereo mix, the chip's voices by name and a mute mask.
//
// Conventions every core keeps:
// - It computes straight at the output rate (44,100 Hz in the engine), with no resampler
//   after it: a core that runs its own counters at the chip's rate averages (or otherwise
//   band-limits) what they make over each output sample.
// - render() adds into `mix` (interleaved left, right, 32-bit); it never clears it. Its
//   level is the mix's scale: the reference emulator's output of the same writes, times
//   kReferenceGain (see below).
// - write() takes the VGM command's operands: `port` is the command's port (0 where the
//   chip has one), `reg` and `value` its register and data. A write costs no rendering,
//   so a seek can run a song's writes up to a point quickly. Writes to registers the chip
//   does not have are ignored; nothing a file writes can make a core read or write outside
//   its own state.
// - Muted voices make no sound but keep running, so unmuting one mid-note is seamless.
// Thread contract: plain data; one thread at a time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace tolvar::engine::chips {

// Our mix against the reference emulator's (Debian's MAME, machine vgmplay) for the same
// file: its YM2612 comes out 3.77 dB quieter than ours, which was matched to libgme's.
// Every other core is levelled to the reference times this gain, so chips keep the
// balance the reference gives them.
inline constexpr double kReferenceGain = 1.544;

// A voice level as the engine reports it (event 15): 0 for silence, else
// 255 + 20 log10(peak / 32767) * 255 / 48, clamped to 0-255, where `peak` is the voice's
// largest |output| in the mix's 16-bit scale: 255 at full scale, 0 at 48 dB below it.
inline std::uint8_t levelByte(std::int32_t peak) {
    if (peak <= 0) return 0;
    const double v = 255.0 + 20.0 * std::log10(static_cast<double>(peak) / 32767.0) * 255.0 / 48.0;
    return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
}

// How a core is made: the header's clock and the bytes that describe the chip.
struct ChipSetup {
    std::uint32_t clock = 0;   // Hz, the header's flag bits (30, 31) removed
    bool variant = false;      // bit 31 of the header's clock: T6W28, FDS, K052539, YM3438...
    int rate = 44100;          // output frames a second
    std::uint8_t type = 0;     // the chip's type byte where the header has one (AY8910: 0x78)
    std::uint8_t flags = 0;    // the chip's flag byte where the header has one (AY8910: 0x79,
                               // SN76489: 0x2B)
    std::uint16_t feedback = 0;  // SN76489 noise feedback (0x28); 0: the chip's default
    std::uint8_t width = 0;      // SN76489 shift register width (0x2A); 0: the chip's default
};

class Chip {
public:
    virtual ~Chip() = default;
    // Back to the state after power-on, with the same setup.
    virtual void reset() = 0;
    virtual void write(int port, int reg, int value) = 0;
    // Memory the chip reads by itself, filled from the file's data blocks: `offset` into the
    // chip's own address space (the NES APU's CPU address for the DMC, a ROM's offset).
    // Ignored by chips with none.
    virtual void writeMemory(std::uint32_t offset, const std::uint8_t* data, std::size_t size) {
        (void)offset, (void)data, (void)size;
    }
    // A part of a ROM the chip reads (its samples), from a data block of type 0x80-0xBF:
    // `blockType` tells which of the chip's memories when it has more than one. Ignored by
    // chips with none.
    virtual void writeRom(std::uint8_t blockType, std::uint32_t romSize, std::uint32_t offset, const std::uint8_t* data,
                          std::size_t size) {
        (void)blockType, (void)romSize, (void)offset, (void)data, (void)size;
    }
    // The ROM inside the chip itself (the YM2608's rhythm samples), which we may not ship:
    // given when the user has a copy. Ignored by chips with none.
    virtual void setInternalRom(const std::uint8_t* data, std::size_t size) { (void)data, (void)size; }
    // Adds `frames` stereo frames into `mix`.
    virtual void render(std::int32_t* mix, int frames) = 0;
    // The chip's voices: "Square 1", "Noise", "FM 3", "DAC"... in a fixed order.
    virtual int voiceCount() const = 0;
    virtual std::string_view voiceName(int voice) const = 0;
    // Bit v set: voice v is silent from the next render on.
    virtual void setMuteMask(std::uint32_t mask) = 0;
    // Moves the chip on by `frames` frames exactly as render() would, making no sound: what
    // a seek runs between a file's writes. The default renders into a scratch mix and drops
    // it; a core whose counters can move on without computing its output overrides it.
    virtual void advance(int frames) {
        constexpr int kChunk = 256;
        std::int32_t scratch[2 * kChunk];
        while (frames > 0) {
            const int n = std::min(frames, kChunk);
            std::memset(scratch, 0, sizeof(std::int32_t) * 2 * static_cast<std::size_t>(n));
            render(scratch, n);
            frames -= n;
        }
    }
    // Voice levels: with tracking on, render() keeps each voice's peak output. takePeaks
    // writes voiceCount() peaks (the largest |output| of each voice since the last take, in
    // the mix's scale; 0 for a muted voice) and starts them again. A core that does not
    // measure its voices keeps the defaults: takePeaks is false and writes nothing. Tracking
    // costs nothing while off, and survives reset().
    virtual void trackLevels(bool on) { (void)on; }
    virtual bool takePeaks(std::int32_t* peaks) {
        (void)peaks;
        return false;
    }
    // True when the output can carry a DC offset (a unipolar DAC, a pulse wave's mean): the
    // player passes such chips through one DC-blocking high-pass.
    virtual bool hasDc() const { return false; }
};

}  // namespace tolvar::engine::chips
