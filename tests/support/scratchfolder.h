// Helpers for the tests that run the program's windows: a scratch program folder on the
// demo library, and waiting while the event loop runs.
// Thread contract: the test's thread (the GUI thread).
#pragma once

#include <stdlib.h>

#include <QElapsedTimer>
#include <QTest>
#include <filesystem>
#include <string>

namespace tolvar::test_support {

// A new folder under /tmp holding the demo library's hand-described ROM sets (linked) and
// tm1.lst; the test adds lists, themes and a settings file as it needs them. With
// `importSets` the music folders the import finds (roms/My Music) are linked too. The
// generated library of the run ($TOLVAR_LIBRARY) is the scratch folder's library/.
inline std::filesystem::path ScratchProgramFolder(const std::filesystem::path& demo, const std::string& tag,
                                                  bool importSets = false) {
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/tolvar-" + tag + "-XXXXXX";
    const fs::path dir = mkdtemp(pattern.data());
    if (importSets) {
        fs::create_directory_symlink(demo / "roms", dir / "roms");
    } else {
        fs::create_directory(dir / "roms");
        for (const auto& e : fs::directory_iterator(demo / "roms"))
            if (e.is_regular_file()) fs::create_symlink(e.path(), dir / "roms" / e.path().filename());
    }
    fs::copy_file(demo / "tm1.lst", dir / "tm1.lst");
    // The music import writes into the scratch folder, never into the shared program folder.
    setenv("TOLVAR_LIBRARY", (dir / "library").c_str(), 1);
    return dir;
}

// Runs the event loop until done() holds or ms pass; returns done().
template <typename F>
bool WaitFor(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(10);
    return done();
}

}  // namespace tolvar::test_support
