// Thread contract: see commandline.h.
#include "app/commandline.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace tolvar {

namespace {

// Qt's own options, which QApplication takes from the command line; those with a value
// take the next argument too.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "style", "stylesheet", "session", "display", "geometry", "title", "name",
    "fontengine", "qmljsdebugger"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "qwindowcontainer"};

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: tolvar [FILE...]\n"
                 "  Starts Tolvar, or brings the running copy's windows to the front.\n"
                 "  FILE: a music file or ROM set to open.\n"
                 "  --help       this text\n"
                 "  --version    the version\n"
                 "  Qt's own options are taken as well: -platform NAME, -style NAME, -display X11DISPLAY, ...\n"
                 "  Settings: tolvar.ini in the program folder, or ~/.config/tolvar/tolvar.ini.\n");
}

}  // namespace

int AnswerCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") break;  // what follows are files, whatever their names
        if (a == "--help" || a == "-h" || a == "-help") {
            PrintUsage(stdout);
            return 0;
        }
        if (a == "--version" || a == "-v") {
            std::printf("tolvar %s\n", TOLVAR_VERSION);
            return 0;
        }
        if (a.size() < 2 || a[0] != '-') continue;  // a file ("-" alone is one too)
        std::string_view name = a.substr(a[1] == '-' ? 2 : 1);
        if (const std::size_t eq = name.find('='); eq != std::string_view::npos) name = name.substr(0, eq);
        bool known = false;
        for (std::string_view q : kQtOptionsWithValue)
            if (name == q) {
                known = true;
                if (a.find('=') == std::string_view::npos) ++i;  // its value
            }
        for (std::string_view q : kQtFlags) known |= name == q;
        if (!known) {
            std::fprintf(stderr, "tolvar: unknown option %s\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
    }
    return -1;
}

}  // namespace tolvar
