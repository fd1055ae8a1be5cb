// libFuzzer target: the game database reader on arbitrary text.
#include "gamefiles/gamedb.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> errors;
    auto db = tolvar::engine::parseGameDatabase(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", errors);
    // Every kept game must satisfy what the engine relies on.
    for (auto& g : db.games) {
        if (g.files.empty() || !db.boards.count(g.board) || !tolvar::engine::isValidRomName(g.romName)) __builtin_trap();
        for (auto& s : g.songs)
            if (s.file < 0 || static_cast<std::size_t>(s.file) >= g.files.size() || s.track < 0) __builtin_trap();
    }
    return 0;
}
