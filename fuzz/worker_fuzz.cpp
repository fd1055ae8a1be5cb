// libFuzzer target: music data through the render worker, with none of the engine's checks
// in front of it: the first byte picks the kind of file, the rest is the file. libgme may
// crash, abort or hang on it in the worker; this process must see only a failed call.
// Thread contract: libFuzzer's one thread.
#include "output.h"
#include "renderer.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace {

const char* const kNames[] = {"a.vgm", "a.vgz", "a.nsf", "a.nsfe", "a.spc", "a.gbs",
                              "a.hes", "a.kss", "a.ay",  "a.sap",  "a.gym"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvar::engine;
    if (size < 5) return 0;
    // A hang costs its budget; short ones keep the fuzzer moving.
    WorkerBudget budget;
    budget.load = budget.start = std::chrono::milliseconds(1000);
    budget.perCall = std::chrono::milliseconds(300);
    budget.seek = budget.seekPerMinute = std::chrono::milliseconds(1000);
    auto renderer = makeWorkerRenderer(budget);
    std::vector<MusicSource> files(1);
    files[0].name = kNames[data[0] % std::size(kNames)];
    files[0].music.assign(data + 1, data + size);
    std::string why;
    if (!renderer->load(std::move(files), true, why)) return 0;
    for (int t = 0; t < renderer->trackCount(0) && t < 2; ++t) {
        int length = 0;
        renderer->setLoops(1 + t, 500);
        if (!renderer->start(0, t, length)) continue;
        std::int16_t block[kBlockFrames * 2];
        bool ended = false;
        for (int b = 0; b < 40 && !ended; ++b)
            if (!renderer->render(block, ended)) break;
        // The file's bytes choose the voices muted and the tempo.
        renderer->setMuteMask(data[size - 1] * 0x01010101u);
        renderer->setTempo(500 + data[size / 2] * 6);
        renderer->setLevels(true);
        for (std::int64_t to : {std::int64_t{kSampleRate} * 3, std::int64_t{kSampleRate} * 40, std::int64_t{kBlockFrames}}) {
            Renderer::Seek got = renderer->seek(to);
            while (got == Renderer::Seek::Pending) got = renderer->seekProgress(std::chrono::milliseconds(200));
            if (got == Renderer::Seek::Failed) break;
            ended = false;
            for (int b = 0; b < 8 && !ended; ++b) {
                if (!renderer->render(block, ended)) break;
                if (const std::uint8_t* levels = renderer->levels()) (void)levels[renderer->voiceCount() - 1];
                (void)renderer->voiceName(renderer->voiceCount() - 1);
            }
        }
    }
    return 0;
}
