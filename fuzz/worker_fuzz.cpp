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
    auto renderer = makeWorkerRenderer(budget);
    std::vector<MusicSource> files(1);
    files[0].name = kNames[data[0] % std::size(kNames)];
    files[0].music.assign(data + 1, data + size);
    std::string why;
    if (!renderer->load(std::move(files), true, why)) return 0;
    for (int t = 0; t < renderer->trackCount(0) && t < 2; ++t) {
        int length = 0;
        if (!renderer->start(0, t, length)) continue;
        std::int16_t block[kBlockFrames * 2];
        bool ended = false;
        for (int b = 0; b < 40 && !ended; ++b)
            if (!renderer->render(block, ended)) break;
    }
    return 0;
}
