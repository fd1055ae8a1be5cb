#include "settings/settings.h"
#include "common/userfolders.h"

#include "gamefiles/numbers.h"
#include "gamefiles/regularfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvar::settings {

namespace {

bool has(std::string_view line, std::string_view key) {
    return line.find(key) != std::string_view::npos;
}

// Hand-edited files may carry anything; only plain decimal text counts, so that a
// typo never becomes a hexadecimal window position.
std::optional<int> decimal(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && value[i] == ' ') ++i;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
    if (i == value.size()) return std::nullopt;
    for (; i < value.size(); ++i)
        if (value[i] < '0' || value[i] > '9') return std::nullopt;
    auto n = tolvar::parseNumber(value);
    if (!n) return std::nullopt;
    return static_cast<int>(*n);
}

void setNumber(std::string_view value, int& target) {
    if (auto n = decimal(value)) target = *n;
}

// ROM folders are joined by ";", and older files end a folder in a backslash that is no
// part of its name. So a folder's own ";", a backslash at its end, and a "%" that would
// read as one of these escapes are written as "%3B", "%5C" and "%25"; any other "%" stays
// as it is, so files without these read as they always did.
constexpr std::string_view kEscapes[][2] = {{"%3B", ";"}, {"%5C", "\\"}, {"%25", "%"}};

std::string_view escapeAt(std::string_view text, std::size_t i) {
    for (const auto& e : kEscapes)
        if (text.substr(i).starts_with(e[0])) return e[1];
    return {};
}

std::string escapedRomPath(std::string_view dir) {
    std::string out;
    for (std::size_t i = 0; i < dir.size(); ++i) {
        if (dir[i] == ';') out += "%3B";
        else if (dir[i] == '\\' && i + 1 == dir.size()) out += "%5C";
        else if (dir[i] == '%' && !escapeAt(dir, i).empty()) out += "%25";
        else out += dir[i];
    }
    return out;
}

std::string unescapedRomPath(std::string_view dir) {
    std::string out;
    for (std::size_t i = 0; i < dir.size(); ++i) {
        if (const std::string_view plain = escapeAt(dir, i); !plain.empty()) {
            out += plain;
            i += 2;
        } else {
            out += dir[i];
        }
    }
    return out;
}

std::vector<std::string> splitRomPaths(std::string_view value) {
    std::string rest(value);
    if (rest.empty() || rest.back() != ';') rest += ';';
    std::vector<std::string> dirs;
    std::size_t start = 0;
    for (std::size_t sep; (sep = rest.find(';', start)) != std::string::npos; start = sep + 1) {
        std::string_view dir = std::string_view(rest).substr(start, sep - start);
        if (!dir.empty() && dir.back() == '\\') dir.remove_suffix(1);
        dirs.push_back(unescapedRomPath(dir));
    }
    return dirs;
}

// How a key's value is read and written.
enum class Kind {
    Number,    // decimal text
    Flag,      // "ON" / "OFF"
    Text,      // as it is
    RomPaths,  // joined by ";", escaped; the line is left out when there is none
    WavPath,   // as it is; read only when the folder exists
    Column,    // a number; the Load window knows seven columns, signed by direction
    Select,    // written from SelectedRomName, read into StartRomName
    Language,  // "EN" / "JP"; read into both the setting and the language in force
};

struct KeyDef {
    std::string_view section;   // the [section] the writer puts the key in
    std::string_view written;   // the key as written, "MAIN_X:="
    // An edited or older line, one that does not begin with a written key, is searched for
    // `searched`, as files have always been read: a key of rank 0 applies wherever it is
    // found; of the others found in the line, only the one of the lowest rank applies.
    std::string_view searched;
    int rank;
    Kind kind;
    int Settings::*number = nullptr;
    bool Settings::*flag = nullptr;
    std::string Settings::*text = nullptr;
    int low = std::numeric_limits<int>::min();  // a number outside low..high is ignored
    int high = std::numeric_limits<int>::max();
};

constexpr KeyDef number(std::string_view section, std::string_view key, int Settings::*field) {
    return {section, key, key, 0, Kind::Number, field};
}
constexpr KeyDef ranged(std::string_view section, std::string_view key, int Settings::*field, int low, int high) {
    return {section, key, key, 0, Kind::Number, field, nullptr, nullptr, low, high};
}
constexpr KeyDef flag(std::string_view section, std::string_view key, std::string_view searched, int rank,
                      bool Settings::*field) {
    return {section, key, searched, rank, Kind::Flag, nullptr, field};
}
constexpr KeyDef text(std::string_view section, std::string_view key, int rank, std::string Settings::*field) {
    return {section, key, key, rank, Kind::Text, nullptr, nullptr, field};
}
constexpr KeyDef special(std::string_view section, std::string_view key, std::string_view searched, int rank,
                         Kind kind) {
    return {section, key, searched, rank, kind};
}

