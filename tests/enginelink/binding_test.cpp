// The binding's lock, the engine's file questions and the pump thread, against a table of
// engine functions written here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "enginelink/binding.h"
#include "enginelink/pump.h"
#include "enginelink/romfiles.h"
#include "soundengine.h"

namespace fs = std::filesystem;
using namespace tolvar;

namespace {

// ---- A small engine: counts calls, notices overlapping calls, and calls back.
std::atomic<int> inside{0};
std::atomic<int> overlaps{0};
std::atomic<int> runCalls{0};
EngineCallbackFn callback = nullptr;
void* callbackUser = nullptr;

thread_local int depth = 0;  // calls of this thread in progress (a callback may nest)
struct Inside {
    Inside() {
        if (inside.fetch_add(1) != depth) overlaps.fetch_add(1);
        ++depth;
    }
    ~Inside() {
        --depth;
        inside.fetch_sub(1);
    }
};

std::int32_t fakeInit(void* user, EngineCallbackFn cb) {
    callback = cb;
    callbackUser = user;
    return 0;
}
std::int32_t fakeRun(std::int32_t command, std::int32_t) {
    Inside in;
    runCalls.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    // The event callback runs inside the call and may call in again.
    if (command == 6 && callback) callback(callbackUser, 10, nullptr, 0);
    return 0;
}
void fakeShutdown() {}
std::int32_t fakeSetoption(std::int32_t, std::int32_t) { return 0; }
std::int32_t fakeInfoInt(std::int32_t, std::int32_t index) {
    Inside in;
    return index;
}
const char* fakeInfoStr(std::int32_t, std::int32_t) { return "abc"; }

const EngineFunctions kFake{fakeInit, fakeRun, fakeShutdown, fakeSetoption, fakeInfoInt, fakeInfoStr};

struct Reenter {
    EngineBinding* binding;
    std::atomic<int> nestedAnswers{0};
};
std::int32_t reenteringCallback(void* user, std::int32_t, unsigned char*, std::int32_t) {
    auto* r = static_cast<Reenter*>(user);
    // Same thread, binding lock held: must not deadlock.
    if (r->binding->getInfoInt(1, 7) == 7) r->nestedAnswers.fetch_add(1);
    return 0;
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tolvar-engine-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    void touch(const fs::path& rel) const {
        fs::create_directories((path_ / rel).parent_path());
        std::ofstream(path_ / rel) << "x";
    }

private:
    fs::path path_;
};

std::vector<unsigned char> bufferWith(const std::string& text, std::size_t capacity = 4096) {
    std::vector<unsigned char> b(capacity, 0);
    std::memcpy(b.data(), text.data(), std::min(text.size(), capacity - 1));
    return b;
}
std::string textOf(const std::vector<unsigned char>& b) { return reinterpret_cast<const char*>(b.data()); }

}  // namespace

TEST(EngineBinding, CallsFromManyThreadsNeverOverlapAndCallbacksMayCallIn) {
    overlaps = 0;
    runCalls = 0;
    EngineBinding binding(kFake);
    Reenter r{&binding};
    binding.init(&r, reenteringCallback);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                binding.run(6, 0);
                binding.getInfoInt(2, 0);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(runCalls.load(), 600);
    EXPECT_EQ(r.nestedAnswers.load(), 600);
    EXPECT_EQ(binding.getInfoStr(0, 0), "abc");
}

// FindRomFile enters the program folder; every test goes back where it was.
class FindRomFileTest : public ::testing::Test {
protected:
    void TearDown() override { fs::current_path(before_); }
    fs::path before_ = fs::current_path();
};

