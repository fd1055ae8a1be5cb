// Our own VGM player: the command stream of every chip the format holds, played through
// our chip cores (chips/), with the file's data blocks, DAC streams and two of a chip. A
// chip we have no core for is left silent; a file none of whose chips we play is refused.
// Input is untrusted: every read is checked, and a stream that never waits still yields
// each block.
// Thread contract: one thread at a time.
#pragma once

#include "chips/chip.h"
#include "gamefiles/vgmheader.h"
#include "vgm/dacstream.h"
#include "vgm/databank.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvar::engine {

class VgmPlayer {
public:
    // True when `data` (an inflated VGM) has a header we read and clocks a chip we play.
    static bool plays(const std::uint8_t* data, std::size_t size);
    // True when its chips are a YM2612 and at most an SN76489, one of each: what libgme
    // plays as well, for the option that sends such files there.
    static bool megaDriveOnly(const std::uint8_t* data, std::size_t size);

    // Takes the file; false when plays() says no. `internalRom`: the ROM inside one of its
    // chips (see the engine's internalRomFor), empty when the user has none.
    bool open(std::vector<std::uint8_t> data, int rate, const std::vector<std::uint8_t>& internalRom = {});
    // The play length: the header's total for a file without a loop; for one that loops,
    // the intro, the loop as often as the header's loop count says (twice by default) and
    // `fadeMs` to fade over; `loops` times round the loop before the header's loop base and
    // modifier change that count, 0: for ever (-1). -1 when the header gives no total.
    int lengthMs(int fadeMs, int loops = 2) const;
    // True when the file has a loop.
    bool loops() const { return header_.loops(); }
    // True when the file ends by itself (it has no loop).
    bool endsByItself() const { return !header_.loops(); }
    // From the beginning.
    void start();
    // `frames` stereo frames; `ended` is true when a file without a loop came to its end
    // in them (the rest is silence).
    void render(std::int16_t* out, int frames, bool& ended);
    // To `frames` output frames from the start, as if played there in render() calls of
    // `blockFrames` each (from where it is when that is not past them, else from the start):
    // the commands run and the chips advance without sound, so what follows is what
    // playing straight there gives, to the sample. False, with `ended`, when the file
    // ends before.
    bool seek(std::uint64_t frames, int blockFrames, bool& ended);
    // Output frames since start().
    std::uint64_t played() const { return played_; }
    // The file's clock at `thousandths` / 1000 of its speed (the chips' pitch stays).
    void setTempo(int thousandths);
    // Voice levels: with `on`, the cores that can measure their voices do; takeLevels
    // writes voiceCount() bytes (chips::levelByte of each voice's peak since the last take;
    // 0 for a voice whose core does not measure) and starts again.
    void trackLevels(bool on);
    void takeLevels(std::uint8_t* levels);

    // The voices of every chip the file plays, in header order, a second chip's after the
    // first's: "YM2612 FM 1", "SN76489 #2 Noise"...
    int voiceCount() const;
    std::string voiceName(int voice) const;
    // Bit v set: voice v (in voiceCount()'s order) is silent.
    void setMuteMask(const std::vector<bool>& muted);

private:
    struct Instance {
        std::unique_ptr<chips::Chip> core;
        int type = 0;         // the header's chip order
        bool second = false;
        bool dc = false;
        bool half = false;    // one of a pair, which the reference mixes at half level
    };
    void play(std::int16_t* out, int frames, bool& ended);
    // One output sample in wait_'s units: the tempo's thousandths of 44,100.
    std::uint64_t outputUnit() const { return 44100 * tempo_; }
    void runCommands(int& budget);
    void dataBlock(const std::uint8_t* p, std::size_t length);
    void chipWrite(int type, bool second, int port, int reg, int value);
    void streamWrite(const DacStreams::Target& t, std::uint8_t value);
    void mix(std::int16_t* out, int frames);
    chips::Chip* chip(int type, bool second) const;

    std::vector<std::uint8_t> data_;
    vgm::Header header_;
    std::vector<Instance> chips_;
    chips::Chip* byType_[vgm::kChipTypes][2] = {};
    bool t6w28_ = false;
    DataBanks banks_;
    DacStreams streams_;
    std::size_t blocksLoadedUpTo_ = 0;  // blocks at or before this offset are in the banks
    std::size_t pcmPos_ = 0;            // the YM2612 DAC's place in bank 0 (0x8n, 0xE0)
    std::size_t pos_ = 0;
    int rate_ = 44100;
    std::int32_t gain_ = 256;  // the header's volume modifier, 8-bit fraction
    std::uint64_t wait_ = 0;   // output samples before the next command, times outputUnit()
    std::uint64_t tempo_ = 1000;
    std::uint64_t played_ = 0;  // output frames since start()
    bool levels_ = false;
    bool ended_ = false;
    // The DC blocker on chips whose output has an offset: a high-pass at about 10 Hz.
    std::int32_t dcPole_ = 0;  // 15-bit fraction
    std::int32_t dcIn_[2] = {};
    std::int64_t dcOut_[2] = {};
};

}  // namespace tolvar::engine
