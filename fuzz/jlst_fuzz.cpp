// Game information list reader on arbitrary bytes, over a small fixed table of games that
// includes an empty name (the key of lines without TAB) and a repeated name.
#include "catalogue/catalogue.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const bool english : {false, true}) {
        std::vector<tolvar::GameEntry> games(5);
        const char* names[] = {"pac", "", "sf2", "pac", "PAC"};
        for (std::size_t i = 0; i < games.size(); ++i) {
            games[i].RomName = names[i];
            games[i].Description = "Title";
        }
        tolvar::Load_jlst_text(games, text, english);
        // The later entry of a repeated name is never touched.
        if (games[3].Description != "Title" || !games[3].Year.empty()) __builtin_trap();
    }
    return 0;
}
