// tolvar-vgmref: our chip cores against the reference emulator, the tool half of
// bench/vs_reference.sh.
//   tolvar-vgmref songs DIR            writes every chip's test songs as DIR/NAME.vgm, a
//                                      manifest (DIR/songs.tsv) and the YM2413 instrument
//                                      table the reference takes as its ROM
//   tolvar-vgmref render FILE OUT SECONDS
//                                      our player's output of FILE as 16-bit stereo raw
//   tolvar-vgmref cpu FILE SECONDS     CPU seconds our player takes for SECONDS of FILE
//   tolvar-vgmref compare OURS.raw REF.wav TONEHZ SETTLE END
//                                      pitch (cents), level (dB, against the reference
//                                      times the mix's reference gain) and short-time
//                                      spectral correlation between SETTLE and END seconds
//                                      (the song's end: after it the reference keeps its
//                                      chips' last state, and ours is silent), as one
//                                      tab-separated line
// Thread contract: one thread.
#include "audioanalysis.h"
#include "chips/chip.h"
#include "chipsongs.h"
#include "vgm/vgmplayer.h"

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using tolvar::engine::VgmPlayer;
using namespace tolvar::test_support;

namespace {

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

bool writeFile(const std::string& path, const void* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Stereo 16-bit samples of a WAV file's data chunk.
std::vector<std::int16_t> readWav(const std::string& path) {
    const auto b = readFile(path);
    std::vector<std::int16_t> out;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::uint32_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | static_cast<std::uint32_t>(b[at + 7]) << 24;
        if (std::memcmp(&b[at], "data", 4) == 0) {
            const std::size_t n = std::min<std::size_t>(size, b.size() - at - 8) / 2;
            out.resize(n);
            std::memcpy(out.data(), &b[at + 8], n * 2);
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// Left and right summed into both sides, so panning differences drop out of the measures.
std::vector<std::int16_t> mono(const std::vector<std::int16_t>& s) {
    std::vector<std::int16_t> m(s.size());
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) m[i] = m[i + 1] = static_cast<std::int16_t>((s[i] + s[i + 1]) / 2);
    return m;
}

// A 20 Hz high-pass (second order) on both sides: what is below hearing (a unipolar
// chip's offset, an envelope's slow ramp, which our player's DC blocker takes out and the
// reference keeps) is no part of what is compared.
void highPass(std::vector<std::int16_t>& s) {
    const double w = 2 * 3.14159265358979 * 20 / 44100, q = 0.7071, alpha = std::sin(w) / (2 * q), cw = std::cos(w);
    const double b0 = (1 + cw) / 2 / (1 + alpha), b1 = -(1 + cw) / (1 + alpha), b2 = b0;
    const double a1 = -2 * cw / (1 + alpha), a2 = (1 - alpha) / (1 + alpha);
    for (int side = 0; side < 2; ++side) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (std::size_t i = static_cast<std::size_t>(side); i < s.size(); i += 2) {
            const double x = s[i], y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            s[i] = static_cast<std::int16_t>(std::clamp(y, -32768.0, 32767.0));
        }
    }
}

// The first frame louder than a hundredth of the loudest.
std::size_t onset(const std::vector<std::int16_t>& s) {
    int peak = 1;
    for (auto v : s) peak = std::max(peak, std::abs(int(v)));
    for (std::size_t i = 0; i < s.size(); i += 2)
        if (std::abs(int(s[i])) * 100 > peak) return i / 2;
    return 0;
}

double acRms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    to = std::min(to, s.size() / 2);
    if (to <= from) return 0;
    double mean = 0, sum = 0;
    for (std::size_t i = from; i < to; ++i) mean += s[2 * i];
    mean /= double(to - from);
    for (std::size_t i = from; i < to; ++i) sum += (s[2 * i] - mean) * (s[2 * i] - mean);
    return std::sqrt(sum / double(to - from));
}

int songsCommand(const std::string& dir) {
    std::string manifest = "name\ttone_hz\tsettle_s\tvoices\tseconds\n";
    for (const auto& s : demogen::allChipSongs()) {
        if (!writeFile(dir + "/" + s.name + ".vgm", s.vgm.data(), s.vgm.size())) {
            std::fprintf(stderr, "cannot write %s/%s.vgm\n", dir.c_str(), s.name.c_str());
            return 1;
        }
        const std::uint32_t total = s.vgm[0x18] | s.vgm[0x19] << 8 | s.vgm[0x1A] << 16 | static_cast<std::uint32_t>(s.vgm[0x1B]) << 24;
        char line[256];
        std::snprintf(line, sizeof line, "%s\t%.4f\t%.3f\t%d\t%.2f\n", s.name.c_str(), s.toneHz, s.settleS, s.voices, total / 44100.0);
        manifest += line;
    }
    const auto rom = demogen::ym2413InstrumentRom();
    return writeFile(dir + "/songs.tsv", manifest.data(), manifest.size()) &&
                   writeFile(dir + "/ym2413_instruments.bin", rom.data(), rom.size())
               ? 0
               : 1;
}

int renderCommand(const std::string& file, const std::string& out, double seconds, bool timeOnly) {
    VgmPlayer p;
    if (!p.open(readFile(file), 44100)) {
        std::fprintf(stderr, "%s: not a VGM our player plays\n", file.c_str());
        return 1;
    }
    const int frames = static_cast<int>(seconds * 44100);
    std::vector<std::int16_t> samples(timeOnly ? 256 : static_cast<std::size_t>(frames) * 2);
    const double before = cpuSeconds();
    for (int done = 0; done < frames; done += 128) {
        bool ended = false;
        const int n = std::min(128, frames - done);
        p.render(timeOnly ? samples.data() : samples.data() + 2 * done, n, ended);
        if (ended && timeOnly) p.start();  // a song without a loop plays again, for the timing
    }
    const double cpu = cpuSeconds() - before;
    if (timeOnly) {
        std::printf("%.4f\n", cpu);
        return 0;
    }
    return writeFile(out, samples.data(), samples.size() * 2) ? 0 : 1;
}

int compareCommand(const std::string& oursPath, const std::string& refPath, double toneHz, double settle, double end) {
    const auto oursRaw = readFile(oursPath);
    std::vector<std::int16_t> ours(oursRaw.size() / 2);
    std::memcpy(ours.data(), oursRaw.data(), ours.size() * 2);
    ours = mono(ours);
    auto ref = mono(readWav(refPath));
    if (ours.size() < 2 * 44100 || ref.size() < 2 * 44100) {
        std::fprintf(stderr, "too short to compare\n");
        return 1;
    }
    // The reference starts its output a little late: both are measured from their onsets.
    const std::size_t a = onset(ours), b = onset(ref);
    ours.erase(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(2 * a));
    ref.erase(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(2 * b));
    const std::size_t frames =
        std::min({ours.size() / 2, ref.size() / 2, static_cast<std::size_t>(end * 44100)});
    ours.resize(2 * frames);
    ref.resize(2 * frames);
    highPass(ours);
    highPass(ref);
    const std::size_t from = static_cast<std::size_t>(settle * 44100), to = frames > 4410 ? frames - 4410 : frames;
    const double level = 20 * std::log10((acRms(ours, from, to) + 1e-9) /
                                         ((acRms(ref, from, to) + 1e-9) * tolvar::engine::chips::kReferenceGain));
    double cents = 0, oursHz = 0, refHz = 0;
    if (toneHz > 0 && to > from + 32768) {
        const std::size_t n = to - from >= 65536 ? 65536 : 32768;
        oursHz = peakHz(ours, toneHz * 0.95, toneHz * 1.05, from, n);
        refHz = peakHz(ref, toneHz * 0.95, toneHz * 1.05, from, n);
        cents = 1200 * std::log2(oursHz / refHz);
    }
    const double corr = correlation(spectralEnvelope(ours), spectralEnvelope(ref));
    std::printf("%.2f\t%.3f\t%.3f\t%.3f\t%.4f\n", cents, level, oursHz, refHz, corr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--help" || mode == "-h") {
        std::printf("usage: tolvar-vgmref songs DIR | render FILE OUT SECONDS | cpu FILE SECONDS |\n"
                    "       compare OURS.raw REF.wav TONEHZ SETTLE END\n");
        return 0;
    }
    if (mode == "songs" && argc == 3) return songsCommand(argv[2]);
    if (mode == "render" && argc == 5) return renderCommand(argv[2], argv[3], std::atof(argv[4]), false);
    if (mode == "cpu" && argc == 4) return renderCommand(argv[2], "", std::atof(argv[3]), true);
    if (mode == "compare" && argc == 7)
        return compareCommand(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]));
    std::fprintf(stderr,
                 "usage: tolvar-vgmref songs DIR | render FILE OUT SECONDS | cpu FILE SECONDS |\n"
                 "       compare OURS.raw REF.wav TONEHZ SETTLE END\n");
    return 2;
}
