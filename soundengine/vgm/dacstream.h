// The VGM format's DAC streams (commands 0x90-0x95): a stream writes bytes of a data bank
// to one register of one chip at a steady rate, which is how most rips since the format
// had them play their drums and voices. The player owns the streams; each output sample it
// asks them for the writes due in that sample.
// Thread contract: plain data; one thread at a time.
#pragma once

#include "vgm/databank.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tolvar::engine {

class DacStreams {
public:
    static constexpr int kStreams = 256;  // id 0xFF is never a stream of its own

    struct Target {
        int chipType = -1;  // the header's chip order (0 SN76489, 2 YM2612, 20 NES APU...)
        bool second = false;
        int port = 0, reg = 0;
    };
    // Does one write the stream makes: `value` to its target.
    using Writer = std::function<void(const Target&, std::uint8_t value)>;

    explicit DacStreams(int rate = 44100) : rate_(rate) {}
    void reset();
    // A stream command (0x90-0x95) with its operands; `banks` are the file's data.
    void command(const std::uint8_t* c, const DataBanks& banks);
    bool anyRunning() const { return !active_.empty(); }
    // Output samples from now in which no stream writes (0: one writes in the next).
    std::uint32_t quietSamples() const;
    // Moves the streams on by `samples` that quietSamples() said are quiet.
    void skip(std::uint32_t samples);
    // Moves the streams on by one output sample, making the writes due in it.
    void step(const DataBanks& banks, const Writer& write);
    // The file's clock runs at `thousandths` / 1000 of its speed: the streams follow it.
    void setTempo(int thousandths) { tempo_ = thousandths > 0 ? static_cast<std::uint32_t>(thousandths) : 1000; }

private:
    struct Stream {
        Target target;
        bool setUp = false, running = false, loop = false, reverse = false;
        int bank = -1, stepSize = 1, stepBase = 0;
        std::uint32_t frequency = 0;
        std::uint64_t phase = 0;   // writes due before the next sample, times unit()
        std::int64_t start = 0;    // the data position the stream (re)starts from
        std::int64_t pos = 0;      // the next byte it writes
        std::uint64_t count = 0, left = 0;  // writes per pass, and left in this one
        bool unlimited = false;
    };
    void begin(Stream& s, std::int64_t startAt, int mode, std::uint32_t length, const DataBanks& banks);
    void stop(Stream& s);
    // A phase of one write: the output rate, in thousandths of the tempo's unit.
    std::uint64_t unit() const { return static_cast<std::uint64_t>(rate_) * 1000; }
    std::uint64_t increment(const Stream& s) const { return static_cast<std::uint64_t>(s.frequency) * tempo_; }

    Stream streams_[kStreams];
    std::vector<int> active_;  // the running streams' ids
    int rate_;
    std::uint32_t tempo_ = 1000;
};

}  // namespace tolvar::engine
