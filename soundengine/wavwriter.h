// WAV logging: 16-bit stereo PCM at 44,100 Hz. The header's sizes are written when the
// file is closed, so a file is valid as soon as its song has changed or the engine stopped.
// Thread contract: used by one thread at a time (the engine's lock).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tolvar::engine {

class WavWriter {
public:
    ~WavWriter() { close(); }
    // False (and `error`) when the file cannot be created.
    bool open(const std::string& path, std::string& error);
    void write(const std::int16_t* frames, int count);
    void close();
    bool isOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::uint32_t dataBytes_ = 0;
};

}  // namespace tolvar::engine
