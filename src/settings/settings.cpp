#include "settings.h"

#include "numbers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace tolvar::settings {

namespace {

bool has(std::string_view line, std::string_view key) {
    return line.find(key) != std::string_view::npos;
}

bool onOff(std::string_view line) { return !has(line, "OFF"); }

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

void applyLine(std::string_view line, Settings& s, const FolderExists& folderExists) {
    auto mark = line.find(":=");
    std::string_view value = mark == std::string_view::npos ? std::string_view{} : line.substr(mark + 2);

    // Every test of this group is made.
    if (has(line, "ROM_PATH:=")) s.RomPaths = splitRomPaths(value);
    if (has(line, "WAV_PATH:=")) {
        std::string path(value);
        if (folderExists && folderExists(path)) s.WavPath = std::move(path);
    }
    if (has(line, "MAIN_X:=")) setNumber(value, s.MainX);
    if (has(line, "MAIN_Y:=")) setNumber(value, s.MainY);
    if (has(line, "LIST_X:=")) setNumber(value, s.ListX);
    if (has(line, "LIST_Y:=")) setNumber(value, s.ListY);
    if (has(line, "LIST_W:=")) setNumber(value, s.ListW);
    if (has(line, "LIST_H:=")) setNumber(value, s.ListH);
    if (has(line, "LISTVIEWSORT:=")) {
        setNumber(value, s.SortColumn);
        // The Load window knows seven columns, signed by direction.
        if (s.SortColumn < -7 || s.SortColumn > 7) s.SortColumn = 1;
    }

    // Only the first key of this group that occurs counts.
    if (has(line, "LIST:")) s.ListVisible = onOff(line);
    else if (has(line, "PEAKS")) s.Peaks = onOff(line);
    else if (has(line, "QUERY1:=")) s.Query1 = value;
    else if (has(line, "QUERY2:=")) s.Query2 = value;
    else if (has(line, "SELECT:=")) s.StartRomName = value;
    else if (has(line, "NORMALIZE")) s.Normalize = onOff(line);
    else if (has(line, "ALWAYS_ALBUM_MODE")) s.AlwaysAlbumMode = onOff(line);
    else if (has(line, "AUTO_MOVE_ON")) s.AutoMoveOn = onOff(line);
    else if (has(line, "SHOW_MISSINGS")) s.ShowMissings = onOff(line);
    else if (has(line, "HEXADECIMAL")) s.HexNumbers = onOff(line);
    else if (has(line, "KEEP_SCROLL")) s.KeepScroll = onOff(line);
    else if (has(line, "OVERRIDE_DEFAULT")) s.OverrideDefault = onOff(line);
    else if (has(line, "LANGUAGE")) {
        if (value == "JP") s.LanguageSetting = s.EnglishMode = false;
        else if (value == "EN") s.LanguageSetting = s.EnglishMode = true;
    } else if (has(line, "THEME:=")) s.ThemeName = value;

    // Every test of this group is made.
    if (has(line, "USE_DEFAULT_TIME")) s.UseDefaultTime = onOff(line);
    if (has(line, "DEFAULT_MINUTES:=")) setNumber(value, s.DefaultMinutes);
    if (has(line, "DEFAULT_SECONDS:=")) setNumber(value, s.DefaultSeconds);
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
    s.Query1 = "--";
    s.Query2 = "--";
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

LoadIniResult Load_ini(const std::string& path, Settings& s) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return errorText("Cannot read the settings file", path, errno);
    }
    std::string text;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    int err = std::ferror(f) ? errno : 0;
    std::fclose(f);
    // A half-read file would mix stale and default values; keep the defaults instead.
    if (err) return errorText("Cannot read the settings file", path, err);
    LoadIniFromText(text, s, [](const std::string& p) {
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
    line("QUERY1:=", s.Query1);
    line("QUERY2:=", s.Query2);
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

std::optional<std::string> Save_ini(const std::string& path, const Settings& s) {
    const std::string text = SaveIniText(s);
    const std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
