// Loads on the engine's load thread (option 8): the call returns once the game's set has
// been asked for, the set is unpacked without the engine's lock, and the rest of the
// load's events come from the load thread in the order a load in the call gives them.
// Runs under ThreadSanitizer in CI.
#include "engine_fixture.h"
#include "set_writer.h"

#include <archive.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace enginetest;

namespace {

using Clock = std::chrono::steady_clock;

// Guards the hang only: a load here takes well under a second on an idle machine.
constexpr auto kHangGuard = std::chrono::seconds(120);

class LoadThreadTest : public EngineTest {
protected:
    // The engine with offline output, its events recorded under this test's lock (the
    // load thread records some of them).
    void start() {
        EngineTest::start();
        m1snd_init(this, lockedCallback);
    }
    static int32_t lockedCallback(void* user, int32_t event, unsigned char* buffer, int32_t count) {
        auto& t = *static_cast<LoadThreadTest*>(user);
        std::lock_guard guard(t.lock_);
        t.threads_.push_back(std::this_thread::get_id());
        int32_t result = recordingCallback(nullptr, event, buffer, count);
        if (event == 7 || event == 13) ++t.ends_;
        t.changed_.notify_all();
        return result;
    }
    void forget() {
        std::lock_guard guard(lock_);
        rec.events.clear();
        rec.samples.clear();
        threads_.clear();
        ends_ = 0;
    }
    // The recorder's events are written by the load thread: read them under the lock.
    std::vector<int> codes() {
        std::lock_guard guard(lock_);
        return rec.codesWithout10();
    }
    // Waits for the load's last event (7 or 13); false when none came.
    bool waitForEnd(int ends = 1) {
        std::unique_lock wait(lock_);
        return changed_.wait_for(wait, kHangGuard, [&] { return ends_ >= ends; });
    }
    // The thread of each event but 10.
    std::vector<std::thread::id> threads() {
        std::lock_guard guard(lock_);
        std::vector<std::thread::id> t;
        for (std::size_t i = 0; i < rec.events.size(); ++i)
            if (rec.events[i].event != 10) t.push_back(threads_[i]);
        return t;
    }
    // A set that unpacks slowly: a run of zeros the game does not use, then its music.
    void slowSet(const std::string& name, std::size_t zeroMiB) {
        writeArchive((dir_ / "roms" / (name + ".zip")).string(), ARCHIVE_FORMAT_TAR_PAX_RESTRICTED,
                     ARCHIVE_FILTER_ZSTD,
                     {{"zeros.bin", Bytes(zeroMiB << 20, 0)}, {"a.nsf", demogen::makeDemoNsf()}});
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::thread::id> threads_;
    int ends_ = 0;
};

const char* kDatabase =
    "[board 1]\nname=b\nhardware=NES APU\n[board 2]\nname=c\nhardware=SN76489\n"
    "[game slow]\ntitle=s\nboard=1\nfile=a.nsf\nsong=1,a.nsf,1\n"
    "[game tone]\ntitle=t\nboard=2\nfile=a.vgm\nsong=1,a.vgm\n"
    "[game lost]\ntitle=l\nboard=2\nfile=a.vgm\nfile=gone.vgm\nsong=1,a.vgm\n"
    "[game child]\ntitle=c\nboard=2\nparent=tone\nfile=b.vgm\nfile=a.vgm\nsong=1,b.vgm\nsong=2,a.vgm\n";

void writeSets(const fs::path& roms) {
    demogen::writeFile((roms / "tone.zip").string(), demogen::makeZip({{"a.vgm", demogen::makeToneVgm(440, 5)}}));
    demogen::writeFile((roms / "lost.zip").string(), demogen::makeZip({{"a.vgm", demogen::makeToneVgm(440, 5)}}));
    demogen::writeFile((roms / "child.zip").string(), demogen::makeZip({{"b.vgm", demogen::makeToneVgm(880, 5)}}));
}

// The call sends event 11 alone and returns while the slow set still unpacks; the load's
// other events follow from the load thread, in the order of a load inside the call, and
// the game then plays.
TEST_F(LoadThreadTest, TheCallReturnsBeforeTheSetIsUnpackedAndTheEventsFollowInOrder) {
    database(kDatabase);
    writeSets(dir_ / "roms");
    slowSet("slow", 128);
    struct Case {
        const char* game;
        std::vector<int> events;  // all of the load's
        std::size_t inTheCall;    // how many of them come inside the call
    };
    for (const Case& c : {Case{"slow", {11, 3, 6, 7}, 1}, Case{"lost", {11, 4, 13}, 1},
                          Case{"child", {11, 11, 3, 6, 7}, 1}}) {
        SCOPED_TRACE(c.game);
        forget();
        start();
        ASSERT_EQ(m1snd_setoption(M1SND_OPT_LOAD_THREAD, 1), 0);
        const int game = gameNumber(c.game);
        EXPECT_EQ(m1snd_run(M1SND_RUN_LOAD, game), 0);
        // (A small set may already have said more from the load thread by now.)
        if (c.game == std::string("slow"))
            EXPECT_EQ(codes(), std::vector<int>(c.events.begin(), c.events.begin() + c.inTheCall));
        ASSERT_TRUE(waitForEnd());
        EXPECT_EQ(codes(), c.events);
        const auto by = threads();
        for (std::size_t i = 0; i < by.size(); ++i) EXPECT_EQ(by[i] == std::this_thread::get_id(), i < c.inTheCall) << i;
        if (c.events.back() == 7) {
            EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_GAME, 0), game);
            render(0.5);
            EXPECT_GT(rmsOf(rec.samples), 100.0);
        } else {
            EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_GAME, 0), -1);
        }
        m1snd_shutdown();
    }
}

