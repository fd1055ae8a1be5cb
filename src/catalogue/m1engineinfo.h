// EngineInfo over the sound engine library's information calls.
// Thread contract: any thread; the engine serialises its calls itself.
#pragma once

#include "catalogue.h"

namespace tolvar {

class M1EngineInfo : public EngineInfo {
public:
    std::int32_t infoInt(std::int32_t code, std::int32_t index) override;
    std::string infoStr(std::int32_t code, std::int32_t index) override;
};

}  // namespace tolvar
