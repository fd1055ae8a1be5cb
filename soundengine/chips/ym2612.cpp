// Thread contract: see ym2612.h.
#include "chips/ym2612.h"

#include <algorithm>

namespace tolvar::engine::chips {

std::string_view Ym2612::voiceName(int voice) const {
    static constexpr std::string_view kNames[] = {"FM 1", "FM 2", "FM 3", "FM 4", "FM 5", "FM 6", "DAC"};
    return voice >= 0 && voice < 7 ? kNames[voice] : std::string_view{};
}

void Ym2612::reset() {
    // The reference's level of a full-scale sine, the ladder's share included (measured).
    OpnFm::Kind kind{0x3F, true, true, true, 4149};
    kind.output = setup_.variant ? OpnFm::Kind::Output::NineBit : OpnFm::Kind::Output::NineBitLadder;
    fm_.start(kind, std::clamp<std::uint32_t>(setup_.clock, 1000000, 16000000), setup_.rate, 144);
    fm_.trackPeaks(tracking_ ? peaks_ : nullptr);
}

}  // namespace tolvar::engine::chips
