// The program's only way into the sound engine. Every call holds one recursive mutex for
// its whole length, so calls from the GUI, timer and pump threads never overlap, and the
// event callback (which runs inside a call, on the calling thread) may call in again.
// Thread contract: any thread. lock() lets a caller make several calls, plus its own
// bookkeeping, one step that no other thread's call can split.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace tolvar {

using EngineCallbackFn = std::int32_t (*)(void* user, std::int32_t event, unsigned char* buffer,
                                          std::int32_t count);

// The six calls. The default table is the sound engine library; tests may put their own.
struct EngineFunctions {
    std::int32_t (*init)(void* user, EngineCallbackFn callback);
    std::int32_t (*run)(std::int32_t command, std::int32_t arg);
    void (*shutdown)();
    std::int32_t (*setoption)(std::int32_t option, std::int32_t value);
    std::int32_t (*getInfoInt)(std::int32_t code, std::int32_t index);
    const char* (*getInfoStr)(std::int32_t code, std::int32_t index);
    // run() also takes the pump's wait (M1SND_RUN_WAIT, M1SND_RUN_WAKE), which must be
    // called outside the lock; engines without it are paced by a plain pause.
    bool waitsForDemand = false;
};
const EngineFunctions& SoundEngineFunctions();

class EngineBinding {
public:
    explicit EngineBinding(const EngineFunctions& functions = SoundEngineFunctions());

    std::int32_t init(void* user, EngineCallbackFn callback);
    std::int32_t run(std::int32_t command, std::int32_t arg);
    void shutdown();
    std::int32_t setoption(std::int32_t option, std::int32_t value);
    std::int32_t getInfoInt(std::int32_t code, std::int32_t index);
    // A copy taken under the lock: the engine's text may change with the next call.
    std::string getInfoStr(std::int32_t code, std::int32_t index);

    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex_); }

    // The pump's pause between slices, without the lock: until the engine's output wants
    // more, at most `ms`, or until wakePump. An engine without that wait pauses 18 ms.
    void waitForDemand(std::int32_t ms);
    void wakePump();

private:
    const EngineFunctions& f_;
    std::recursive_mutex mutex_;
};

}  // namespace tolvar
