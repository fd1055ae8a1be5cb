// What a reader of the program's own files may find where its file should be, instead of
// a small regular file: each reader must refuse it at once, with its reason, and fall back.
// Thread contract: the test's thread; TimedRead runs a watchdog thread of its own.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tolvar::test_support {

struct OddFile {
    const char* what;    // for failure messages
    const char* reason;  // what the reader's message says about it
    void (*make)(const std::filesystem::path& at, std::size_t cap);
};

inline const OddFile kOddFiles[] = {
    {"a FIFO", "not a regular file",
     [](const std::filesystem::path& at, std::size_t) { ::mkfifo(at.c_str(), 0600); }},
    {"a link to /dev/zero", "not a regular file",
     [](const std::filesystem::path& at, std::size_t) { std::filesystem::create_symlink("/dev/zero", at); }},
    {"a file one byte above the cap", "larger than",
     [](const std::filesystem::path& at, std::size_t cap) {
         { std::ofstream(at, std::ios::binary) << "x"; }
         std::filesystem::resize_file(at, cap + 1);  // sparse: costs no disk
     }},
    {"a folder", "Is a directory",
     [](const std::filesystem::path& at, std::size_t) { std::filesystem::create_directory(at); }},
};

// Runs `read` and returns how long it took. Should it block on a FIFO at `at`, a writer
// opens and closes that FIFO after two seconds, so the test fails on its timing instead of
// hanging.
template <typename Read>
std::chrono::milliseconds TimedRead(const std::filesystem::path& at, Read&& read) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done) return;
        int fd = ::open(at.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    });
    const auto start = std::chrono::steady_clock::now();
    read();
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    watchdog.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(took);
}

}  // namespace tolvar::test_support
