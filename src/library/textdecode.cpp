// Text of unknown encoding to UTF-8. Game-music tags are ASCII, UTF-8, Shift-JIS (CP932)
// or Latin-1 (CP1252) without any marker saying which; the import decodes every tag of
// thousands of files, so ASCII, the common case, never reaches iconv.
// Thread contract: pure functions, any thread (the iconv handles are per thread, in common/text).
#include "library/tags_internal.h"

#include "common/text.h"

#include <algorithm>

namespace tolvar::library {

namespace {

bool IsAscii(std::string_view s) {
    unsigned char any = 0;
    for (char c : s) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// Bytes that are ASCII with a lone byte A1-DF here and there, and no double-byte
// character, are far more often Latin-1 ("©1989", "Müller") than half-width katakana,
// which Japanese text writes in runs ("ﾄﾞﾗｺﾞﾝ").
bool LooksLatin1NotKatakana(std::string_view s) {
    bool prevHigh = false;
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            prevHigh = false;
            continue;
        }
        if (c < 0xA1 || c > 0xDF || prevHigh) return false;  // a lead byte, or a run
        prevHigh = true;
    }
    return true;
}

bool HasPrivateUse(std::string_view utf8) {
    // U+E000-U+F8FF is EE 80 80 - EF A3 BF: CP932's user-defined rows, never real text.
    for (std::size_t i = 0; i + 2 < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        auto c1 = static_cast<unsigned char>(utf8[i + 1]);
        if (c == 0xEE || (c == 0xEF && c1 <= 0xA3)) return true;
    }
    return false;
}

}  // namespace

namespace detail {

std::string DecodeRaw(std::string_view bytes) {
    if (IsAscii(bytes) || isValidUtf8(bytes)) return std::string(bytes);
    if (!LooksLatin1NotKatakana(bytes))
        if (auto out = fromCodePage(bytes, CodePage::Cp932, Undefined::Fail); out && !HasPrivateUse(*out))
            return std::move(*out);
    if (auto out = fromCodePage(bytes, CodePage::Cp1252, Undefined::Blank)) return std::move(*out);
    // No converter at all (a C library without these modules): keep ASCII, blank the rest.
    std::string out(bytes);
    for (char& c : out)
        if (static_cast<unsigned char>(c) >= 0x80) c = ' ';
    return out;
}

void CleanText(std::string& text) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < text.size(); ++r) {
        auto c = static_cast<unsigned char>(text[r]);
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            text[w++] = ' ';
        } else if (c == 0xC2 && r + 1 < text.size() && static_cast<unsigned char>(text[r + 1]) < 0xA0) {
            text[w++] = ' ';  // C1 control U+0080-U+009F
            ++r;
        } else {
            text[w++] = static_cast<char>(c);
        }
    }
    text.resize(w);
    std::size_t begin = 0, end = text.size();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) begin = 3;
    auto blankAt = [&](std::size_t i) -> std::size_t {  // length of a blank at i, or 0
        if (text[i] == ' ' || text[i] == '\t') return 1;
        if (i + 3 <= end && text.compare(i, 3, "\xE3\x80\x80") == 0) return 3;
        return 0;
    };
    while (begin < end) {
        std::size_t n = blankAt(begin);
        if (!n) break;
        begin += n;
    }
    while (end > begin) {
        if (text[end - 1] == ' ' || text[end - 1] == '\t') --end;
        else if (end - begin >= 3 && text.compare(end - 3, 3, "\xE3\x80\x80") == 0) end -= 3;
        else break;
    }
    if (begin > 0 || end < text.size()) text = text.substr(begin, end - begin);
}

bool IsUnknownMark(std::string_view text) { return IsPlaceholder(text); }

std::string FieldText(const std::uint8_t* d, std::size_t size, std::size_t at, std::size_t maxLen) {
    if (at >= size) return {};
    std::size_t n = std::min(maxLen, size - at);
    const auto* p = d + at;
    std::size_t len = 0;
    while (len < n && p[len] != 0) ++len;
    std::string text = DecodeText(std::string_view(reinterpret_cast<const char*>(p), len));
    if (IsUnknownMark(text)) text.clear();
    return text;
}

void AppendUtf16Le(std::string& out, const std::uint8_t* d, std::size_t units) {
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = d[2 * i] | d[2 * i + 1] << 8;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            std::uint32_t lo = d[2 * i + 2] | d[2 * i + 3] << 8;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        appendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
}

}  // namespace detail

std::string DecodeText(std::string_view bytes) {
    std::string text = detail::DecodeRaw(bytes);
    detail::CleanText(text);
    return text;
}

}  // namespace tolvar::library
