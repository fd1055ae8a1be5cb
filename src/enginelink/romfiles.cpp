// Thread contract: see romfiles.h.
#include "enginelink/romfiles.h"
#include "library/libraryfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tolvar {

bool CopyToBuffer(unsigned char* buffer, std::int32_t capacity, std::string_view text) {
    if (!buffer || capacity <= 0 || text.size() + 1 > static_cast<std::size_t>(capacity))
        return false;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = 0;
    return true;
}

std::int32_t FindRomFile(unsigned char* buffer, std::int32_t capacity, const std::string& appDir,
                         const std::vector<std::string>& romPaths,
                         const SourceMap* sources) {
    if (!buffer || capacity <= 0) return 0;
    // A folder that cannot be entered only makes relative directories miss.
    const bool inAppDir = appDir.empty() || chdir(appDir.c_str()) == 0;
    (void)inAppDir;
    const std::size_t nameLen = strnlen(reinterpret_cast<const char*>(buffer),
                                        static_cast<std::size_t>(capacity));
    const std::string name(reinterpret_cast<const char*>(buffer), nameLen);
    for (const std::string& dir : romPaths) {
        std::string candidate = dir;
        if (candidate.empty() || candidate.back() != '/') candidate += '/';
        candidate += name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return CopyToBuffer(buffer, capacity, candidate) ? 1 : 0;
    }
    constexpr std::string_view kZip = ".zip";
    if (sources && name.size() > kZip.size() && name.compare(name.size() - kZip.size(), kZip.size(), kZip) == 0) {
        const char* place = sources->Find(std::string_view(name).substr(0, name.size() - kZip.size()));
        struct stat st {};
        if (place && stat(place, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            return CopyToBuffer(buffer, capacity, place) ? 1 : 0;
    }
    return 0;
}

std::string WavFileName(std::string_view wavPath, std::string_view romName, std::int32_t song) {
    char number[16];
    std::snprintf(number, sizeof number, "%.4d", song);
    std::string name(wavPath);
    name += '/';
    name += romName;
    name += number;
    name += ".wav";
    return name;
}

std::string FreeWavFileName(std::string_view wavPath, std::string_view romName, std::int32_t song) {
    const std::string first = WavFileName(wavPath, romName, song);
    const auto taken = [](const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0;
    };
    if (!taken(first)) return first;
    const std::string stem = first.substr(0, first.size() - 4);  // without ".wav"
    for (int n = 2;; ++n) {
        std::string name = stem + "-" + std::to_string(n) + ".wav";
        if (!taken(name)) return name;
    }
}

SourceMap ReadSourceMap(const std::string& libraryDir) {
    SourceMap::Builder places;
    library::ReadSourcesEach(libraryDir, [&](std::string_view name, std::string_view place) { places.Add(name, place); });
    return places.Finish();
}

}  // namespace tolvar
