#include "settings/settings.h"

#include "gamefiles/numbers.h"
#include "gamefiles/regularfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

std::vector<std::string> splitRomPaths(std::string_view value) {
    std::string rest(value);
    if (rest.empty() || rest.back() != ';') rest += ';';
    std::vector<std::string> dirs;
    std::size_t start = 0;
    for (std::size_t sep; (sep = rest.find(';', start)) != std::string::npos; start = sep + 1) {
        std::string dir = rest.substr(start, sep - start);
        if (!dir.empty() && dir.back() == '\\') dir.pop_back();
        dirs.push_back(std::move(dir));
    }
    return dirs;
}

enum class Key {
    RomPath, WavPath, MainX, MainY, ListX, ListY, ListW, ListH, SortColumn, List, Peaks, MakerFilter, BoardFilter,
    Select, Normalize, AlwaysAlbumMode, AutoMoveOn, ShowMissings, Hexadecimal, KeepScroll, OverrideDefault,
    Language, Theme, UseDefaultTime, DefaultMinutes, DefaultSeconds,
};

// The keys as SaveIniText writes them. A line that begins with one of these is that key's
// line and no other's, so a value may hold any key's name and still read back as written.
constexpr std::pair<std::string_view, Key> kWrittenKeys[] = {
    {"ROM_PATH:=", Key::RomPath},
    {"WAV_PATH:=", Key::WavPath},
    {"MAIN_X:=", Key::MainX},
    {"MAIN_Y:=", Key::MainY},
    {"LIST:=", Key::List},
    {"LIST_X:=", Key::ListX},
    {"LIST_Y:=", Key::ListY},
    {"LIST_W:=", Key::ListW},
    {"LIST_H:=", Key::ListH},
    {"QUERY1:=", Key::MakerFilter},
    {"QUERY2:=", Key::BoardFilter},
    {"SELECT:=", Key::Select},
    {"LISTVIEWSORT:=", Key::SortColumn},
    {"SHOW_MISSINGS:=", Key::ShowMissings},
    {"NORMALIZE:=", Key::Normalize},
    {"ALWAYS_ALBUM_MODE:=", Key::AlwaysAlbumMode},
    {"AUTO_MOVE_ON:=", Key::AutoMoveOn},
    {"PEAKS:=", Key::Peaks},
    {"HEXADECIMAL:=", Key::Hexadecimal},
    {"USE_DEFAULT_TIME:=", Key::UseDefaultTime},
    {"OVERRIDE_DEFAULT:=", Key::OverrideDefault},
    {"DEFAULT_MINUTES:=", Key::DefaultMinutes},
    {"DEFAULT_SECONDS:=", Key::DefaultSeconds},
    {"THEME:=", Key::Theme},
    {"KEEP_SCROLL:=", Key::KeepScroll},
    {"LANGUAGE:=", Key::Language},
};

// `flagText` is where an "OFF" switches an on/off key off: the value of a line in the
// written form, the whole line otherwise.
void applyKey(Key key, std::string_view value, std::string_view flagText, Settings& s,
              const FolderExists& folderExists) {
    const bool on = !has(flagText, "OFF");
    switch (key) {
    case Key::RomPath: s.RomPaths = splitRomPaths(value); break;
    case Key::WavPath: {
        std::string path(value);
        if (folderExists && folderExists(path)) s.WavPath = std::move(path);
        break;
    }
    case Key::MainX: setNumber(value, s.MainX); break;
    case Key::MainY: setNumber(value, s.MainY); break;
    case Key::ListX: setNumber(value, s.ListX); break;
    case Key::ListY: setNumber(value, s.ListY); break;
    case Key::ListW: setNumber(value, s.ListW); break;
    case Key::ListH: setNumber(value, s.ListH); break;
    case Key::SortColumn:
        setNumber(value, s.SortColumn);
        // The Load window knows seven columns, signed by direction.
        if (s.SortColumn < -7 || s.SortColumn > 7) s.SortColumn = 1;
        break;
    case Key::List: s.ListVisible = on; break;
    case Key::Peaks: s.Peaks = on; break;
    case Key::MakerFilter: s.MakerFilter = value; break;
    case Key::BoardFilter: s.BoardFilter = value; break;
    case Key::Select: s.StartRomName = value; break;
    case Key::Normalize: s.Normalize = on; break;
    case Key::AlwaysAlbumMode: s.AlwaysAlbumMode = on; break;
    case Key::AutoMoveOn: s.AutoMoveOn = on; break;
    case Key::ShowMissings: s.ShowMissings = on; break;
    case Key::Hexadecimal: s.HexNumbers = on; break;
    case Key::KeepScroll: s.KeepScroll = on; break;
    case Key::OverrideDefault: s.OverrideDefault = on; break;
    case Key::Language:
        if (value == "JP") s.LanguageSetting = s.EnglishMode = false;
        else if (value == "EN") s.LanguageSetting = s.EnglishMode = true;
        break;
    case Key::Theme: s.ThemeName = value; break;
    case Key::UseDefaultTime: s.UseDefaultTime = on; break;
    case Key::DefaultMinutes: setNumber(value, s.DefaultMinutes); break;
    case Key::DefaultSeconds: setNumber(value, s.DefaultSeconds); break;
    }
}

