#include "wavwriter.h"

#include "output.h"

#include <cerrno>
#include <cstring>

namespace tolvar::engine {
namespace {

void put16(unsigned char* p, std::uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

void header(unsigned char* h, std::uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 2);
    put32(h + 24, kSampleRate);
    put32(h + 28, kSampleRate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

// RIFF sizes are 32-bit; stop logging well before they overflow.
constexpr std::uint32_t kMaxDataBytes = 0xFFFFFFFFu - 64;

}  // namespace

bool WavWriter::open(const std::string& path, std::string& error) {
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char h[44];
    header(h, 0);
    std::fwrite(h, 1, sizeof h, file_);
    dataBytes_ = 0;
    return true;
}

void WavWriter::write(const std::int16_t* frames, int count) {
    if (!file_) return;
    std::uint32_t bytes = static_cast<std::uint32_t>(count) * 4;
    if (dataBytes_ > kMaxDataBytes - bytes) return;
    unsigned char buf[4 * kBlockFrames];
    int done = 0;
    while (done < count) {
        int n = count - done < kBlockFrames ? count - done : kBlockFrames;
        for (int i = 0; i < n * 2; ++i) put16(buf + 2 * i, static_cast<std::uint16_t>(frames[2 * done + i]));
        std::fwrite(buf, 4, n, file_);
        done += n;
    }
    dataBytes_ += bytes;
}

void WavWriter::close() {
    if (!file_) return;
    unsigned char h[44];
    header(h, dataBytes_);
    if (std::fseek(file_, 0, SEEK_SET) == 0) std::fwrite(h, 1, sizeof h, file_);
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace tolvar::engine
