// What the timed bench tools read of themselves: a steady clock in seconds and the
// process's memory figures from /proc.
// Thread contract: any thread.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A /proc/self/status figure in kB ("VmRSS:", "VmHWM:"), 0 when it is not there.
inline long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

}  // namespace bench
