// libFuzzer target: bytes through the engine's load path, then a little playback.
// First byte even: the rest is an archive, a zip (libzip) or anything libarchive reads
// (7z, RAR, tar...), then libgme on its entries; the set is asked for the usual names
// first, so libarchive's one-pass read and its later passes both run.
// First byte odd: the rest is a music file whose kind the second byte picks, straight
// into libgme (in this process: the fuzzer looks for what the engine's checks can guard); mutated entries inside a zip would mostly fail its CRC check and never
// reach the emulators. Bit 1 of the first byte drops the file's own playlists.
// Thread contract: libFuzzer's one thread.
#include "music.h"
#include "gamefiles/romset.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const char* const kNames[] = {"a.vgm", "a.vgz", "a.nsf", "a.nsfe", "a.spc", "a.gbs",
                              "a.hes", "a.kss", "a.ay",  "a.sap",  "a.gym"};

// Formats whose emulators libgme itself crashes on in ways no check of the file can
// foresee (reproducers in tests/fuzz-regressions/known-libgme/); skipped so that the
// fuzzer keeps looking for what the engine can guard.
bool knownUnguardable(const tolvar::engine::Bytes& bytes) {
    static const char* const kMagics[] = {"HESM"};
    for (const char* magic : kMagics)
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), magic, 4) == 0) return true;
    return false;
}

void play(const std::string& name, const tolvar::engine::Bytes& bytes, const tolvar::engine::RomSet& from,
          bool playlists) {
    using namespace tolvar::engine;
    if (knownUnguardable(bytes)) return;
    std::string why;
    Bytes inflated;
    const Bytes* music = nullptr;
    if (!detail::checkMusicData(bytes, inflated, music, why)) return;
    MusicSource source;
    source.name = name;
    source.music = *music;
    if (long long list = playlists ? from.find(playlistNameFor(name)) : -1; list >= 0) from.read(list, source.playlist, why);
    std::vector<MusicSource> files;
    files.push_back(std::move(source));
    auto renderer = makeLocalRenderer();
    if (!renderer->load(std::move(files), playlists, why)) return;
    for (int t = 0; t < renderer->trackCount(0) && t < 2; ++t) {
        int length = 0;
        if (!renderer->start(0, t, length)) continue;
        std::int16_t block[256];
        bool ended = false;
        for (int b = 0; b < 16 && !ended; ++b)
            if (!renderer->render(block, ended)) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::string why;
    bool playlists = (data[0] & 2) == 0;
    if (data[0] % 2 == 1) {
        static auto empty = tolvar::engine::RomSet::openBytes(
            {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, why);
        play(kNames[data[1] % std::size(kNames)], tolvar::engine::Bytes(data + 2, data + size), *empty, playlists);
        return 0;
    }
    std::vector<std::string> wanted(std::begin(kNames), std::end(kNames));
    for (const char* name : kNames) wanted.push_back(tolvar::engine::playlistNameFor(name));
    auto set = tolvar::engine::RomSet::openBytes(tolvar::engine::Bytes(data + 1, data + size), why, wanted);
    if (!set) return 0;
    auto names = set->names();
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
        tolvar::engine::Bytes bytes;
        if (set->read(set->find(names[i]), bytes, why)) play(names[i], bytes, *set, playlists);
    }
    return 0;
}
