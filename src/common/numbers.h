// The number rule shared by the program's own text files: leading spaces, an optional
// sign, then decimal digits or hexadecimal digits after "$", "x", "X", "0x" or "0X";
// nothing after the digits; the value must fit in 32 bits.
// Thread contract: pure function, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvar {

std::optional<std::int32_t> parseNumber(std::string_view text);

}  // namespace tolvar
