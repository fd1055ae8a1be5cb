// tolvar-collectiongen: a large music collection for the start-up bench (bench/startup_bench.py).
//   tolvar-collectiongen DIR sets N [SEED]    N sets (games), about 4 music files each
//   tolvar-collectiongen DIR files N [SEED]   sets until about N music files are written
// Writes real, small music files as a user's folders hold them: loose NSF files (one set
// each, 1 to 12 songs), zip packs of VGM tracks with GD3 tags (English, some Japanese) and
// folders of VGM files, a thousand sets per folder. The import (tolvar-import, or the
// program's own) turns them into the generated library the program reads at start. The
// same seed gives the same bytes; a second seed gives other set and folder names, so two
// collections can lie side by side in one ROM folder.
// Thread contract: the calling thread plans; worker threads write whole sets, each its own.
#include "demogen.h"
#include "internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace demogen;

const char* const kWords[] = {
    "Crimson", "Silent", "Golden", "Iron",   "Lost",    "Star",    "Dragon", "Neon",    "Phantom", "Hyper",
    "Royal",   "Thunder", "Cosmic", "Blue",   "Wild",    "Final",   "Super",  "Magical", "Shadow",  "Solar",
    "Knight",  "Quest",   "Fighter", "Legend", "Saga",   "Force",   "Wings",  "Tower",   "Castle",  "Ocean",
    "Racer",   "Blaster", "Heroes", "Kingdom", "Island", "Machine", "Spirit", "Storm",   "Galaxy",  "Warrior"};
const char* const kWordsJp[] = {"クリムゾン", "サイレント", "ゴールデン", "ドラゴン", "ファントム", "ハイパー",
                                "ロイヤル",   "サンダー",   "コズミック", "ブルー",   "ファイナル", "スーパー",
                                "ナイト",     "クエスト",   "レジェンド", "サーガ",   "タワー",     "キャッスル"};
const char* const kMakers[] = {"Tolvar Soft", "Demo Works", "Chip Arts", "Square Wave Ltd.", "Pixel House",
                               "Blue Sky Games", "Northern Lights", "Kestrel", "Micro Forge", "Studio Eight"};
const char* const kSystems[] = {"Sega Master System", "Game Gear", "BBC Micro", "Sega Mega Drive", "Arcade"};
constexpr std::size_t kWordCount = sizeof kWords / sizeof *kWords;
constexpr std::size_t kWordJpCount = sizeof kWordsJp / sizeof *kWordsJp;

std::string Title(Rng& rng, int words) {
    std::string t;
    for (int i = 0; i < words; ++i) {
        if (i) t += ' ';
        t += kWords[rng.next() % kWordCount];
    }
    return t;
}

std::string TitleJp(Rng& rng, int words) {
    std::string t;
    for (int i = 0; i < words; ++i) {
        if (i) t += "・";
        t += kWordsJp[rng.next() % kWordJpCount];
    }
    return t;
}

// A VGM of one PSG tone (a few bytes of commands, up to a few minutes long) with its tags.
Bytes ToneVgm(Rng& rng, const Gd3& tags, bool loops) {
    Bytes data;
    auto psg = [&](int v) {
        data.push_back(0x50);
        data.push_back(static_cast<std::uint8_t>(v));
    };
    const int divider = rng.range(64, 900);
    psg(0x80 | (divider & 15));
    psg(divider >> 4);
    psg(0x90);
    const int seconds = rng.range(20, 200);
    std::uint32_t samples = static_cast<std::uint32_t>(seconds) * 44100;
    const std::uint32_t total = samples;
    while (samples > 0) {
        const std::uint32_t step = std::min<std::uint32_t>(samples, 65535);
        data.push_back(0x61);
        data.push_back(static_cast<std::uint8_t>(step & 0xFF));
        data.push_back(static_cast<std::uint8_t>(step >> 8));
        samples -= step;
    }
    psg(0x9F);
    data.push_back(0x66);
    VgmLayout layout;
    layout.totalSamples = total;
    if (loops) {
        layout.loopAt = 0;
        layout.loopSamples = total;
    }
    return assembleVgm(layout, data, &tags);
}

enum class Shape { Nsf, VgmZip, VgmFolder };

struct Plan {
    Shape shape;
    std::string path;  // below DIR
    std::uint64_t seed;
    int tracks;
};

