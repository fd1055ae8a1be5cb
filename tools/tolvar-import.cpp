// tolvar-import: the program's music import from the command line.
//   tolvar-import [--jp] [--dry-run] DIR...
// Walks the folders as ROM folders (in this order), prints one JSON object per set found
// and one per file it could not use, and (without --dry-run) writes the generated library
// into the program's library folder as Tolvar does. --jp prints as "title" what the
// Japanese interface shows (the Japanese title where there is one), and reads file names
// that are not UTF-8 as CP932 rather than CP1252.
// Another import writing the same library is waited for (a line on stderr says so).
// Exit status: 0 when the import ran, 1 when it could not write the library (the reason on
// stderr; the library stays as it was), 2 for bad arguments.
#include "library/import.h"
#include "library/libraryfiles.h"
#include "logtext.h"
#include "programdir.h"
#include "common/text.h"
#include "common/userfolders.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool japanese = false;

// Tags are UTF-8 already; file names may not be, and are shown as the interface would.
std::string str(const std::string& bytes) { return tolvar::jsonString(tolvar::displayUtf8(bytes, japanese)); }

int usage(const char* why, FILE* to = stderr) {
    if (why) std::fprintf(stderr, "tolvar-import: %s\n", why);
    std::fprintf(to,
                 "usage: tolvar-import [--jp] [--dry-run] DIR...\n"
                 "  imports the music folders DIR... into the program's library and prints each set as JSON\n"
                 "  --dry-run: print only, write nothing; --jp: the Japanese interface's titles\n");
    return to == stderr ? 2 : 0;
}

std::string lengthJson(int ms) {
    if (ms < 0) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", ms / 1000.0);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    tolvar::library::ImportOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            return usage(nullptr, stdout);
        } else if (a == "--jp") {
            japanese = true;
        } else if (a == "--dry-run") {
            options.write = false;
        } else if (a == "--") {
            for (++i; i < argc; ++i) options.romPaths.emplace_back(argv[i]);
        } else if (a.rfind("-", 0) == 0 && a.size() > 1) {
            return usage(("unknown option " + a).c_str());
        } else {
            options.romPaths.push_back(a);
        }
    }
    if (options.romPaths.empty()) return usage("no folder given");
    std::error_code ec;
    for (std::string& dir : options.romPaths) {
        if (!std::filesystem::is_directory(dir, ec)) return usage((dir + " is no folder").c_str());
        // The program reads the sets' places later from another current folder.
        dir = std::filesystem::absolute(dir, ec).lexically_normal().string();
        dir = tolvar::library::ResolvedRomFolder(dir, {});  // as the program signs its folders
    }

    const std::string appDir = tolvar::StartFolders(tolvar::engine::programFolder()).program;
    const char* db = std::getenv("TOLVAR_GAMEDB");
    options.handDatabase = db && *db ? db : appDir + "gamedb.txt";
    options.libraryDir = tolvar::library::LibraryFolder(appDir);

    auto progress = [&](const tolvar::library::ImportProgress& p) {
        if (p.waiting)
            std::fprintf(stderr, "tolvar-import: another import is writing %s; waiting for it to end\n",
                         tolvar::engine::printable(options.libraryDir).c_str());
    };
    const tolvar::library::ImportResult r = tolvar::library::RunImport(options, progress);
    for (const auto& s : r.sets) {
        const std::string& title = japanese && !s.titleJp.empty() ? s.titleJp : s.title;
        std::string line = "{\"set\":" + str(s.romName) + ",\"source\":" + str(s.SourcePath()) +
                           ",\"title\":" + str(title) + ",\"titleJp\":" + str(s.titleJp) + ",\"maker\":" + str(s.maker) +
                           ",\"year\":" + str(s.year) + ",\"system\":" + str(s.system) +
                           ",\"hardware\":" + str(s.hardware) + ",\"songs\":[";
        for (std::size_t i = 0; i < s.songs.size(); ++i) {
            const auto& song = s.songs[i];
            const std::string& t = japanese && !song.titleJp.empty() ? song.titleJp : song.title;
            if (i) line += ',';
            line += "{\"song\":" + std::to_string(song.song);
            line += ",\"title\":" + str(t);
            line += ",\"titleJp\":" + str(song.titleJp);
            line += ",\"length\":" + lengthJson(song.lengthMs) + "}";
        }
        line += "]}";
        std::puts(line.c_str());
    }
    for (const auto& p : r.problems) std::printf("{\"path\":%s,\"reason\":%s}\n", str(p.path).c_str(), str(p.reason).c_str());
    if (!r.writeError.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "tolvar-import: the library was not written: %s\n",
                     tolvar::engine::printable(r.writeError).c_str());
        return 1;
    }
    return 0;
}
