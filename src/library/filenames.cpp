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
    for (const char* e : {"nsf", "nsfe", "gbs", "spc", "vgm", "vgz", "hes", "kss", "ay", "sap", "gym"})
        if (ext == e) return true;
    return false;
}

}  // namespace tolvar::library