void applyLine(std::string_view line, Settings& s, const FolderExists& folderExists) {
    for (const auto& [name, key] : kWrittenKeys)
        if (line.starts_with(name)) {
            const std::string_view value = line.substr(name.size());
            return applyKey(key, value, value, s, folderExists);
        }

    // Any other line (an edited or older file) is searched for key names anywhere in it,
    // as files have always been read.
    auto mark = line.find(":=");
    std::string_view value = mark == std::string_view::npos ? std::string_view{} : line.substr(mark + 2);
    auto apply = [&](Key key) { applyKey(key, value, line, s, folderExists); };

    // Every test of this group is made.
    if (has(line, "ROM_PATH:=")) apply(Key::RomPath);
    if (has(line, "WAV_PATH:=")) apply(Key::WavPath);
    if (has(line, "MAIN_X:=")) apply(Key::MainX);
    if (has(line, "MAIN_Y:=")) apply(Key::MainY);
    if (has(line, "LIST_X:=")) apply(Key::ListX);
    if (has(line, "LIST_Y:=")) apply(Key::ListY);
    if (has(line, "LIST_W:=")) apply(Key::ListW);
    if (has(line, "LIST_H:=")) apply(Key::ListH);
    if (has(line, "LISTVIEWSORT:=")) apply(Key::SortColumn);

    // Only the first key of this group that occurs counts.
    if (has(line, "LIST:")) apply(Key::List);
    else if (has(line, "PEAKS")) apply(Key::Peaks);
    else if (has(line, "QUERY1:=")) apply(Key::MakerFilter);
    else if (has(line, "QUERY2:=")) apply(Key::BoardFilter);
    else if (has(line, "SELECT:=")) apply(Key::Select);
    else if (has(line, "NORMALIZE")) apply(Key::Normalize);
    else if (has(line, "ALWAYS_ALBUM_MODE")) apply(Key::AlwaysAlbumMode);
    else if (has(line, "AUTO_MOVE_ON")) apply(Key::AutoMoveOn);
    else if (has(line, "SHOW_MISSINGS")) apply(Key::ShowMissings);
    else if (has(line, "HEXADECIMAL")) apply(Key::Hexadecimal);
    else if (has(line, "KEEP_SCROLL")) apply(Key::KeepScroll);
    else if (has(line, "OVERRIDE_DEFAULT")) apply(Key::OverrideDefault);
    else if (has(line, "LANGUAGE")) apply(Key::Language);
    else if (has(line, "THEME:=")) apply(Key::Theme);

    // Every test of this group is made.
    if (has(line, "USE_DEFAULT_TIME")) apply(Key::UseDefaultTime);
    if (has(line, "DEFAULT_MINUTES:=")) apply(Key::DefaultMinutes);
    if (has(line, "DEFAULT_SECONDS:=")) apply(Key::DefaultSeconds);
}

std::string errorText(const char* what, const std::string& path, int err) {
    return std::string(what) + " \"" + path + "\": " + std::strerror(err);
}

}  // namespace

