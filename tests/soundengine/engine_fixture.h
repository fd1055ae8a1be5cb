// Shared test scaffolding for the engine: a temporary folder with a game database and
// ROM sets made by the test, and a callback that records every event.
#pragma once

#include "demogen.h"
#include "soundengine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace enginetest {

namespace fs = std::filesystem;

struct Event {
    int event;
    std::string text;  // buffer text of events 3 and 11
    int count;
};

struct Recorder {
    std::vector<Event> events;
    std::vector<std::string> romDirs;
    // Event 11 answers given as they are, whatever the path is: request -> path.
    std::map<std::string, std::string> answers;
    std::string wavAnswer;              // written for event 12
    std::vector<std::int16_t> samples;  // every frame of event 10, L then R
    std::function<void(int event, unsigned char* buffer, int count)> hook;

    std::vector<int> codes() const {
        std::vector<int> c;
        for (auto& e : events) c.push_back(e.event);
        return c;
    }
    std::vector<int> codesWithout10() const {
        std::vector<int> c;
        for (auto& e : events)
            if (e.event != 10) c.push_back(e.event);
        return c;
    }
    int countOf(int event) const {
        int n = 0;
        for (auto& e : events) n += e.event == event;
        return n;
    }
    std::vector<std::string> requests() const {
        std::vector<std::string> r;
        for (auto& e : events)
            if (e.event == 11) r.push_back(e.text);
        return r;
    }
};

inline Recorder* recorder = nullptr;

inline int32_t recordingCallback(void*, int32_t event, unsigned char* buffer, int32_t count) {
    Recorder& r = *recorder;
    Event e{event, {}, count};
    if (event == 3 && buffer) e.text = reinterpret_cast<const char*>(buffer);
    if (event == 11) e.text = std::string(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), count));
    r.events.push_back(e);
    int32_t result = 0;
    if (event == 10) {
        for (int i = 0; i < count * 2; ++i)
            r.samples.push_back(static_cast<std::int16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8)));
    } else if (event == 11) {
        if (auto it = r.answers.find(e.text); it != r.answers.end()) {
            std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
            result = 1;
        }
        for (auto& dir : r.romDirs) {
            if (result) break;
            std::string path = dir + "/" + e.text;
            if (fs::is_regular_file(path)) {
                std::memcpy(buffer, path.c_str(), path.size() + 1);
                result = 1;
                break;
            }
        }
    } else if (event == 12) {
        std::memcpy(buffer, r.wavAnswer.c_str(), r.wavAnswer.size() + 1);
    } else if (event == 4) {
        result = -1;
    }
    if (r.hook) r.hook(event, buffer, count);
    return result;
}

// Zero crossings of one channel, as a frequency.
inline double frequencyOf(const std::vector<std::int16_t>& stereo, std::size_t firstFrame, std::size_t frames) {
    double mean = 0;
    for (std::size_t i = 0; i < frames; ++i) mean += stereo[2 * (firstFrame + i)];
    mean /= static_cast<double>(frames);
    int crossings = 0;
    for (std::size_t i = 1; i < frames; ++i) {
        bool a = stereo[2 * (firstFrame + i - 1)] < mean, b = stereo[2 * (firstFrame + i)] < mean;
        crossings += a != b;
    }
    return crossings / 2.0 / (static_cast<double>(frames) / 44100.0);
}

inline double rmsOf(const std::vector<std::int16_t>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, s.size());
    if (from >= to) return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

inline void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A test folder with roms/ and a database; the engine reads this database.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tolvar-engine-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "roms");
        rec.romDirs = {(dir_ / "roms").string()};
        recorder = &rec;
        unsetenv("TOLVAR_LIBRARY");  // the generated database is the one beside the test's
        m1snd_shutdown();  // a clean engine: the database is read again
    }
    void TearDown() override {
        m1snd_shutdown();
        recorder = nullptr;
        unsetenv("TOLVAR_GAMEDB");
        unsetenv("TOLVAR_LIBRARY");
        fs::remove_all(dir_);
    }
    void database(const std::string& text) {
        writeText((dir_ / "gamedb.txt").string(), text);
        setenv("TOLVAR_GAMEDB", (dir_ / "gamedb.txt").c_str(), 1);
    }
    void rom(const std::string& set, const std::vector<demogen::ZipEntry>& entries) {
        demogen::writeFile((dir_ / "roms" / (set + ".zip")).string(), demogen::makeZip(entries));
    }
    void rawRom(const std::string& set, const demogen::Bytes& bytes) {
        demogen::writeFile((dir_ / "roms" / (set + ".zip")).string(), bytes);
    }
    // Starts the engine with offline output unless told otherwise.
    void start(int output = 2) {
        m1snd_setoption(M1SND_OPT_OUTPUT, output);
        m1snd_setoption(M1SND_OPT_TIME_LIMIT, 0);
        m1snd_setoption(M1SND_OPT_NORMALIZE, 0);
        m1snd_setoption(M1SND_OPT_WAVLOG, 0);
        m1snd_init(nullptr, recordingCallback);
    }
    int gameNumber(const std::string& set) {
        for (int g = 0; g < m1snd_get_info_int(M1SND_INT_GAME_COUNT, 0); ++g)
            if (set == m1snd_get_info_str(M1SND_STR_ROMNAME, g)) return g;
        ADD_FAILURE() << "no game " << set;
        return -1;
    }
    void load(const std::string& set) {
        m1snd_run(M1SND_RUN_LOAD, gameNumber(set));
    }
    // Pumps until at least `seconds` of audio came through event 10 (offline output).
    void render(double seconds) {
        auto want = static_cast<std::size_t>(seconds * 44100) * 2;
        for (int guard = 0; rec.samples.size() < want && guard < 100000; ++guard) m1snd_run(M1SND_RUN_PUMP, 0);
    }

    fs::path dir_;
    Recorder rec;
};

}  // namespace enginetest
