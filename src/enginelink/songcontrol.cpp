// Thread contract: any thread; see songcontrol.h.
#include "enginelink/songcontrol.h"

#include <algorithm>

namespace tolvar {

using namespace enginecode;

bool SongControl::Seek(std::int32_t ms) { return engine_.run(kRunSeek, std::max<std::int32_t>(0, ms)) >= 0; }

std::int32_t SongControl::PositionMs() {
    const std::int32_t ms = engine_.getInfoInt(kIntPosition, 0);
    return ms < 0 ? -1 : ms;
}

bool SongControl::CanSeek() { return engine_.getInfoInt(kIntCanSeek, 0) == 1; }

std::int32_t SongControl::SongLengthMs() { return std::max<std::int32_t>(0, engine_.getInfoInt(kIntSongLength, 0)); }

int SongControl::VoiceCount() { return std::clamp<std::int32_t>(engine_.getInfoInt(kIntVoiceCount, 0), 0, kMaxVoices); }

std::string SongControl::VoiceName(int voice) { return engine_.getInfoStr(kStrVoiceName, voice); }

void SongControl::SetMuteMask(std::uint32_t mask) { engine_.setoption(kOptMuteMask, static_cast<std::int32_t>(mask)); }

void SongControl::SetTempo(std::int32_t thousandths) {
    engine_.setoption(kOptTempo, std::clamp(thousandths, kTempoMin, kTempoMax));
}

void SongControl::SetLoopCount(std::int32_t loops) { engine_.setoption(kOptLoopCount, std::clamp(loops, 0, 9)); }

void SongControl::SetFadeMs(std::int32_t ms) { engine_.setoption(kOptFadeMs, std::max<std::int32_t>(0, ms)); }

void SongControl::SetVoiceLevels(bool on) { engine_.setoption(kOptVoiceLevels, on ? 1 : 0); }

}  // namespace tolvar
