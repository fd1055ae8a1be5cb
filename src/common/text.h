// Texts from files and from the engine stay byte strings; they become Unicode only where
// they are shown. Valid UTF-8 is taken as it is; anything else is read as CP932 in the
// Japanese interface and as CP1252 in the English one. The tag readers of the music import
// decode with the same pieces.
// Thread contract: pure functions, any thread; each thread keeps its own iconv handles.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvar {

bool isValidUtf8(std::string_view bytes);

// Appends code point `cp` (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

enum class CodePage { Cp932, Cp1252 };

// What a byte sequence the code page does not define (or a multibyte character cut short
// at the end) becomes.
enum class Undefined {
    Fail,         // the whole conversion fails
    Blank,        // each such byte becomes a space
    Replacement,  // each such byte becomes U+FFFD
};

// `bytes` in `codePage` as UTF-8; nullopt when the C library has no converter for the
// code page, or when `undefined` is Fail and such a sequence occurs.
std::optional<std::string> fromCodePage(std::string_view bytes, CodePage codePage, Undefined undefined);

// The bytes as UTF-8 for display. Bytes the code page cannot map become U+FFFD.
std::string displayUtf8(std::string_view bytes, bool japanese);

// A JSON string literal (with its quotes) of UTF-8 text.
std::string jsonString(std::string_view utf8);

}  // namespace tolvar
