// Thread contract: see filenames.h.
#include "library/filenames.h"

namespace tolvar::library {

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string ExtensionOf(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return LowerAscii(std::string(name.substr(dot + 1)));
}

std::string StripExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string BaseName(const std::string& path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

bool HasMusicExtension(std::string_view fileName) {
    const std::string ext = ExtensionOf(fileName);
    for (const char* e : {"nsf", "nsfe", "gbs", "spc", "vgm", "vgz", "hes", "kss", "ay", "sap", "gym", "sid"})
        if (ext == e) return true;
    return IsAdLibExtension(ext);
}

bool IsAdLibExtension(std::string_view ext) {
    // The formats the engine's OPL player reads; "mid" and "s3m" are left out on purpose:
    // most such files are General MIDI or sample modules, not AdLib music.
    static constexpr std::string_view kAdLib[] = {
        "a2m", "a2t", "adl", "agd", "amd", "bam", "bmf", "cff", "cmf", "d00", "dfm", "dmo", "dro", "dtm",
        "got", "ha2", "hsc", "hsp", "hsq", "imf", "jbm", "ksm", "laa", "lds", "m",   "mad", "mdi", "mdy",
        "mkj", "msc", "mtk", "mtr", "mus", "pis", "rad", "rix", "rol", "sa2", "sat", "sci", "sdb", "sng",
        "sop", "sqx", "wlf", "xad", "xms", "xsm"};
    for (std::string_view e : kAdLib)
        if (ext == e) return true;
    return false;
}

}  // namespace tolvar::library
