// libFuzzer target: the settings reader on arbitrary text, then the writer and the reader
// again. Whatever the file format can hold must come back unchanged.
#include "settings/settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using tolvar::settings::Settings;

// Every text the reader looks for; a value that holds one of them is read back as
// something else and is beyond what the format can carry.
constexpr std::string_view kKeys[] = {
    "ROM_PATH:=", "WAV_PATH:=", "MAIN_X:=", "MAIN_Y:=", "LIST_X:=", "LIST_Y:=", "LIST_W:=",
    "LIST_H:=", "LISTVIEWSORT:=", "LIST:", "PEAKS", "QUERY1:=", "QUERY2:=", "SELECT:=",
    "NORMALIZE", "ALWAYS_ALBUM_MODE", "AUTO_MOVE_ON", "SHOW_MISSINGS", "HEXADECIMAL",
    "KEEP_SCROLL", "OVERRIDE_DEFAULT", "LANGUAGE", "THEME:=", "USE_DEFAULT_TIME",
    "DEFAULT_MINUTES:=", "DEFAULT_SECONDS:=",
};

bool storable(std::string_view value) {
    if (value.find('\n') != std::string_view::npos) return false;
    for (auto key : kKeys)
        if (value.find(key) != std::string_view::npos) return false;
    return true;
}

bool representable(const Settings& s) {
    // No entries means the line is left out; ";" splits an entry, a trailing backslash is cut,
    // and the ";" before an empty last entry reads as the closing one.
    if (s.RomPaths.empty() || (s.RomPaths.size() > 1 && s.RomPaths.back().empty())) return false;
    for (const auto& dir : s.RomPaths)
        if (!storable(dir) || dir.find(';') != std::string::npos || (!dir.empty() && dir.back() == '\\'))
            return false;
    for (const auto* text : {&s.MakerFilter, &s.BoardFilter, &s.StartRomName, &s.ThemeName, &s.WavPath})
        if (!storable(*text)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto noFolder = [](const std::string&) { return false; };
    const Settings defaults = tolvar::settings::DefaultSettings(10, 20, 300, 100, size % 2 == 1);
    Settings s = defaults;
    tolvar::settings::LoadIniFromText(std::string_view(reinterpret_cast<const char*>(data), size), s, noFolder);
    if (s.SortColumn < -7 || s.SortColumn > 7) __builtin_trap();

    s.SelectedRomName = s.StartRomName;
    const std::string text = tolvar::settings::SaveIniText(s);
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) __builtin_trap();
    Settings back = defaults;
    tolvar::settings::LoadIniFromText(text, back, noFolder);
    // SELECT is read into the start name only; the language read sets both flags.
    back.SelectedRomName = back.StartRomName;
    s.EnglishMode = s.LanguageSetting;
    if (representable(s) && !(back == s)) __builtin_trap();
    return 0;
}
