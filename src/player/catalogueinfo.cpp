// Thread contract: see catalogueinfo.h.
#include "player/catalogueinfo.h"

#include "soundengine.h"

namespace tolvar {

std::int32_t BindingEngineInfo::gameCount() { return binding_.getInfoInt(M1SND_INT_GAME_COUNT, 0); }

std::int32_t BindingEngineInfo::board(std::int32_t game) { return binding_.getInfoInt(M1SND_INT_BOARD, game); }

std::string BindingEngineInfo::gameText(GameText what, std::int32_t game) {
    switch (what) {
    case GameText::RomName: return binding_.getInfoStr(M1SND_STR_ROMNAME, game);
    case GameText::Parent: return binding_.getInfoStr(M1SND_STR_PARENT, game);
    case GameText::Title: return binding_.getInfoStr(M1SND_STR_TITLE, game);
    case GameText::Maker: return binding_.getInfoStr(M1SND_STR_MAKER, game);
    }
    return {};
}

std::string BindingEngineInfo::boardText(BoardText what, std::int32_t board) {
    return binding_.getInfoStr(what == BoardText::Name ? M1SND_STR_BOARD_NAME : M1SND_STR_HARDWARE, board);
}

}  // namespace tolvar
