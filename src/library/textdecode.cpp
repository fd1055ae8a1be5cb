// Text of unknown encoding to UTF-8. Game-music tags are ASCII, UTF-8, Shift-JIS (CP932)
// or Latin-1 (CP1252) without any marker saying which; the import decodes every tag of
// thousands of files, so ASCII, the common case, never reaches iconv.
// Thread contract: pure functions, any thread; each thread keeps its own iconv handles.
#include "library/tags_internal.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace tolvar::library {

namespace {

bool IsAscii(std::string_view s) {
    unsigned char any = 0;
    for (char c : s) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

bool IsValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) extra = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) extra = 2, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) extra = 3, cp = c & 0x07;
        else return false;
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

// One iconv handle per source encoding and thread: opening one loads a conversion module,
// far too slow to do per tag.
class Converter {
public:
    explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`. With `strict`, any byte sequence the encoding does not define
    // fails the whole conversion; otherwise such a byte becomes a blank.
    bool convert(std::string_view in, std::string& out, bool strict) {
        out.clear();
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 3 + 4);  // one byte never grows past three UTF-8 bytes
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        while (srcLeft > 0) {
            if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) break;
            if (strict || errno == E2BIG || dstLeft == 0) return false;
            ++src, --srcLeft;  // EILSEQ or a cut multibyte character: skip the byte
            *dst++ = ' ';
            --dstLeft;
        }
        out.resize(out.size() - dstLeft);
        return true;
    }

private:
    iconv_t cd_;
};

Converter& Cp932() {
    thread_local Converter c("CP932");
    return c;
}
Converter& Cp1252() {
    thread_local Converter c("CP1252");
    return c;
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
    if (IsAscii(bytes) || IsValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    if (!LooksLatin1NotKatakana(bytes) && Cp932().convert(bytes, out, true) && !HasPrivateUse(out))
        return out;
    if (Cp1252().convert(bytes, out, false)) return out;
    // No converter at all (a C library without these modules): keep ASCII, blank the rest.
    out.assign(bytes);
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

bool IsUnknownMark(std::string_view text) { return text == "<?>" || text == "?"; }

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
    auto put = [&out](std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t u = d[2 * i] | d[2 * i + 1] << 8;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            std::uint32_t lo = d[2 * i + 2] | d[2 * i + 3] << 8;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                put(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
}

}  // namespace detail

std::string DecodeText(std::string_view bytes) {
    std::string text = detail::DecodeRaw(bytes);
    detail::CleanText(text);
    return text;
}

}  // namespace tolvar::library
