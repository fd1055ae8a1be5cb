// Little-endian writes into a byte buffer that grows as needed, for the fixtures of the
// tag reader tests and the fuzz seeds that build music files field by field.
// Thread contract: plain functions on the caller's buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::test_support {

using ByteBuffer = std::vector<std::uint8_t>;

inline void Put16(ByteBuffer& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8 & 0xFF;
}
inline void Put32(ByteBuffer& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
inline void PutText(ByteBuffer& b, std::size_t at, std::string_view s) {
    if (b.size() < at + s.size()) b.resize(at + s.size());
    if (!s.empty()) std::memcpy(b.data() + at, s.data(), s.size());
}
inline void Append(ByteBuffer& b, std::string_view s) { PutText(b, b.size(), s); }
inline void Append32(ByteBuffer& b, std::uint32_t v) { Put32(b, b.size(), v); }

// A VGM's GD3 tag at the end of `b`: its eleven fields in UTF-16LE, each ended by a zero;
// fields past the end of `fields` are empty.
inline void AppendGd3(ByteBuffer& b, const std::vector<std::u16string>& fields) {
    ByteBuffer strings;
    for (std::size_t i = 0; i < 11; ++i) {
        for (char16_t c : i < fields.size() ? fields[i] : std::u16string())
            strings.push_back(c & 0xFF), strings.push_back(c >> 8);
        strings.push_back(0), strings.push_back(0);
    }
    Append(b, "Gd3 ");
    Append32(b, 0x100);
    Append32(b, static_cast<std::uint32_t>(strings.size()));
    b.insert(b.end(), strings.begin(), strings.end());
}

}  // namespace tolvar::test_support
