// tolvar-check: reads a track list, a settings file or a game information list the way
// Tolvar does and prints what it took from it, as JSON, one object per line.
//   tolvar-check [--jp] list FILE    track list: result, settings, every entry, the error
//   tolvar-check [--jp] ini FILE     settings: every value the reader takes
//   tolvar-check [--jp] jlst FILE    game information list: every row
// --jp reads texts as the Japanese interface does (titles of tm1.lst, CP932 for non-UTF-8).
// Each file is read by the program's own reader, so what the program refuses (no regular
// file, such as a FIFO or a device, or one larger than the program's cap) is refused here.
// Exit status: 0 read cleanly, 1 the reader reported an error, 2 bad arguments.
#include "catalogue/catalogue.h"
#include "settings/settings.h"
#include "common/text.h"
#include "tracklist/tracklist.h"

#include "gamefiles/regularfile.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool japanese = false;

std::string str(std::string_view bytes) { return tolvar::jsonString(tolvar::displayUtf8(bytes, japanese)); }
const char* boolean(bool b) { return b ? "true" : "false"; }

int usage(const char* why, FILE* to = stderr) {
    if (why) std::fprintf(stderr, "tolvar-check: %s\n", why);
    std::fprintf(to,
                 "usage: tolvar-check [--jp] list|ini|jlst FILE\n"
                 "  list: a track list, ini: a settings file, jlst: tm1.lst; prints what the program reads as JSON\n"
                 "  --jp: read as the Japanese interface does (file names and texts as CP932)\n");
    return to == stderr ? 2 : 0;
}

int checkList(const std::string& path) {
    // The program treats a missing list as "no list"; someone checking a file wants to know.
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "tolvar-check: %s does not exist\n", path.c_str());
        return 1;
    }
    // Column widths in the track list window's terms; here one unit per byte.
    auto load = tolvar::Load_List(path, [](const std::string& s) { return static_cast<int>(s.size()); });
    std::printf("{\"result\":%s,\"ListDefaultSong\":%d,\"SongMax\":%d,\"entries\":%zu,\"rows\":%d}\n",
                boolean(load.Usable), load.ListDefaultSong, load.SongMax, load.Tracks.size(), load.RowCount);
    for (auto& t : load.Tracks)
        std::printf("{\"SongNo\":%d,\"SongNoText\":%s,\"Title\":%s,\"LenMin\":%d,\"LenSec\":%d,\"LenCs\":%d}\n", t.SongNo,
                    str(t.SongNoText).c_str(), str(t.Title).c_str(), t.LenMin, t.LenSec, t.LenCs);
    if (!load.Error.ok()) {
        std::printf("{\"error\":{\"caption\":%s,\"message\":%s,\"line\":%d}}\n", str(tolvar::kListErrorCaption).c_str(),
                    str(load.Error.message()).c_str(), load.ErrorLine);
        return 1;
    }
    return 0;
}

int checkIni(const std::string& path) {
    namespace fs = std::filesystem;
    if (!fs::exists(path)) {
        std::fprintf(stderr, "tolvar-check: %s does not exist\n", path.c_str());
        return 1;
    }
    tolvar::settings::Settings s = tolvar::settings::DefaultSettings(0, 0, 393, 201, japanese);
    // The program takes relative folders from its own folder, which is its working folder;
    // the file's folder plays that part here.
    std::error_code ec;
    const fs::path file = fs::absolute(path, ec);
    if (ec || chdir(file.parent_path().c_str()) != 0) {
        std::printf("{\"error\":%s}\n", str("cannot reach the folder of " + path).c_str());
        return 1;
    }
    if (const tolvar::Result read = tolvar::settings::LoadSettings(file.string(), s); !read.ok()) {
        std::printf("{\"error\":%s}\n", str(read.message()).c_str());
        return 1;
    }
    std::string roms = "[";
    for (std::size_t i = 0; i < s.RomPaths.size(); ++i) {
        if (i) roms += ',';
        roms += str(s.RomPaths[i]);
    }
    roms += "]";
    std::printf("{\"RomPaths\":%s,\"WavPath\":%s,\"MainX\":%d,\"MainY\":%d,\"ListVisible\":%s,\"ListX\":%d,"
                "\"ListY\":%d,\"ListW\":%d,\"ListH\":%d,\"Query1\":%s,\"Query2\":%s,\"StartRomName\":%s,"
                "\"SortColumn\":%d,\"ShowMissings\":%s,\"Normalize\":%s,\"AlwaysAlbumMode\":%s,\"AutoMoveOn\":%s,"
                "\"Peaks\":%s,\"HexNumbers\":%s,\"UseDefaultTime\":%s,\"OverrideDefault\":%s,\"DefaultMinutes\":%d,"
                "\"DefaultSeconds\":%d,\"ThemeName\":%s,\"KeepScroll\":%s,\"LanguageSetting\":%s,\"EnglishMode\":%s}\n",
                roms.c_str(), str(s.WavPath).c_str(), s.MainX, s.MainY, boolean(s.ListVisible), s.ListX, s.ListY,
                s.ListW, s.ListH, str(s.MakerFilter).c_str(), str(s.BoardFilter).c_str(), str(s.StartRomName).c_str(),
                s.SortColumn, boolean(s.ShowMissings), boolean(s.Normalize), boolean(s.AlwaysAlbumMode),
                boolean(s.AutoMoveOn), boolean(s.Peaks), boolean(s.HexNumbers), boolean(s.UseDefaultTime),
                boolean(s.OverrideDefault), s.DefaultMinutes, s.DefaultSeconds, str(s.ThemeName).c_str(),
                boolean(s.KeepScroll), s.LanguageSetting ? "\"EN\"" : "\"JP\"", boolean(s.EnglishMode));
    return 0;
}

int checkJlst(const std::string& path) {
    const tolvar::OwnFile file = tolvar::ReadOwnFile(path, tolvar::kMaxGameInfoListFile);
    if (file.outcome != tolvar::OwnFile::Outcome::Read) {
        std::fprintf(stderr, "tolvar-check: cannot read %s: %s\n", path.c_str(),
                     file.outcome == tolvar::OwnFile::Outcome::Missing ? "it does not exist" : file.why.c_str());
        return 1;
    }
    // Lines as the program splits them: at LF, a CR before it dropped.
    std::string_view text = file.bytes;
    for (int number = 1; !text.empty(); ++number) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto row = tolvar::SplitJlstLine(line, !japanese);
        std::printf("{\"line\":%d,\"key\":%s,\"title\":%s,\"year\":%s}\n", number, str(row.Key).c_str(),
                    str(row.Title).c_str(), str(row.Year).c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options && (a == "-h" || a == "--help")) return usage(nullptr, stdout);
        if (options && a == "--jp") {
            japanese = true;
        } else if (options && a == "--") {
            options = false;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2) return usage("give a kind and one file");
    if (args[0] == "list") return checkList(args[1]);
    if (args[0] == "ini") return checkIni(args[1]);
    if (args[0] == "jlst") return checkJlst(args[1]);
    return usage(("unknown kind " + args[0]).c_str());
}