// NSF images with 1..n of the demo songs; shared read-only by the workers.
std::vector<NsfImage> NsfImages() {
    std::vector<NsfImage> images;
    const auto& songs = nsfSongs();
    for (std::size_t n = 1; n <= songs.size(); ++n)
        images.push_back(assembleNsf(std::vector<NsfSong>(songs.begin(), songs.begin() + static_cast<long>(n))));
    return images;
}

void WriteSet(const std::string& dir, const Plan& p, const std::vector<NsfImage>& images) {
    Rng rng(p.seed);
    const std::string game = Title(rng, rng.range(1, 4));
    const bool japanese = rng.chance(0.3);
    const std::string gameJp = japanese ? TitleJp(rng, rng.range(1, 3)) : "";
    const std::string maker = kMakers[rng.next() % (sizeof kMakers / sizeof *kMakers)];
    const std::string year = std::to_string(rng.range(1981, 1999));
    if (p.shape == Shape::Nsf) {
        const NsfImage& image = images[static_cast<std::size_t>(p.tracks - 1) % images.size()];
        writeFile(joinPath(dir, p.path), nsfFile(image, game, "Tolvar Demo Works", year + " " + maker));
        return;
    }
    std::vector<ZipEntry> entries;
    for (int t = 0; t < p.tracks; ++t) {
        Gd3 tags;
        tags.track = Title(rng, rng.range(1, 5));
        if (japanese && rng.chance(0.7)) tags.trackJp = TitleJp(rng, rng.range(1, 3));
        tags.game = game;
        tags.gameJp = gameJp;
        tags.system = kSystems[rng.next() % (sizeof kSystems / sizeof *kSystems)];
        tags.author = Title(rng, 2);
        tags.date = year;
        char name[32];
        std::snprintf(name, sizeof name, "%02d %s.vgm", t + 1, kWords[rng.next() % kWordCount]);
        entries.push_back({name, ToneVgm(rng, tags, rng.chance(0.5)), false});
    }
    if (p.shape == Shape::VgmZip) {
        writeFile(joinPath(dir, p.path), makeZip(entries));
    } else {
        for (const ZipEntry& e : entries) writeFile(joinPath(dir, p.path + "/" + e.name), e.data);
    }
}

int Usage() {
    std::fprintf(stderr, "usage: tolvar-collectiongen DIR sets|files N [SEED]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) return Usage();
    const std::string dir = argv[1];
    const bool bySets = std::strcmp(argv[2], "sets") == 0;
    if (!bySets && std::strcmp(argv[2], "files") != 0) return Usage();
    const long count = std::atol(argv[3]);
    const std::uint64_t seed = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 1;
    if (count < 1) return Usage();

    // The plan: about half NSF files, a third zip packs, the rest folders.
    Rng rng(seed * 0x9E3779B97F4A7C15ull + 7);
    std::vector<Plan> plans;
    long files = 0;
    for (long i = 0; bySets ? i < count : files < count; ++i) {
        Plan p;
        const int roll = rng.range(0, 99);
        p.shape = roll < 50 ? Shape::Nsf : roll < 85 ? Shape::VgmZip : Shape::VgmFolder;
        p.seed = rng.next();
        p.tracks = p.shape == Shape::Nsf ? rng.range(2, 12) : rng.range(2, 12);
        char folder[64];
        std::snprintf(folder, sizeof folder, "s%llu-%04ld/", static_cast<unsigned long long>(seed), i / 1000);
        char base[64];
        std::snprintf(base, sizeof base, "Set %llu-%06ld", static_cast<unsigned long long>(seed), i);
        p.path = std::string(folder) + base + (p.shape == Shape::Nsf ? ".nsf" : p.shape == Shape::VgmZip ? ".zip" : "");
        files += p.shape == Shape::Nsf ? 1 : p.tracks;
        plans.push_back(std::move(p));
    }

    const std::vector<NsfImage> images = NsfImages();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            for (std::size_t i; !failed && (i = next++) < plans.size();) WriteSet(dir, plans[i], images);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tolvar-collectiongen: %s\n", e.what());
            failed = true;
        }
    };
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
    work();
    for (auto& t : threads) t.join();
    if (failed) return 1;
    std::printf("%zu sets, %ld music files in %s\n", plans.size(), files, dir.c_str());
    return 0;
}