// Every key, in the order the file lists them. A line that begins with a written key is
// that key's line and no other's, so a value may hold any key's name and still read back
// as written.
constexpr KeyDef kKeys[] = {
    special("Pathes", "ROM_PATH:=", "ROM_PATH:=", 0, Kind::RomPaths),
    special("Pathes", "WAV_PATH:=", "WAV_PATH:=", 0, Kind::WavPath),
    number("Main Window", "MAIN_X:=", &Settings::MainX),
    number("Main Window", "MAIN_Y:=", &Settings::MainY),
    flag("Track List", "LIST:=", "LIST:", 1, &Settings::ListVisible),
    number("Track List", "LIST_X:=", &Settings::ListX),
    number("Track List", "LIST_Y:=", &Settings::ListY),
    number("Track List", "LIST_W:=", &Settings::ListW),
    number("Track List", "LIST_H:=", &Settings::ListH),
    flag("Voices", "VOICES:=", "VOICES:", 16, &Settings::VoicesVisible),
    number("Voices", "VOICES_X:=", &Settings::VoicesX),
    number("Voices", "VOICES_Y:=", &Settings::VoicesY),
    text("Load Window", "QUERY1:=", 3, &Settings::MakerFilter),
    text("Load Window", "QUERY2:=", 4, &Settings::BoardFilter),
    text("Load Window", "QUERY3:=", 15, &Settings::YearFilter),
    special("Load Window", "SELECT:=", "SELECT:=", 5, Kind::Select),
    special("Load Window", "LISTVIEWSORT:=", "LISTVIEWSORT:=", 0, Kind::Column),
    flag("Load Window", "SHOW_MISSINGS:=", "SHOW_MISSINGS", 9, &Settings::ShowMissings),
    flag("Options", "NORMALIZE:=", "NORMALIZE", 6, &Settings::Normalize),
    flag("Options", "ALWAYS_ALBUM_MODE:=", "ALWAYS_ALBUM_MODE", 7, &Settings::AlwaysAlbumMode),
    flag("Options", "AUTO_MOVE_ON:=", "AUTO_MOVE_ON", 8, &Settings::AutoMoveOn),
    flag("Options", "PEAKS:=", "PEAKS", 2, &Settings::Peaks),
    flag("Options", "HEXADECIMAL:=", "HEXADECIMAL", 10, &Settings::HexNumbers),
    flag("Options", "USE_DEFAULT_TIME:=", "USE_DEFAULT_TIME", 0, &Settings::UseDefaultTime),
    flag("Options", "OVERRIDE_DEFAULT:=", "OVERRIDE_DEFAULT", 12, &Settings::OverrideDefault),
    number("Options", "DEFAULT_MINUTES:=", &Settings::DefaultMinutes),
    number("Options", "DEFAULT_SECONDS:=", &Settings::DefaultSeconds),
    ranged("Options", "LOOP_COUNT:=", &Settings::LoopCount, 0, kMaxLoopCount),
    ranged("Options", "FADE_LENGTH:=", &Settings::FadeMs, 0, kMaxFadeMs),
    text("Misc", "THEME:=", 14, &Settings::ThemeName),
    flag("Misc", "KEEP_SCROLL:=", "KEEP_SCROLL", 11, &Settings::KeepScroll),
    special("Misc", "LANGUAGE:=", "LANGUAGE", 13, Kind::Language),
};

// `flagText` is where an "OFF" switches an on/off key off: the value of a line in the
// written form, the whole line otherwise.
void applyKey(const KeyDef& key, std::string_view value, std::string_view flagText, Settings& s,
              const FolderExists& folderExists) {
    switch (key.kind) {
    case Kind::Number:
        if (auto n = decimal(value); n && *n >= key.low && *n <= key.high) s.*key.number = *n;
        break;
    case Kind::Flag: s.*key.flag = !has(flagText, "OFF"); break;
    case Kind::Text: s.*key.text = value; break;
    case Kind::RomPaths: s.RomPaths = splitRomPaths(value); break;
    case Kind::WavPath: {
        std::string path(value);
        if (folderExists && folderExists(path)) s.WavPath = std::move(path);
        break;
    }
    case Kind::Column:
        setNumber(value, s.SortColumn);
        if (s.SortColumn < -7 || s.SortColumn > 7) s.SortColumn = 1;
        break;
    case Kind::Select: s.StartRomName = value; break;
    case Kind::Language:
        if (value == "JP") s.LanguageSetting = s.EnglishMode = false;
        else if (value == "EN") s.LanguageSetting = s.EnglishMode = true;
        break;
    }
}