Settings DefaultSettings(int mainX, int mainY, int mainW, int mainH, bool japaneseLocale) {
    Settings s;
    s.RomPaths = {"roms"};
    s.WavPath = "waves";
    s.MainX = mainX;
    s.MainY = mainY;
    s.ListX = mainX;
    s.ListY = mainY + mainH;
    s.ListW = mainW;
    s.ListH = mainH;
    s.MakerFilter = "--";
    s.BoardFilter = "--";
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

LoadIniResult LoadSettings(const std::string& path, Settings& s) {
    // What the program writes stays under a kilobyte plus the paths and filter texts; a
    // mebibyte is far beyond any real file and bounds what a wrong file can cost.
    constexpr std::size_t kMaxSettingsFile = 1024 * 1024;
    const OwnFile file = ReadOwnFile(path, kMaxSettingsFile);
    if (file.outcome == OwnFile::Outcome::Missing) return std::nullopt;
    // A half-read file would mix stale and default values; keep the defaults instead.
    if (file.outcome == OwnFile::Outcome::Refused)
        return "Cannot read the settings file \"" + path + "\": " + file.why;
    LoadIniFromText(file.bytes, s, [](const std::string& p) {
        std::error_code ec;
        return std::filesystem::is_directory(p, ec);
    });
    return std::nullopt;
}

std::string SaveIniText(const Settings& s) {
    std::string out;
    auto line = [&out](std::string_view a, std::string_view b = {}) {
        out.append(a).append(b).append("\r\n");
    };
    auto flag = [](bool on) { return on ? "ON" : "OFF"; };
    auto num = [](int v) { return std::to_string(v); };

    line("# Tolvar for M1 settings");
    line("# Editing by hand is not recommended ;)");
    line("");
    line("[Pathes]");
    if (!s.RomPaths.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < s.RomPaths.size(); ++i) {
            if (i) joined += ';';
            joined += s.RomPaths[i];
        }
        line("ROM_PATH:=", joined);
    }
    line("WAV_PATH:=", s.WavPath);
    line("");
    line("[Main Window]");
    line("MAIN_X:=", num(s.MainX));
    line("MAIN_Y:=", num(s.MainY));
    line("");
    line("[Track List]");
    line("LIST:=", flag(s.ListVisible));
    line("LIST_X:=", num(s.ListX));
    line("LIST_Y:=", num(s.ListY));
    line("LIST_W:=", num(s.ListW));
    line("LIST_H:=", num(s.ListH));
    line("");
    line("[Load Window]");
    line("QUERY1:=", s.MakerFilter);
    line("QUERY2:=", s.BoardFilter);
    line("SELECT:=", s.SelectedRomName);
    line("LISTVIEWSORT:=", num(s.SortColumn));
    line("SHOW_MISSINGS:=", flag(s.ShowMissings));
    line("");
    line("[Options]");
    line("NORMALIZE:=", flag(s.Normalize));
    line("ALWAYS_ALBUM_MODE:=", flag(s.AlwaysAlbumMode));
    line("AUTO_MOVE_ON:=", flag(s.AutoMoveOn));
    line("PEAKS:=", flag(s.Peaks));
    line("HEXADECIMAL:=", flag(s.HexNumbers));
    line("USE_DEFAULT_TIME:=", flag(s.UseDefaultTime));
    line("OVERRIDE_DEFAULT:=", flag(s.OverrideDefault));
    line("DEFAULT_MINUTES:=", num(s.DefaultMinutes));
    line("DEFAULT_SECONDS:=", num(s.DefaultSeconds));
    line("");
    line("[Misc]");
    line("THEME:=", s.ThemeName);
    line("KEEP_SCROLL:=", flag(s.KeepScroll));
    line("LANGUAGE:=", s.LanguageSetting ? "EN" : "JP");
    return out;
}

std::optional<std::string> SaveSettings(const std::string& path, const Settings& s) {
    const std::string text = SaveIniText(s);
    const std::string temp = path + ".tmp";
    // A leftover of an interrupted save is ours to replace, whatever it became (a folder
    // there is left alone and fails the save). O_EXCL makes what is written a new regular
    // file: never a FIFO that would block the program's end, never a link's target.
    struct stat st {};
    if (::lstat(temp.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errorText("Cannot save the settings to", path, errno);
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
        return errorText("Cannot save the settings to", path, err);
    }
    return std::nullopt;
}

}  // namespace tolvar::settings
