// The import's worker: its progress and end arrive through the post function only, a start
// while one runs runs again after it, and the destructor leaves no work behind. Runs under
// ThreadSanitizer too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "demogen.h"
#include "library/importjob.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {

// What the GUI thread's event loop would do with posted work.
struct Queue {
    std::mutex lock;
    std::deque<std::function<void()>> work;
    void Post(std::function<void()> w) {
        std::lock_guard g(lock);
        work.push_back(std::move(w));
    }
    bool RunOne() {
        std::function<void()> w;
        {
            std::lock_guard g(lock);
            if (work.empty()) return false;
            w = std::move(work.front());
            work.pop_front();
        }
        w();
        return true;
    }
    template <typename F>
    bool RunUntil(F done, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end)
            if (!RunOne()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }
};

class ImportJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tolvar-importjob-XXXXXX";
        dir_ = mkdtemp(tmpl);
        for (int i = 0; i < 12; ++i)
            demogen::writeFile((dir_ / "roms" / ("game" + std::to_string(i) + ".nsf")).string(), demogen::makeDemoNsf());
    }
    void TearDown() override { fs::remove_all(dir_); }
    library::ImportOptions Options() const {
        library::ImportOptions o;
        o.romPaths = {(dir_ / "roms").string()};
        o.libraryDir = (dir_ / "library").string() + "/";
        return o;
    }
    fs::path dir_;
};

TEST_F(ImportJobTest, ReportsOnThePostingThreadAndRunsTheLastRequestAgain) {
    Queue queue;
    const auto gui = std::this_thread::get_id();
    int started = 0, finished = 0, progressed = 0;
    bool wrongThread = false;
    library::ImportResult last;
    {
        ImportJob job([&](std::function<void()> w) { queue.Post(std::move(w)); });
        job.OnStarted = [&] { ++started; };
        job.OnProgress = [&](const library::ImportProgress& p) {
            ++progressed;
            wrongThread |= std::this_thread::get_id() != gui || p.done > p.total;
        };
        job.OnFinished = [&](const library::ImportResult& r) {
            ++finished;
            wrongThread |= std::this_thread::get_id() != gui;
            last = r;
        };
        job.Start(Options());
        EXPECT_TRUE(job.Running());
        job.Start(Options());  // while running: once more after it, not twice
        ASSERT_TRUE(queue.RunUntil([&] { return finished == 1 && !job.Running(); }, 20000));
        EXPECT_EQ(started, 2);
        EXPECT_GT(progressed, 0);
        EXPECT_FALSE(wrongThread);
        EXPECT_EQ(last.sets.size(), 12u);
        EXPECT_TRUE(fs::exists(dir_ / "library" / "gamedb.txt"));
        // The library was new, whichever of the two runs wrote it: the end says it changed,
        // or the catalogue would never be read again.
        EXPECT_TRUE(last.changed);

        // Stopped: it still ends through the post function.
        fs::remove_all(dir_ / "library");
        job.Start(Options());
        job.Cancel();
        ASSERT_TRUE(queue.RunUntil([&] { return finished == 2; }, 20000));
        job.Start(Options());  // gone with the job, whatever it was doing
    }
    while (queue.RunOne()) {
    }
    EXPECT_EQ(finished, 2);
}

}  // namespace
