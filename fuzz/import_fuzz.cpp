// libFuzzer target: one file as the music import meets it in a ROM folder. The bytes are
// written to an in-memory file whose name the first byte picks (an archive name, a music
// name, a playlist or a name that says nothing), then scanned: archive detection, every
// kind of archive the engine reads, the entries' tags and playlists, the engine's checks;
// and the scanned record must survive the cache's round trip.
// Thread contract: libFuzzer's one thread.
#include "library/scan.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const char* const kNames[] = {"pack.zip", "pack.7z", "pack.rsn", "a.vgz", "a.nsf", "a.nsfe",
                              "a.spc",    "a.m3u",   "a.bin",    "noext", "a.gbs", "a.vgm"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    const int fd = memfd_create("tolvar-import-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t done = 0;
    while (done < size - 1) {
        const ssize_t n = write(fd, data + 1 + done, size - 1 - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    tolvar::library::ImportCache cache;
    cache.files[path] = {static_cast<std::int64_t>(size), 0, tolvar::library::ScanFile(path, name)};
    const std::string saved = tolvar::library::SaveCache(cache);
    if (tolvar::library::LoadCache(saved).files.size() != 1) __builtin_trap();
    close(fd);
    return 0;
}