TEST_F(FindRomFileTest, FirstDirectoryHoldingTheFileWins) {
    TempDir dir;
    dir.touch("b/set.zip");
    dir.touch("c/set.zip");
    fs::create_directories(dir.path() / "a" / "set.zip");  // a folder of that name is no file
    const std::string appDir = dir.path().string() + "/";
    struct Case {
        const char* name;
        std::vector<std::string> romPaths;
        std::size_t capacity;
        std::int32_t result;
        std::string buffer;
    } cases[] = {
        {"second and third hold it", {"a", "b", "c"}, 4096, 1, "b/set.zip"},
        {"absolute directory", {(dir.path() / "c").string()}, 4096, 1, (dir.path() / "c" / "set.zip").string()},
        {"trailing separator", {"c/"}, 4096, 1, "c/set.zip"},
        {"nowhere", {"a", "missing"}, 4096, 0, "set.zip"},
        {"no directories", {}, 4096, 0, "set.zip"},
        // The found path needs 10 bytes with its terminator: 9 do not hold it.
        {"path does not fit", {"b"}, 9, 0, "set.zip"},
        {"path just fits", {"b"}, 10, 1, "b/set.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buf = bufferWith("set.zip", c.capacity);
        EXPECT_EQ(FindRomFile(buf.data(), static_cast<std::int32_t>(c.capacity), appDir, c.romPaths), c.result);
        EXPECT_EQ(textOf(buf), c.buffer);
    }
}

TEST_F(FindRomFileTest, RelativeDirectoriesResolveAgainstTheProgramFolderWhateverTheCurrentOne) {
    TempDir dir;
    dir.touch("roms/set.zip");
    fs::current_path("/");
    auto buf = bufferWith("set.zip");
    EXPECT_EQ(FindRomFile(buf.data(), 4096, dir.path().string() + "/", {"roms"}), 1);
    EXPECT_TRUE(fs::exists(textOf(buf)));
    // A program folder that cannot be entered still gives an answer.
    auto buf2 = bufferWith("set.zip");
    EXPECT_EQ(FindRomFile(buf2.data(), 4096, "/no/such/folder/", {"nothere"}), 0);
}

TEST(WavFileName, SetNameAndAtLeastFourDigits) {
    EXPECT_EQ(WavFileName("waves", "abc", 7), "waves/abc0007.wav");
    EXPECT_EQ(WavFileName("waves", "abc", 12), "waves/abc0012.wav");
    EXPECT_EQ(WavFileName("waves", "abc", 12345), "waves/abc12345.wav");
    unsigned char small[8];
    EXPECT_FALSE(CopyToBuffer(small, sizeof small, "12345678"));
    EXPECT_TRUE(CopyToBuffer(small, sizeof small, "1234567"));
    EXPECT_STREQ(reinterpret_cast<char*>(small), "1234567");
}

TEST(Pump, RunsWhileAskedEndsAfterItsPassAndStartsAgainOnlyAfterTermination) {
    runCalls = 0;
    EngineBinding binding(kFake);
    binding.init(nullptr, nullptr);
    std::atomic<bool> pumpRunning{false}, active{false};
    std::atomic<int> terminations{0};
    Pump pump(binding, pumpRunning);
    auto terminate = [&] {
        terminations.fetch_add(1);
        active = false;  // stands for the GUI thread's PumpThreadTerminate
    };

    pump.StartIfNeeded(active, terminate);  // not asked for yet
    EXPECT_FALSE(active.load());

    pumpRunning = true;
    pump.StartIfNeeded(active, terminate);
    EXPECT_TRUE(active.load());
    pump.StartIfNeeded(active, terminate);  // one thread at most
    // It keeps running slices, paced: never more than one every 18 ms. (The wait for
    // them only guards against a hang; a busy machine may give fewer.)
    const auto begin = std::chrono::steady_clock::now();
    const auto guard = begin + std::chrono::seconds(60);
    while (runCalls.load() < 3 && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int slices = runCalls.load();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(slices, 3);
    EXPECT_LE(slices, took / std::chrono::milliseconds(18) + 2);

    pumpRunning = false;
    while (active.load() && std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(active.load());
    EXPECT_EQ(terminations.load(), 1);
    const int afterEnd = runCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(runCalls.load(), afterEnd);

    pumpRunning = true;
    pump.StartIfNeeded(active, terminate);
    EXPECT_TRUE(active.load());
    pump.Stop();  // clears the flag and waits for the last pass
    EXPECT_FALSE(pumpRunning.load());
    EXPECT_EQ(terminations.load(), 2);
}
