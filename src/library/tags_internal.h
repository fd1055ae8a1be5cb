// Shared helpers of the tag readers: bounded little-endian reads, text clean-up and the
// per-format readers that ReadTags dispatches to. Not part of the public API.
// Thread contract: pure functions, any thread (the only state is thread_local scratch).
#pragma once

#include "library/tags.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvar::library::detail {

// Reads that return 0 past `size`, so a header field that lies beyond a short file reads
// as absent instead of as foreign memory.
inline std::uint32_t Le16(const std::uint8_t* d, std::size_t size, std::size_t at) {
    return at + 2 <= size ? std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 : 0;
}
inline std::uint32_t Le24(const std::uint8_t* d, std::size_t size, std::size_t at) {
    return at + 3 <= size ? Le16(d, size, at) | std::uint32_t(d[at + 2]) << 16 : 0;
}
inline std::uint32_t Le32(const std::uint8_t* d, std::size_t size, std::size_t at) {
    return at + 4 <= size ? Le24(d, size, at) | std::uint32_t(d[at + 3]) << 24 : 0;
}
inline bool HasBytes(std::size_t size, std::size_t at, std::size_t count) {
    return at <= size && count <= size - at;
}

// Bytes to UTF-8 with the encoding guessed (UTF-8, CP932, CP1252), without clean-up: line
// breaks survive, so that a whole playlist is decoded once and then split.
std::string DecodeRaw(std::string_view bytes);

// Controls other than TAB (C0, DEL and C1) become blanks; leading and trailing blanks, TABs
// and ideographic spaces go; a leading byte-order mark goes. Expects valid UTF-8.
void CleanText(std::string& text);

// A zero-terminated text field of at most `maxLen` bytes, decoded and cleaned; the
// placeholders that rippers write for "unknown" (IsPlaceholder) give "".
std::string FieldText(const std::uint8_t* d, std::size_t size, std::size_t at, std::size_t maxLen);

// Whether decoded text is one of the "unknown" placeholders (IsPlaceholder).
bool IsUnknownMark(std::string_view text);

// UTF-16LE code units (surrogate pairs joined, lone surrogates as U+FFFD) to UTF-8.
void AppendUtf16Le(std::string& out, const std::uint8_t* d, std::size_t units);

// The first run of four or eight digits whose first four make a year 1970-2099, or "".
std::string ExtractYear(std::string_view text);

// Milliseconds from a count of units of which `perSecond` make a second, rounded and
// clamped to int.
int UnitsToMs(std::uint64_t units, std::uint64_t perSecond);

// A play time "h:mm:ss", "m:ss" or "ss" with an optional decimal fraction of a second
// ("1:23.5" is 83,500 ms) to ms; -1 when it does not start with a number. Text after the
// time is ignored.
int ParseClock(std::string_view text);

// Case-insensitive ASCII comparison.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The per-format readers. `out.format` is set by the caller; each fills the rest and, for
// a header that is cut short, sets playable false with the reason.
void ReadVgm(const std::uint8_t* data, std::size_t size, FileTags& out);
void ReadVgz(const std::uint8_t* data, std::size_t size, FileTags& out);
void ReadGym(const std::uint8_t* data, std::size_t size, bool headerless, FileTags& out);
void ReadNsf(const std::uint8_t* data, std::size_t size, FileTags& out);
void ReadNsfe(const std::uint8_t* data, std::size_t size, FileTags& out);
void ReadSpc(const std::uint8_t* data, std::size_t size, FileTags& out);
void ReadGbs(const std::uint8_t* data, std::size_t size, FileTags& out);
void ReadHes(const std::uint8_t* data, std::size_t size, FileTags& out);
void ReadKss(const std::uint8_t* data, std::size_t size, FileTags& out);
void ReadAy(const std::uint8_t* data, std::size_t size, FileTags& out);
void ReadSap(const std::uint8_t* data, std::size_t size, FileTags& out);
void ReadSid(const std::uint8_t* data, std::size_t size, FileTags& out);
// Sets the format to AdLib itself: `fileName` tells the formats that have no signature.
void ReadAdLib(std::string_view fileName, const std::uint8_t* data, std::size_t size, FileTags& out);

// Whether the data starts with the signature of one of the AdLib formats that have one.
bool HasAdLibSignature(const std::uint8_t* data, std::size_t size);

// Latin-1 (ISO 8859-1, as C64 tunes and HVSC's texts are written) to UTF-8, cleaned.
std::string Latin1Text(std::string_view bytes);

// The MD5 of the bytes in lower-case hex.
std::string Md5Hex(const std::uint8_t* data, std::size_t size);

// Whether a gzip stream starts with a "Vgm " header; inflates only a few bytes.
bool GzipHoldsVgm(const std::uint8_t* data, std::size_t size);

// Marks `out` as not playable because its header ends early.
void CutShort(FileTags& out);

}  // namespace tolvar::library::detail
