// Which player a music file goes to when the bytes alone cannot say: C64 tunes by their
// magic, DOS AdLib music by the extensions libadplug's players take (2.3.3's list, less the
// VGM it also reads, which is our own player's, plus the kinds later versions read, which
// 2.3.3's players may still take by their contents). The engine, the render worker and the
// music import share this one list.
// Thread contract: pure functions, any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tolvar::engine {

// A PSID or RSID file (HVSC's .sid), by its magic.
inline bool isSidData(const std::uint8_t* data, std::size_t size) {
    return size >= 4 && (std::memcmp(data, "PSID", 4) == 0 || std::memcmp(data, "RSID", 4) == 0);
}
// An RSID: a tune for the real machine, which needs the C64's system ROMs to play.
inline bool isRsidData(const std::uint8_t* data, std::size_t size) {
    return size >= 4 && std::memcmp(data, "RSID", 4) == 0;
}

inline constexpr std::string_view kAdlibExtensions[] = {
    "a2m", "a2t", "adl", "adlib", "agd", "amd", "bam", "bmf", "cff", "cmf", "d00", "dfm", "dmo", "dro",
    "dtm", "got", "ha2", "hsc", "hsp", "hsq", "imf", "ims", "jbm", "ksm", "laa", "lds", "m", "mad", "mdi",
    "mdy", "mid", "mkj", "msc", "mtk", "mtr", "mus", "pis", "rac", "rad", "raw", "rix", "rol", "s3m", "sa2",
    "sat", "sci", "sdb", "sng", "sop", "sqx", "wlf", "xad", "xms", "xsm",
};

// The extension of `name` (after its last dot, in lower case), "" when none.
inline std::string lowerExtension(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// True when `name`'s extension is one an AdLib player takes.
inline bool isAdlibName(std::string_view name) {
    const std::string ext = lowerExtension(name);
    if (ext.empty()) return false;
    for (std::string_view e : kAdlibExtensions)
        if (e == ext) return true;
    return false;
}

}  // namespace tolvar::engine
