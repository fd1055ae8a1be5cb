// Little-endian writes into a byte buffer that grows as needed, for the fixtures of the
// tag reader tests and the fuzz seeds that build music files field by field.
// Thread contract: plain functions on the caller's buffer.
#pragma once

#include <cstdint>
#include <cstring>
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

}  // namespace tolvar::test_support
