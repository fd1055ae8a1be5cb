#include <gtest/gtest.h>

#include <string>

#include "enginelink/binding.h"
#include "player/catalogueinfo.h"
#include "soundengine.h"

using namespace tolvar;

namespace {
std::int32_t noInit(void*, EngineCallbackFn) { return 0; }
std::int32_t noRun(std::int32_t, std::int32_t) { return 0; }
void noShutdown() {}
std::int32_t noOption(std::int32_t, std::int32_t) { return 0; }
}  // namespace

// Each catalogue question reaches the engine as its own information code; the fake answers
// with the code and the index it was asked.
TEST(BindingEngineInfo, AsksTheEngineForEachAnswerByItsCode) {
    static const EngineFunctions table{
        noInit, noRun, noShutdown, noOption,
        [](std::int32_t code, std::int32_t index) -> std::int32_t { return code * 100 + index; },
        [](std::int32_t code, std::int32_t index) -> const char* {
            thread_local std::string answer;
            answer = std::to_string(code) + ":" + std::to_string(index);
            return answer.c_str();
        }};
    EngineBinding binding(table);
    BindingEngineInfo info(binding);
    using GameText = EngineInfo::GameText;
    using BoardText = EngineInfo::BoardText;
    auto text = [](int code, int index) { return std::to_string(code) + ":" + std::to_string(index); };

    EXPECT_EQ(info.gameCount(), M1SND_INT_GAME_COUNT * 100);
    EXPECT_EQ(info.board(4), M1SND_INT_BOARD * 100 + 4);
    EXPECT_EQ(info.gameText(GameText::RomName, 4), text(M1SND_STR_ROMNAME, 4));
    EXPECT_EQ(info.gameText(GameText::Parent, 4), text(M1SND_STR_PARENT, 4));
    EXPECT_EQ(info.gameText(GameText::Title, 4), text(M1SND_STR_TITLE, 4));
    EXPECT_EQ(info.gameText(GameText::Maker, 4), text(M1SND_STR_MAKER, 4));
    EXPECT_EQ(info.boardText(BoardText::Name, 9), text(M1SND_STR_BOARD_NAME, 9));
    EXPECT_EQ(info.boardText(BoardText::Hardware, 9), text(M1SND_STR_HARDWARE, 9));
}

