// Thread contract: as stated in themefile.h.
#include "display/themefile.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "display/builtinlook.h"
#include "common/userfolders.h"
#include "gamefiles/numbers.h"
#include "gamefiles/regularfile.h"

namespace tolvar {

namespace fs = std::filesystem;

const std::array<ThemeKeyInfo, kThemeKeyCount> kThemeKeys = {{
    {"MW_BGCOLOR", ThemeValueKind::Colour, look::kDisplayColour},
    {"MW_TIMECOLOR", ThemeValueKind::Colour, look::kTimeColour},
    {"LV_BORDERCOLOR", ThemeValueKind::Colour, look::kMeterBorderColour},
    {"LV_BGCOLOR", ThemeValueKind::Colour, look::kMeterColour},
    {"TB_BORDERCOLOR", ThemeValueKind::Colour, look::kTitleBorderColour},
    {"TB_BORDERWIDTH", ThemeValueKind::Width, look::kBoxBorderWidth},
    {"TB_BGCOLOR", ThemeValueKind::Colour, look::kTitleBoxColour},
    {"TB_DESCCOLOR", ThemeValueKind::Colour, look::kTitleTextColour},
    {"TB_SONGCOLOR", ThemeValueKind::Colour, look::kTitleTextColour},
    {"IB_BORDERCOLOR", ThemeValueKind::Colour, look::kInfoBorderColour},
    {"IB_BORDERWIDTH", ThemeValueKind::Width, look::kBoxBorderWidth},
    {"IB_BGCOLOR", ThemeValueKind::Colour, look::kInfoBoxColour},
    {"IB_LABELCOLOR", ThemeValueKind::Colour, look::kInfoTextColour},
    {"IB_DESCCOLOR", ThemeValueKind::Colour, look::kInfoTextColour},
    {"LW_FONTCOLOR", ThemeValueKind::Colour, look::kListTextColour},
    {"LW_BGCOLOR", ThemeValueKind::Colour, look::kListColour},
    {"LW_PLAYINGCOLOR", ThemeValueKind::Colour, look::kListPlayingColour},
    {"LW_SELCOLOR", ThemeValueKind::Colour, look::kListSelectionColour},
    {"PS_WIDTH", ThemeValueKind::Width, kPositionStripWidth},
    {"PS_BGCOLOR", ThemeValueKind::Colour, look::kListSelectionColour},
    {"PS_FGCOLOR", ThemeValueKind::Colour, look::kTitleTextColour},
}};

ThemeValues::ThemeValues() {
    for (std::size_t i = 0; i < kThemeKeyCount; ++i) values_[i] = kThemeKeys[i].Default;
}

namespace {

// A theme's pictures are a few hundred kilobytes at most (the panel is 376x159); 16 MiB
// leaves room for any picture a theme maker draws and bounds what a wrong file costs.
constexpr std::size_t kMaxThemeFile = 16u * 1024 * 1024;

std::optional<std::int32_t> ConvertValue(ThemeValueKind kind, std::string_view value) {
    if (kind == ThemeValueKind::Width) return parseNumber(value);
    // Colours carry no prefix of their own: "$" makes the number rule read hexadecimal.
    std::string hex = "$";
    hex += value;
    return parseNumber(hex);
}

}  // namespace

ColourFileResult ReadColourText(std::string_view text) {
    ColourFileResult result;
    int lineNo = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNo;
        for (std::size_t k = 0; k < kThemeKeyCount; ++k) {
            if (line.find(kThemeKeys[k].Name) == std::string_view::npos) continue;
            const std::size_t assign = line.find(":=");
            const std::string_view value = assign == std::string_view::npos ? std::string_view{}
                                                                             : trimBlanks(line.substr(assign + 2));
            const auto number = ConvertValue(kThemeKeys[k].Kind, value);
            if (!number) {
                result.BadLine = lineNo;
                return result;
            }
            result.Values[static_cast<ThemeKey>(k)] = *number;
            break;  // the first key of the table found in the line is the line's key
        }
    }
    return result;
}

std::optional<std::string> ReadWholeFile(const fs::path& file) {
    OwnFile read = ReadOwnFile(file.string(), kMaxThemeFile);
    if (read.outcome != OwnFile::Outcome::Read) return std::nullopt;
    return std::move(read.bytes);
}

std::optional<ColourFileResult> ReadColourFile(const fs::path& file) {
    // Read whole and closed before anything is reported.
    const std::optional<std::string> text = ReadWholeFile(file);
    if (!text) return std::nullopt;
    return ReadColourText(*text);
}

fs::path ThemeFolder(const std::string& appDir, std::string_view name) {
    // The user's own theme of that name wins over a shipped one.
    const std::vector<std::string> folders = ReadFolders(appDir);
    for (const std::string& folder : folders) {
        fs::path dir = fs::path(folder) / "theme" / fs::path(std::string(name));
        std::error_code ec;
        if (fs::is_regular_file(dir / "colors.ini", ec)) return dir;
    }
    return fs::path(folders.front()) / "theme" / fs::path(std::string(name));
}

bool IsSafeThemeName(std::string_view name) {
    const std::string_view trimmed = trimBlanks(name);
    if (trimmed.empty() || name == "." || name == "..") return false;
    // A zero byte would cut the path short where the system reads it.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool HasColourFile(const std::string& appDir, std::string_view name) {
    if (!IsSafeThemeName(name)) return false;
    // Read as Theme reads it, so the menu never offers a file that Theme would refuse.
    return ReadWholeFile(ThemeFolder(appDir, name) / "colors.ini").has_value();
}

std::vector<std::string> ListThemes(const std::string& appDir) {
    std::vector<std::string> names;
    for (const std::string& folder : ReadFolders(appDir)) {
        std::error_code ec;
        fs::directory_iterator it(fs::path(folder) / "theme", ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            if (!it->is_directory(kind)) continue;  // links to folders count as folders
            std::string name = it->path().filename().string();
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            if (HasColourFile(appDir, name)) names.push_back(std::move(name));
        }
    }
    return names;
}

std::string ThemeErrorText(ThemeError error, std::string_view name, int line) {
    std::string canceled = "Canceled loading the theme \"";
    canceled += name;
    canceled += "\".  ";
    switch (error) {
    case ThemeError::MissingColourFile: return "Missing the theme file.\n\r" + canceled;
    case ThemeError::BadValue:
        return "The color.ini file contains unconvertable color value in line " + std::to_string(line) +
               ".  \n\r\n\r" + canceled;
    case ThemeError::InvalidBitmap: return "The theme contains an invalid bitmap file.  \n\r\n\r" + canceled;
    case ThemeError::MissingBitmap: return "Bitmap file(s) is missing.  \n\r\n\r" + canceled;
    }
    return canceled;
}

}  // namespace tolvar
