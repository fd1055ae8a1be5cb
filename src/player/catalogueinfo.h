// The catalogue's questions about the engine's games and boards, answered by the engine's
// information calls through the binding. The catalogue knows no engine codes; this is
// where its questions meet them.
// Thread contract: whatever thread calls the binding (the GUI thread, building the catalogue).
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"
#include "enginelink/binding.h"

namespace tolvar {

class BindingEngineInfo : public EngineInfo {
public:
    explicit BindingEngineInfo(EngineBinding& binding) : binding_(binding) {}
    std::int32_t gameCount() override;
    std::int32_t board(std::int32_t game) override;
    std::string gameText(GameText what, std::int32_t game) override;
    std::string boardText(BoardText what, std::int32_t board) override;

private:
    EngineBinding& binding_;
};

}  // namespace tolvar
