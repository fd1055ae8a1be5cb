#include "m1engineinfo.h"

#include "soundengine.h"

namespace tolvar {

std::int32_t M1EngineInfo::infoInt(std::int32_t code, std::int32_t index) {
    return m1snd_get_info_int(code, index);
}

std::string M1EngineInfo::infoStr(std::int32_t code, std::int32_t index) {
    // Copied at once: the engine's buffer is only readable until its next call.
    const char* text = m1snd_get_info_str(code, index);
    return text ? std::string(text) : std::string();
}

}  // namespace tolvar