// While the set unpacks, the engine answers other threads: the lock is not held through
// the unpacking, only around the load's events.
TEST_F(LoadThreadTest, OtherCallsAnswerWhileTheSetUnpacks) {
    database(kDatabase);
    writeSets(dir_ / "roms");
    slowSet("slow", 192);
    start();
    ASSERT_EQ(m1snd_setoption(M1SND_OPT_LOAD_THREAD, 1), 0);
    std::atomic<int> answeredBeforeTheEnd{0};
    std::atomic<bool> ended{false};
    rec.hook = [&](int event, unsigned char*, int) {
        if (event == 3) ended = true;
    };
    ASSERT_EQ(m1snd_run(M1SND_RUN_LOAD, gameNumber("slow")), 0);
    std::thread asker([&] {
        while (!ended) {
            int game = m1snd_get_info_int(M1SND_INT_CUR_GAME, 0);
            if (!ended && game == -1) ++answeredBeforeTheEnd;
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(waitForEnd());
    asker.join();
    EXPECT_GT(answeredBeforeTheEnd.load(), 0);
    EXPECT_EQ(codes(), (std::vector<int>{11, 3, 6, 7}));
}

// A later load, or a shutdown, drops a load that is still unpacking: it says nothing more.
TEST_F(LoadThreadTest, ALaterLoadOrAShutdownDropsALoadStillUnpacking) {
    database(kDatabase);
    writeSets(dir_ / "roms");
    slowSet("slow", 128);
    start();
    ASSERT_EQ(m1snd_setoption(M1SND_OPT_LOAD_THREAD, 1), 0);
    ASSERT_EQ(m1snd_run(M1SND_RUN_LOAD, gameNumber("slow")), 0);
    ASSERT_EQ(m1snd_run(M1SND_RUN_LOAD, gameNumber("tone")), 0);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(codes(), (std::vector<int>{11, 11, 3, 6, 7}));
    {
        std::lock_guard guard(lock_);
        EXPECT_EQ(rec.events[2].text, "SN76489");  // the second game's hardware
    }
    EXPECT_EQ(m1snd_get_info_int(M1SND_INT_CUR_GAME, 0), gameNumber("tone"));

    ASSERT_EQ(m1snd_run(M1SND_RUN_LOAD, gameNumber("slow")), 0);
    m1snd_shutdown();  // returns once the load thread let go of the load
    EXPECT_EQ(codes(), (std::vector<int>{11, 11, 3, 6, 7, 11}));
    // The option ends with the engine: the next load is in the call again.
    start();
    EXPECT_EQ(m1snd_run(M1SND_RUN_LOAD, gameNumber("tone")), 0);
    EXPECT_EQ(codes(), (std::vector<int>{11, 11, 3, 6, 7, 11, 11, 3, 6, 7}));
    EXPECT_EQ(m1snd_setoption(M1SND_OPT_LOAD_THREAD, 2), -1);
}

}  // namespace