void applyLine(std::string_view line, Settings& s, const FolderExists& folderExists) {
    for (const KeyDef& key : kKeys)
        if (line.starts_with(key.written)) {
            const std::string_view value = line.substr(key.written.size());
            return applyKey(key, value, value, s, folderExists);
        }

    // Any other line (an edited or older file) is searched for key names anywhere in it.
    // Each key sets its own fields, so the order keys apply in changes nothing.
    auto mark = line.find(":=");
    std::string_view value = mark == std::string_view::npos ? std::string_view{} : line.substr(mark + 2);
    const KeyDef* ranked = nullptr;
    for (const KeyDef& key : kKeys) {
        if (!has(line, key.searched)) continue;
        if (key.rank == 0) applyKey(key, value, line, s, folderExists);
        else if (!ranked || key.rank < ranked->rank) ranked = &key;
    }
    if (ranked) applyKey(*ranked, value, line, s, folderExists);
}

std::string valueText(const KeyDef& key, const Settings& s) {
    switch (key.kind) {
    case Kind::Number: return std::to_string(s.*key.number);
    case Kind::Flag: return s.*key.flag ? "ON" : "OFF";
    case Kind::Text: return s.*key.text;
    case Kind::RomPaths: {
        std::string joined;
        for (std::size_t i = 0; i < s.RomPaths.size(); ++i) {
            if (i) joined += ';';
            joined += escapedRomPath(s.RomPaths[i]);
        }
        return joined;
    }
    case Kind::WavPath: return s.WavPath;
    case Kind::Column: return std::to_string(s.SortColumn);
    case Kind::Select: return s.SelectedRomName;
    case Kind::Language: return s.LanguageSetting ? "EN" : "JP";
    }
    return {};
}

Failure saveFailure(const std::string& path, int err) {
    return Failure{"Cannot save the settings to \"" + path + "\": " + std::strerror(err)};
}

}  // namespace

Settings DefaultSettings(int mainX, int mainY, int mainW, int mainH, bool japaneseLocale) {
    Settings s;
    // Relative beside a portable copy's settings; for an installed copy, the shipped sets
    // and the user's data folder.
    s.RomPaths = {DefaultRomFolder()};
    s.WavPath = DefaultWavFolder();
    s.MainX = mainX;
    s.MainY = mainY;
    s.ListX = mainX;
    s.ListY = mainY + mainH;
    s.ListW = mainW;
    s.ListH = mainH;
    // The Voices window starts beside the main window, on its right.
    s.VoicesX = mainX + mainW;
    s.VoicesY = mainY;
    s.MakerFilter = "--";
    s.BoardFilter = "--";
    s.YearFilter = "--";
    s.LanguageSetting = s.EnglishMode = !japaneseLocale;
    return s;
}

void LoadIniFromText(std::string_view text, Settings& s, const FolderExists& folderExists) {
    while (!text.empty()) {
        auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        applyLine(line, s, folderExists);
    }
}

Result LoadSettings(const std::string& path, Settings& s) {
    // What the program writes stays under a kilobyte plus the paths and filter texts; a
    // mebibyte is far beyond any real file and bounds what a wrong file can cost.
    constexpr std::size_t kMaxSettingsFile = 1024 * 1024;
    const OwnFile file = ReadOwnFile(path, kMaxSettingsFile);
    if (file.outcome == OwnFile::Outcome::Missing) return {};
    // A half-read file would mix stale and default values; keep the defaults instead.
    if (file.outcome == OwnFile::Outcome::Refused)
        return Failure{"Cannot read the settings file \"" + path + "\": " + file.why};
    LoadIniFromText(file.bytes, s, [](const std::string& p) {
        std::error_code ec;
        return std::filesystem::is_directory(p, ec);
    });
    return {};
}

std::string SaveIniText(const Settings& s) {
    std::string out = "# Tolvar for M1 settings\r\n# Editing by hand is not recommended ;)\r\n";
    std::string_view section;
    for (const KeyDef& key : kKeys) {
        if (key.section != section) {
            section = key.section;
            out.append("\r\n[").append(section).append("]\r\n");
        }
        if (key.kind == Kind::RomPaths && s.RomPaths.empty()) continue;
        out.append(key.written).append(valueText(key, s)).append("\r\n");
    }
    return out;
}

Result SaveSettings(const std::string& path, const Settings& s) {
    const std::string text = SaveIniText(s);
    const std::string temp = path + ".tmp";
    // A leftover of an interrupted save is ours to replace, whatever it became (a folder
    // there is left alone and fails the save). O_EXCL makes what is written a new regular
    // file: never a FIFO that would block the program's end, never a link's target.
    struct stat st {};
    if (::lstat(temp.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return saveFailure(path, errno);
    int err = 0;
    for (std::size_t done = 0; done < text.size() && !err;) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno != EINTR) err = errno;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // The data must be on disk before the rename replaces the old file.
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return saveFailure(path, err);
    }
    return {};
}

}  // namespace tolvar::settings
