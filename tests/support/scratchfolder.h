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

// A new folder under /tmp holding the demo library's ROM sets (linked) and tm1.lst;
// the test adds lists, themes and a settings file as it needs them.
inline std::filesystem::path ScratchProgramFolder(const std::filesystem::path& demo, const std::string& tag) {
    std::string pattern = "/tmp/tolvar-" + tag + "-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern.data());
    std::filesystem::create_directory_symlink(demo / "roms", dir / "roms");
    std::filesystem::copy_file(demo / "tm1.lst", dir / "tm1.lst");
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
