// Text from outside (a worker's reply, an emulator's error, a file or entry name) as the
// engine prints it to stderr: control characters and DEL become \xNN, so none of them can
// move a terminal's cursor, retitle its window or ring its bell. Other bytes (UTF-8 among
// them) stay as they are.
// Thread contract: a pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvar::engine {

inline std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace tolvar::engine
