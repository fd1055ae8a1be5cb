// What the engine and its render worker say to each other over a SOCK_SEQPACKET socket:
// one request message, one reply message. A load hands the music file's bytes over as a
// sealed memfd (SCM_RIGHTS); rendered frames go into a ring of slots in memory both
// share, so a batch costs one small round trip and no copy through the socket. The engine
// trusts nothing the worker writes there but samples.
// Thread contract: plain data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvar::engine::wire {

// The worker finds its socket and the shared ring here.
constexpr int kSocketFd = 3;
constexpr int kRingFd = 4;
// Blocks one render request may ask for. The engine asks for one after a track starts (so
// the first sound comes quickly), then more each time, up to kSteadyBatchBlocks
// while it plays in real time, always one batch ahead. When it has to wait for full
// batches (offline rendering), it asks for larger ones and keeps more of them on the way,
// so the worker never idles between them. A steady batch is 186 ms of sound: each one
// wakes the worker once, and the pump takes 32 blocks at a time (a device buffer).
constexpr int kFirstBatchBlocks = 1;
constexpr int kSteadyBatchBlocks = 64;
constexpr int kMaxBatchBlocks = 256;
constexpr int kMaxBatchesAhead = 4;
// One slot per batch on its way, and the one the engine takes blocks from.
constexpr int kRingSlots = kMaxBatchesAhead + 1;
constexpr std::size_t kSlotSamples = static_cast<std::size_t>(kMaxBatchBlocks) * 128 * 2;  // 128 frames a block
constexpr std::size_t kSamplesBytes = kRingSlots * kSlotSamples * sizeof(std::int16_t);
// After the samples, each slot's voice levels: kLevelVoices bytes a block (voices past
// them read 0).
constexpr int kLevelVoices = 128;
constexpr std::size_t kSlotLevels = static_cast<std::size_t>(kMaxBatchBlocks) * kLevelVoices;
constexpr std::size_t kRingBytes = kSamplesBytes + kRingSlots * kSlotLevels;
// A track's voice names in a Start reply, each ending in '\n'.
constexpr std::size_t kNamesBytes = 4096;

enum Op : std::uint32_t {
    Load = 1,    // a = 1 with playlists, b = the FM core (FmCore); fds: the music, then the
                 // playlist when listBytes > 0, then the chip's own ROM when romBytes > 0
    Start = 2,   // a = file, b = track, loops and fadeMs: the lengths' loop count and fade
    Render = 3,  // a = blocks wanted, b = the ring slot they go to; mute, tempo and levels
                 // apply from its first block
    Seek = 4,    // at = output frames from the track's start
};

struct Request {
    std::uint32_t op = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::uint32_t musicBytes = 0;
    std::uint32_t listBytes = 0;
    std::uint32_t romBytes = 0;
    std::int32_t loops = 2;
    std::int32_t fadeMs = 0;
    std::uint32_t mute = 0;
    std::int32_t tempo = 1000;
    std::int32_t levels = 0;  // 1: the slot's levels are written
    std::int64_t at = 0;
    char name[256] = {};
};

// status 0: done. Load: a = the file's tracks. Start: a = the track's length in ms or -1,
// voices and names its voices. Render: blocks = good blocks written to the slot; ended =
// the last of them ended the track; status 1 after them: the next block failed; with
// levels asked for, voices = the level bytes of each block. Seek: a = 1 when the track
// ended before the target; status 1: it failed. A failed load or start has status 1 and
// says why in `text`.
struct Reply {
    std::int32_t status = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;       // Start: bit 0 the track ends by itself at length a, bit 1 it loops
    std::int32_t voices = 0;
    std::int32_t blocks = 0;
    std::int32_t ended = 0;
    char text[256] = {};
    char names[kNamesBytes] = {};
};

}  // namespace tolvar::engine::wire
