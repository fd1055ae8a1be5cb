// The engine's song controls beyond the transport: seeking, the position heard, the song's
// length as played, its voices (names, mute mask, live levels), tempo, loop count and fade.
// They are codes of the same six calls; this names them once for the program.
// Thread contract: any thread, as the binding's calls are; every call takes the binding's
// lock for its whole length.
#pragma once

#include <cstdint>
#include <string>

#include "enginelink/binding.h"

namespace tolvar {

namespace enginecode {
inline constexpr std::int32_t kRunSeek = 9;            // arg: ms from the song's start; -1: cannot
inline constexpr std::int32_t kEventSeeked = 14;       // count: the new position in ms
inline constexpr std::int32_t kEventVoiceLevels = 15;  // buffer: one byte (0-255) per voice; count: voices
inline constexpr std::int32_t kIntPosition = 10;       // ms of what is heard
inline constexpr std::int32_t kIntCanSeek = 11;        // 1 when the music can seek
inline constexpr std::int32_t kIntVoiceCount = 12;
inline constexpr std::int32_t kIntSongLength = 13;     // ms as played (loops, fade, tempo); 0 unknown
inline constexpr std::int32_t kStrVoiceName = 7;       // index: voice
inline constexpr std::int32_t kOptMuteMask = 8;        // bit v mutes voice v
inline constexpr std::int32_t kOptTempo = 9;           // thousandths, 500-2000
inline constexpr std::int32_t kOptLoopCount = 10;      // 1-9, 0 for ever; at each song start
inline constexpr std::int32_t kOptFadeMs = 11;         // at each song start
inline constexpr std::int32_t kOptVoiceLevels = 12;    // 1: event 15 after each event 10
}  // namespace enginecode

// The limits the engine takes.
inline constexpr std::int32_t kTempoMin = 500, kTempoMax = 2000, kTempoNormal = 1000;
inline constexpr int kMaxVoices = 32;  // the mute mask's bits

class SongControl {
public:
    explicit SongControl(EngineBinding& engine) : engine_(engine) {}

    // False when nothing plays or the music cannot seek.
    bool Seek(std::int32_t ms);
    // -1 when the engine cannot say.
    std::int32_t PositionMs();
    bool CanSeek();
    // 0 when unknown.
    std::int32_t SongLengthMs();
    int VoiceCount();
    std::string VoiceName(int voice);
    void SetMuteMask(std::uint32_t mask);
    // Clamped to kTempoMin..kTempoMax.
    void SetTempo(std::int32_t thousandths);
    void SetLoopCount(std::int32_t loops);
    void SetFadeMs(std::int32_t ms);
    void SetVoiceLevels(bool on);

private:
    EngineBinding& engine_;
};

}  // namespace tolvar
