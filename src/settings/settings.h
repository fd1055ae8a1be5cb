// The settings file "tolvar.ini": the persistent options and window places.
// Read once at start-up, written once at exit.
// Thread contract: main thread only; no shared state, no locks.
#pragma once

#include "common/failure.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::settings {

struct Settings {
    std::vector<std::string> RomPaths;
    std::string WavPath;
    int MainX = 0;
    int MainY = 0;
    bool ListVisible = true;
    int ListX = 0;
    int ListY = 0;
    int ListW = 0;
    int ListH = 0;
    bool VoicesVisible = false;   // the Voices window
    int VoicesX = 0;
    int VoicesY = 0;
    std::string MakerFilter;
    std::string BoardFilter;
    std::string YearFilter;
    std::string StartRomName;     // read from SELECT
    std::string SelectedRomName;  // written as SELECT
    int SortColumn = 1;
    bool ShowMissings = true;
    bool Normalize = true;
    bool AlwaysAlbumMode = true;
    bool AutoMoveOn = true;
    bool Peaks = true;
    bool HexNumbers = false;
    bool UseDefaultTime = false;
    bool OverrideDefault = true;
    int DefaultMinutes = 2;
    int DefaultSeconds = 0;
    // Each song start: how often a looping song plays its loop (1-9; 0 for ever, which
    // applies only while auto-move is off) and how long it fades out, in milliseconds.
    int LoopCount = 2;
    int FadeMs = 2000;
    std::string ThemeName;
    bool KeepScroll = true;
    bool LanguageSetting = true;  // true: English; saved, takes effect at the next start
    bool EnglishMode = true;      // the language in force for this run

    bool operator==(const Settings&) const = default;
};

// The ranges the loop count and the fade length are read and set in.
inline constexpr int kMaxLoopCount = 9;
inline constexpr int kMaxFadeMs = 10000;

// The values in force when the file or a key is absent: a fresh start's, and what the
// Options dialog's Default button restores. The main window's designed place and the
// system locale come from the caller.
Settings DefaultSettings(int mainX, int mainY, int mainW, int mainH, bool japaneseLocale);

using FolderExists = std::function<bool(const std::string&)>;

// Applies the lines of a settings file to `s`. A line that begins with a key as the file
// writes it ("THEME:=") sets that key alone; any other line is searched for key names.
// A number key whose value is not a whole decimal number (leading spaces allowed, nothing
// after the digits, fits 32 bits), or lies outside the key's range, is ignored and its
// current value stays.
void LoadIniFromText(std::string_view text, Settings& s, const FolderExists& folderExists);

// Reads the file at `path` into `s`. A missing file is no error. A file that exists but
// cannot be read, is no regular file or is larger than 1 MiB leaves `s` untouched and
// fails with the path and the reason, for the caller to show once.
Result LoadSettings(const std::string& path, Settings& s);

// The exact bytes of the settings file.
std::string SaveIniText(const Settings& s);

// Writes a temporary file beside `path` and renames it over the old one, so a failed
// save leaves the previous file intact. Fails with the path and the reason.
Result SaveSettings(const std::string& path, const Settings& s);

}  // namespace tolvar::settings
