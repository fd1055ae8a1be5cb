// An engine that does nothing, for tests and benchmarks of single windows: its answers
// come from two tables the test fills, and the song commands it receives are kept.
// Thread contract: the test's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "enginelink/binding.h"

namespace tolvar::test_support {

struct QuietEngineState {
    std::map<std::int32_t, std::int32_t> ints;    // information code -> answer (0 otherwise)
    std::map<std::int32_t, std::string> texts;    // information code -> answer ("" otherwise)
    std::vector<std::pair<int, int>> runs;        // (command, argument) of every run call
};

inline QuietEngineState& QuietEngineAnswers() {
    static QuietEngineState state;
    return state;
}

inline const EngineFunctions& QuietEngine() {
    static const EngineFunctions functions{
        [](void*, EngineCallbackFn) -> std::int32_t { return 0; },
        [](std::int32_t command, std::int32_t arg) -> std::int32_t {
            QuietEngineAnswers().runs.emplace_back(command, arg);
            return 0;
        },
        [] {},
        [](std::int32_t, std::int32_t) -> std::int32_t { return 0; },
        [](std::int32_t code, std::int32_t) -> std::int32_t {
            const auto& ints = QuietEngineAnswers().ints;
            const auto it = ints.find(code);
            return it == ints.end() ? 0 : it->second;
        },
        [](std::int32_t code, std::int32_t) -> const char* {
            const auto& texts = QuietEngineAnswers().texts;
            const auto it = texts.find(code);
            return it == texts.end() ? "" : it->second.c_str();
        },
    };
    return functions;
}

}  // namespace tolvar::test_support
