// The engine's song controls beyond the transport: seeking, the position heard, the song's
// length as played, its voices (names, mute mask, live levels), tempo, loop count and fade.
// They are codes of the same six calls (docs/engine.md, "Seeking" and "Voices, tempo and
// lengths"). Positions and lengths here are the engine's: ms as played, at the tempo.
// Thread contract: any thread, as the binding's calls are; every call takes the binding's
// lock for its whole length.
#pragma once

#include <cstdint>
#include <string>

#include "enginelink/binding.h"
#include "soundengine.h"

namespace tolvar {

namespace enginecode {
inline constexpr std::int32_t kRunSeek = M1SND_RUN_SEEK;
inline constexpr std::int32_t kEventSeeked = M1SND_EV_SEEKED;
inline constexpr std::int32_t kEventVoiceLevels = M1SND_EV_VOICE_LEVELS;
inline constexpr std::int32_t kIntPosition = M1SND_INT_POSITION;
inline constexpr std::int32_t kIntCanSeek = M1SND_INT_CAN_SEEK;
inline constexpr std::int32_t kIntVoiceCount = M1SND_INT_VOICE_COUNT;
inline constexpr std::int32_t kIntSongLength = M1SND_INT_SONG_LENGTH;
inline constexpr std::int32_t kStrVoiceName = M1SND_STR_VOICE_NAME;
inline constexpr std::int32_t kOptMuteMask = M1SND_OPT_MUTE;
inline constexpr std::int32_t kOptTempo = M1SND_OPT_TEMPO;
inline constexpr std::int32_t kOptLoopCount = M1SND_OPT_LOOPS;
inline constexpr std::int32_t kOptFadeMs = M1SND_OPT_FADE;
inline constexpr std::int32_t kOptVoiceLevels = M1SND_OPT_VOICE_LEVELS;
}  // namespace enginecode

// The limits the engine takes.
inline constexpr std::int32_t kTempoMin = 500, kTempoMax = 2000, kTempoNormal = 1000;
inline constexpr int kMaxVoices = 64;      // more are not listed
inline constexpr int kMutableVoices = 32;  // the mute mask's bits; voices past them cannot be muted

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
