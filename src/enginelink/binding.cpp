// Thread contract: any thread; see binding.h.
#include "enginelink/binding.h"

#include "soundengine.h"

#include <chrono>
#include <thread>

namespace tolvar {

const EngineFunctions& SoundEngineFunctions() {
    static const EngineFunctions functions{
        m1snd_init,
        m1snd_run,
        m1snd_shutdown,
        m1snd_setoption,
        m1snd_get_info_int,
        m1snd_get_info_str,
        true,
    };
    return functions;
}

EngineBinding::EngineBinding(const EngineFunctions& functions) : f_(functions) {}

std::int32_t EngineBinding::init(void* user, EngineCallbackFn callback) {
    std::lock_guard g(mutex_);
    return f_.init(user, callback);
}

void EngineBinding::waitForDemand(std::int32_t ms) {
    if (f_.waitsForDemand && f_.run(M1SND_RUN_WAIT, ms) >= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(18));
}

void EngineBinding::wakePump() {
    if (f_.waitsForDemand) f_.run(M1SND_RUN_WAKE, 0);
}

std::int32_t EngineBinding::run(std::int32_t command, std::int32_t arg) {
    std::lock_guard g(mutex_);
    return f_.run(command, arg);
}

void EngineBinding::shutdown() {
    std::lock_guard g(mutex_);
    f_.shutdown();
}

std::int32_t EngineBinding::setoption(std::int32_t option, std::int32_t value) {
    std::lock_guard g(mutex_);
    return f_.setoption(option, value);
}

std::int32_t EngineBinding::getInfoInt(std::int32_t code, std::int32_t index) {
    std::lock_guard g(mutex_);
    return f_.getInfoInt(code, index);
}

std::string EngineBinding::getInfoStr(std::int32_t code, std::int32_t index) {
    std::lock_guard g(mutex_);
    const char* s = f_.getInfoStr(code, index);
    return s ? std::string(s) : std::string();
}

}  // namespace tolvar
