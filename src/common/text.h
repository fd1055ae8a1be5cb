// Texts from files and from the engine stay byte strings; they become Unicode only where
// they are shown. Valid UTF-8 is taken as it is; anything else is read as CP932 in the
// Japanese interface and as CP1252 in the English one.
// Thread contract: pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvar {

bool isValidUtf8(std::string_view bytes);

// The bytes as UTF-8 for display. Bytes the code page cannot map become U+FFFD.
std::string displayUtf8(std::string_view bytes, bool japanese);

// A JSON string literal (with its quotes) of UTF-8 text.
std::string jsonString(std::string_view utf8);

}  // namespace tolvar
