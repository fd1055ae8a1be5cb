// What the engine and its render worker say to each other over a SOCK_SEQPACKET socket:
// one request message, one reply message. A load hands the music file's bytes over as a
// sealed memfd (SCM_RIGHTS), so nothing is copied through the socket; a render reply
// carries its blocks of frames after its header, so a batch costs one round trip.
// Thread contract: plain data.
#pragma once

#include <cstdint>

namespace tolvar::engine::wire {

// The worker finds its socket here.
constexpr int kSocketFd = 3;
// Blocks one render request may ask for. The engine asks for one after a track starts (so
// the first sound comes quickly), twice as many each time after, up to this many once it
// plays, always one batch ahead.
constexpr int kMaxBatchBlocks = 32;
constexpr int kFirstBatchBlocks = 1;

enum Op : std::uint32_t {
    Load = 1,    // a = 1 with playlists; fds: the music, then the playlist when listBytes > 0
    Start = 2,   // a = file, b = track
    Render = 3,  // a = blocks wanted
};

struct Request {
    std::uint32_t op = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::uint32_t musicBytes = 0;
    std::uint32_t listBytes = 0;
    char name[256] = {};
};

// status 0: done. Load: a = the file's tracks. Start: a = the track's length in ms or -1.
// Render: blocks = good blocks that follow; ended = the last of them ended the track;
// status 1 after them: the next block failed. A failed load or start has status 1 and
// says why in `text`.
struct Reply {
    std::int32_t status = 0;
    std::int32_t a = 0;
    std::int32_t blocks = 0;
    std::int32_t ended = 0;
    char text[256] = {};
};

}  // namespace tolvar::engine::wire
