// libFuzzer target: the track list loader on arbitrary bytes.
#include "tracklist/tracklist.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto r = tolvar::LoadListFromText(std::string_view(reinterpret_cast<const char*>(data), size),
                                      [](const std::string& s) { return static_cast<int>(s.size()); });
    const auto n = r.Tracks.size();
    const auto rows = static_cast<std::size_t>(r.RowCount);
    // Rows match entries one for one, except for the failing entry after an error.
    if (r.RowCount < 0 || rows > n) __builtin_trap();
    if (r.Error.ok() && rows != n) __builtin_trap();
    if (!r.Error.ok() && rows + 1 < n) __builtin_trap();
    if (!r.Error.ok() && r.ErrorLine < 1) __builtin_trap();
    if (r.Error.ok() && r.Usable != (n > 0)) __builtin_trap();
    if (r.NumColumnWidth < 0 || r.HexColumnWidth < 0) __builtin_trap();
    for (std::size_t i = 0; i < rows; ++i) {
        const auto& t = r.Tracks[i];
        if (t.LenMin > 59 || t.LenSec > 59 || t.LenCs > 99) __builtin_trap();
        if (t.Title.rfind("//", 0) == 0) __builtin_trap();
        if (t.SongNo == -1 && t.SongNoText.empty() && t.hasPlayTime()) __builtin_trap();
    }
    return 0;
}
