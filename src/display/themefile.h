// Themes without Qt: the colour file ("colors.ini") and its key table, the theme folders
// under the program folder, the theme-name check and the texts of the theme errors.
// Thread contract: pure functions and plain file reads; any thread (the main window calls
// them on the GUI thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar {

enum class ThemeValueKind { Colour, Width };

// The keys of the colour file, in the order a line is tested: only the first key found in
// a line counts.
enum class ThemeKey : std::size_t {
    MW_BGCOLOR, MW_TIMECOLOR, LV_BORDERCOLOR, LV_BGCOLOR, TB_BORDERCOLOR, TB_BORDERWIDTH,
    TB_BGCOLOR, TB_DESCCOLOR, TB_SONGCOLOR, IB_BORDERCOLOR, IB_BORDERWIDTH, IB_BGCOLOR,
    IB_LABELCOLOR, IB_DESCCOLOR, LW_FONTCOLOR, LW_BGCOLOR, LW_PLAYINGCOLOR, LW_SELCOLOR,
    // The position strip under the song line: its thickness in pixels (0 leaves it out,
    // at most kPositionStripMaxWidth), its trough and its played part. A theme without
    // these keys shows it as the built-in look does.
    PS_WIDTH, PS_BGCOLOR, PS_FGCOLOR,
};
inline constexpr std::size_t kThemeKeyCount = 21;
inline constexpr std::int32_t kPositionStripWidth = 3;     // the built-in look's
inline constexpr std::int32_t kPositionStripMaxWidth = 5;  // what fits between the boxes

struct ThemeKeyInfo {
    std::string_view Name;
    ThemeValueKind Kind;
    std::int32_t Default;  // colours as 0x00BBGGRR; the built-in look (display/builtinlook.h)
};

// Indexed by ThemeKey.
extern const std::array<ThemeKeyInfo, kThemeKeyCount> kThemeKeys;

// One value per key: colours as 0x00BBGGRR (a high byte is kept but never shown), widths
// in pixels. A fresh object holds the defaults.
class ThemeValues {
public:
    ThemeValues();
    std::int32_t operator[](ThemeKey key) const { return values_[static_cast<std::size_t>(key)]; }
    std::int32_t& operator[](ThemeKey key) { return values_[static_cast<std::size_t>(key)]; }
    bool operator==(const ThemeValues&) const = default;

private:
    std::array<std::int32_t, kThemeKeyCount> values_;
};

struct ColourFileResult {
    ThemeValues Values;  // defaults, with every line before BadLine applied
    int BadLine = 0;     // 1-based line of the first value that does not convert; 0: none
};

// Reads colour file text. Lines end at LF (a CR before it is dropped with the trimming).
// A line that holds a key anywhere sets it from the text after its first ":=", trimmed of
// spaces and control characters (no ":=" leaves the value empty, which does not convert).
// Colours are hexadecimal digits without a prefix, widths decimal numbers, both read by
// the number rule. Reading stops at the first value that does not convert.
ColourFileResult ReadColourText(std::string_view text);
// The same from a file; nullopt when it cannot be read.
std::optional<ColourFileResult> ReadColourFile(const std::filesystem::path& file);

// The theme folder holding theme `name`: "theme/" + name in the first of ReadFolders(appDir)
// where it holds a colour file (the user's own first), else under appDir.
std::filesystem::path ThemeFolder(const std::string& appDir, std::string_view name);
// A theme name names a plain folder directly under the theme folder: not empty after
// trimming, not "." or "..", and without a path separator ("/" or "\"), so neither an
// absolute path nor a climb out of the theme folder. Other names count as themes without
// a colour file.
bool IsSafeThemeName(std::string_view name);
// The folder of a safe name holds a readable "colors.ini" file.
bool HasColourFile(const std::string& appDir, std::string_view name);
// The theme folders that hold a colour file, each name once: the user's first, then in the
// order the file system lists them.
std::vector<std::string> ListThemes(const std::string& appDir);

// A whole file as bytes; nullopt when it is no regular file, is larger than 16 MiB or
// cannot be read (a FIFO is refused without waiting for a writer).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

// The theme errors. Texts are bytes (the name as it is); "\n\r" is a line break.
inline constexpr std::string_view kThemeErrorCaption = "Theme Load Error";
enum class ThemeError {
    MissingColourFile,  // shown with the warning icon
    BadValue,           // the others with the error icon
    InvalidBitmap,
    MissingBitmap,
};
std::string ThemeErrorText(ThemeError error, std::string_view name, int line = 0);

}  // namespace tolvar
