// The rules shared by the program's own text files and the engine's game database: the
// number rule and the trim.
// Thread contract: pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvar {

// Leading spaces, an optional sign, then decimal digits or hexadecimal digits after "$",
// "x", "X", "0x" or "0X"; nothing after the digits; the value must fit in 32 bits.
std::optional<std::int32_t> parseNumber(std::string_view text);

// `text` without the bytes of code 32 or less (spaces and control characters) at either
// end; bytes of 128 and up (Shift-JIS lead bytes, UTF-8) are text and stay.
std::string_view trimBlanks(std::string_view text);

}  // namespace tolvar
