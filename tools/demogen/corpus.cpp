// The import benchmark's corpus: a music collection of realistic shapes and sizes.
//
// writeImportCorpus plans every collection (a pack, a folder, a loose file) on the calling
// thread from the seed, then worker threads build and write them; each collection's bytes
// depend only on its own plan, so the result is the same with any number of workers. The
// workers share only read-only tables and an atomic job counter; each fills its own result
// slot.

#include "internal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace demogen {
namespace {

namespace fs = std::filesystem;

// ---- Names -----------------------------------------------------------------------------

struct Pair {
    // Both pointers are borrowed. The tables point at string literals, but the numbered stages
    // from trackTitles point into the caller's storage, so such a Pair must not outlive that
    // vector.
    const char* en;
    const char* jp;
};

// These tables feed the seeded generator, so adding, removing or reordering entries changes the
// names a given seed produces.
const std::vector<Pair> kAdjectives{
    {"Crimson", "クリムゾン"}, {"Silent", "サイレント"},  {"Golden", "ゴールデン"},   {"Iron", "アイアン"},
    {"Lost", "ロスト"},        {"Star", "スター"},         {"Dragon", "ドラゴン"},     {"Neon", "ネオン"},
    {"Phantom", "ファントム"}, {"Hyper", "ハイパー"},     {"Royal", "ロイヤル"},      {"Thunder", "サンダー"},
    {"Cosmic", "コズミック"},  {"Blue", "ブルー"},         {"Wild", "ワイルド"},       {"Final", "ファイナル"},
    {"Super", "スーパー"},     {"Magical", "マジカル"},    {"Shadow", "シャドウ"},     {"Solar", "ソーラー"},
    {"Frozen", "フローズン"},  {"Burning", "バーニング"},  {"Ancient", "エンシェント"}, {"Mystic", "ミスティック"},
};
const std::vector<Pair> kNouns{
    {"Harbor", "ハーバー"},   {"Knight", "ナイト"},       {"Quest", "クエスト"},     {"Force", "フォース"},
    {"Legend", "レジェンド"}, {"Runner", "ランナー"},     {"Saga", "サーガ"},        {"Fighter", "ファイター"},
    {"Island", "アイランド"}, {"Castle", "キャッスル"},   {"Voyage", "ボヤージュ"},  {"Warrior", "ウォーリア"},
    {"Heart", "ハート"},      {"Blade", "ブレード"},      {"Rally", "ラリー"},        {"Tower", "タワー"},
    {"Wings", "ウイングス"},  {"Circus", "サーカス"},     {"Labyrinth", "ラビリンス"}, {"Patrol", "パトロール"},
    {"Galaxy", "ギャラクシー"}, {"Kingdom", "キングダム"}, {"Hunter", "ハンター"},   {"Striker", "ストライカー"},
};
// The repeated empty pair is a weight: 4 of the 11 entries add nothing, and dropping the seeming
// duplicates would make suffixes more common. The colon in ": The Second Act" stays in the tags;
// sanitize turns it into " -" for file names.
const std::vector<Pair> kSuffixes{
    {"", ""}, {"", ""}, {"", ""}, {"", ""}, {" II", " II"}, {" III", " III"}, {" Special", " スペシャル"},
    {": The Second Act", " 第二幕"}, {" Gaiden", " 外伝"}, {" '92", " '92"}, {" DX", " DX"},
};
// There are 30 titles here while a pack may hold 40 tracks, so trackTitles has to make up the
// rest. Job::titleIndex also indexes this table.
const std::vector<Pair> kTrackTitles{
    {"Title Screen", "タイトル画面"},   {"Opening", "オープニング"},    {"Stage Select", "ステージセレクト"},
    {"Boss Battle", "ボス戦"},          {"Ending", "エンディング"},     {"Staff Roll", "スタッフロール"},
    {"Game Over", "ゲームオーバー"},    {"Name Entry", "ネームエントリー"}, {"Continue", "コンティニュー"},
    {"Forest", "森"},                   {"Desert", "砂漠"},             {"Cave", "洞窟"},
    {"Sky Fortress", "空中要塞"},       {"Underwater", "海底"},         {"Town", "町"},
    {"Castle", "城"},                   {"Final Battle", "最終決戦"},   {"Victory", "勝利"},
    {"Peaceful Village", "平和な村"},   {"Showdown", "決闘"},           {"Invincible", "無敵"},
    {"Ranking", "ランキング"},          {"Demo", "デモ"},               {"Shop", "ショップ"},
    {"Night Highway", "夜のハイウェイ"}, {"Snowfield", "雪原"},          {"Volcano", "火山"},
    {"Map", "マップ"},                  {"Password", "パスワード"},      {"Sound Test", "サウンドテスト"},
};
const std::vector<Pair> kComposers{
    {"Yuki Morita", "森田ユキ"},     {"Hiro Tanabe", "田辺ヒロ"},     {"Mika Sato", "佐藤ミカ"},
    {"Ken Ishida", "石田健"},        {"Aya Kurosawa", "黒沢あや"},    {"Taro Nishimura", "西村太郎"},
    {"Ilse Moreau", "イルゼ・モロー"}, {"Jonas Berg", "ヨナス・ベルイ"}, {"Sakura Endo", "遠藤さくら"},
    {"Daichi Ono", "小野大地"},      {"Rei Fujimoto", "藤本レイ"},    {"Marta Kowal", "マルタ・コヴァル"},
};
const std::vector<Pair> kCompanies{
    {"Northwind Sound", "北風サウンド"}, {"Tolvar Demo Works", "トルバー・デモワークス"},
    {"Kestrel Soft", "ケストレルソフト"}, {"Lantern Games", "ランタンゲームズ"},
    {"Bitwave", "ビットウェーブ"},        {"Hoshizora", "星空"},
    {"Pixel Forge", "ピクセルフォージ"},  {"Aozora Soft", "青空ソフト"},
};

// One way a collection may label a VGM machine. en and jp go into the tags, folder and shortName
// into paths, and fm selects both the chunk pool and the FM set-up writes.
struct VgmSystem {
    const char* en;
    const char* jp;
    const char* folder;
    const char* shortName;
    bool fm;
};
// Order matters: addPack draws rows 0-2 in 75% of cases and rows 3-4 otherwise, so a new row also
// needs new ranges there. The first three rows are the same machine under different folder names.
const std::vector<VgmSystem> kVgmSystems{
    {"Sega Mega Drive", "メガドライブ", "Mega Drive", "MD", true},
    {"Sega Mega Drive", "メガドライブ", "Sega Mega Drive - Genesis", "Genesis", true},
    {"Sega Mega Drive", "メガドライブ", "メガドライブ", "MD", true},
    {"Sega Master System", "セガ・マークIII", "Master System", "SMS", false},
    {"Sega Game Gear", "ゲームギア", "Game Gear", "GG", false},
};

// The made-up identity shared by the files of one collection. The planner uses it for paths and
// the builders for tags, so both agree.
struct Game {
    std::string en, jp;
    std::string composer, composerJp, company, companyJp;
    int year = 1990, month = 1, day = 1;
    bool jpNames = false;  // file and folder names in Japanese, as some collectors keep them

    // Used for file and folder names; the tags take en and jp directly, whichever is chosen here.
    std::string name() const { return jpNames ? jp : en; }
    std::string date() const {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", year, month, day);
        return buf;
    }
};

// Every draw advances the shared generator, so a draw added or moved here changes this game and
// whatever is planned after it.
Game makeGame(Rng& rng) {
    const Pair& a = rng.pick(kAdjectives);
    const Pair& n = rng.pick(kNouns);
    const Pair& s = rng.pick(kSuffixes);
    const Pair& c = rng.pick(kComposers);
    const Pair& co = rng.pick(kCompanies);
    Game g;
    // For example "Crimson", "Harbor" and " II" give "Crimson Harbor II"; the suffix brings its
    // own leading space or colon. The Japanese form joins the first two with a middle dot instead.
    g.en = std::string(a.en) + " " + n.en + s.en;
    g.jp = std::string(a.jp) + "・" + n.jp + s.jp;
    g.composer = c.en;
    g.composerJp = c.jp;
    g.company = co.en;
    g.companyJp = co.jp;
    g.year = rng.range(1984, 1999);
    g.month = rng.range(1, 12);
    // Stopping at 28 gives a valid date in any month, February included.
    g.day = rng.range(1, 28);
    g.jpNames = rng.chance(0.2);
    return g;
}

// Track titles of a game: distinct where the list allows, numbered stages otherwise.
std::vector<Pair> trackTitles(Rng& rng, int count, std::vector<std::string>& storage) {
    // Shuffles indices rather than the constant table, so titles come without repeats until the
    // list runs out.
    std::vector<std::size_t> order(kTrackTitles.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Fisher-Yates from the back: position i - 1 is swapped with one in 0 to i - 1, then left
    // alone. The modulo is never zero because the loop stops at i = 1.
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.next() % i]);
    storage.clear();
    // The returned pairs hold c_str() pointers into these strings, and a short string may keep its
    // characters inside the object. Reserving first means no push_back can move them and leave the
    // pointers dangling. Two strings per track is more than enough.
    storage.reserve(2 * static_cast<std::size_t>(count));
    for (int i = static_cast<int>(order.size()); i < count; ++i) {
        // Numbering starts again after the list: with 30 titles and a count of 32, the last two
        // tracks become "Stage 1" and "Stage 2".
        storage.push_back("Stage " + std::to_string(i - static_cast<int>(order.size()) + 1));
        storage.push_back("ステージ" + std::to_string(i - static_cast<int>(order.size()) + 1));
    }
    std::vector<Pair> out;
    for (int i = 0; i < count; ++i) {
        if (static_cast<std::size_t>(i) < order.size()) {
            out.push_back(kTrackTitles[order[i]]);
        } else {
            // Each extra track owns two neighbouring strings, English then Japanese. With 30
            // titles, track index 31 gives k = 2, so it reads storage[2] and storage[3].
            const std::size_t k = 2 * (static_cast<std::size_t>(i) - order.size());
            out.push_back({storage[k].c_str(), storage[k + 1].c_str()});
        }
    }
    return out;
}

// Pads to at least two digits, so names up to 99 sort in track order; a larger number is printed
// in full.
std::string two(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}


// ---- Synthetic VGM ---------------------------------------------------------------------

constexpr std::uint32_t kFmClock = 7670453;

// A log-uniform size in [lo, hi].
std::size_t logSize(Rng& rng, double lo, double hi) {
    // Draws evenly between the logarithms, so small sizes are as likely per octave as large ones.
    // With 50e3 and 500e3, a unit value of 0.5 gives about 158,000, the geometric mean, not
    // 275,000. Both bounds must be above zero.
    return static_cast<std::size_t>(std::exp(std::log(lo) + rng.unit() * (std::log(hi) - std::log(lo))));
}

// One chip write before it is serialized: two bytes in the stream for a PSG command, three for an
// FM one. makeChunk relies on cmd to tell them apart.
struct Write {
    std::uint8_t cmd, reg, value;  // PSG writes (0x50) use only `reg` as their data byte
};

// Makes one plausible register write from a single 64-bit draw, taking different shifts of it for
// the separate choices. Values are masked to fit their registers.
Write randomWrite(Rng& rng, bool fm) {
    const std::uint64_t r = rng.next();
    const int ch = static_cast<int>(r % 3);
    // A PSG-only machine takes this branch every time; an FM machine takes it for about one write
    // in six, so both of its chips are in use.
    if (!fm || (r >> 8) % 6 == 0) {
        // PSG: tone latch/data or attenuation.
        const int psgCh = static_cast<int>((r >> 12) % 4);
        // Both forms have bit 7 set, which marks a latch byte, with the channel in bits 5-6 and
        // four data bits below. Bit 4 selects attenuation. Channel 2 with data 5 gives 0xD5 as
        // attenuation or 0xC5 as tone.
        const std::uint8_t v = (r >> 16) % 3 == 0 ? static_cast<std::uint8_t>(0x90 | psgCh << 5 | ((r >> 20) & 0x0F))
                                                   : static_cast<std::uint8_t>(0x80 | psgCh << 5 | ((r >> 20) & 0x0F));
        return {0x50, v, 0};
    }
    // Commands 0x52 and 0x53 address the two register banks of the YM2612, with channels 1-3 in
    // the first and 4-6 in the second.
    const std::uint8_t port = static_cast<std::uint8_t>(0x52 + ((r >> 24) & 1));
    const std::uint8_t value = static_cast<std::uint8_t>(r >> 32);
    switch ((r >> 40) % 8) {
        // Key on/off exists only in the first bank, so the command is fixed at 0x52 and the second
        // bank's channels are named by adding 4 to the channel bits. Channel index 1 of bank two,
        // keyed on, is 0xF0 | 1 | 4 = 0xF5.
        case 0: return {0x52, 0x28, static_cast<std::uint8_t>(((r >> 48) & 1 ? 0xF0 : 0x00) | ch | (port == 0x53 ? 4 : 0))};
        // Six bits hold the block and the top of the frequency number.
        case 1: return {port, static_cast<std::uint8_t>(0xA4 + ch), static_cast<std::uint8_t>(value & 0x3F)};
        case 2: return {port, static_cast<std::uint8_t>(0xA0 + ch), value};
        // Total level takes seven bits; the step of 4 selects one of the four operators of channel
        // ch.
        case 3: return {port, static_cast<std::uint8_t>(0x40 + ch + 4 * ((r >> 50) % 4)), static_cast<std::uint8_t>(value & 0x7F)};
        case 4: return {port, static_cast<std::uint8_t>(0xB0 + ch), value};
        // 0xC0 keeps the left and right outputs both on, so no channel is muted by a random value;
        // 0x37 lets through only the two LFO sensitivity fields.
        case 5: return {port, static_cast<std::uint8_t>(0xB4 + ch), static_cast<std::uint8_t>(0xC0 | (value & 0x37))};
        // Covers the per-operator registers from 0x30 to 0x9E. Since ch is at most 2, the unused
        // fourth column of each group of four is not touched.
        default: return {port, static_cast<std::uint8_t>(0x30 + ch + 4 * ((r >> 50) % 28)), value};
    }
}

// A corpus VGM is no music, but a valid file libgme opens and plays: frames of YM2612 and
// SN76489 writes, each ending in a wait, from patterns that come round with some of their
// values changed, as a driver's output looks. The commands come in chunks a file strings
// together; a loose VGM keeps them as they are and a VGZ deflates the whole file. How much
// the patterns vary sets how well a chunk packs: the families below range from about 3x
// to 8x.

struct VgmChunk {
    Bytes raw;  // whole frames
    // Used for its size alone: corpusVgz compares it with raw to learn the family's compression
    // ratio. The files themselves are built from raw.
    DeflatedPiece packed;
    // The sum of the waits in raw. It must stay exact, because the header's total and loop lengths
    // are added up from it.
    std::uint32_t samples = 0;
};

// Chunks made with the same settings, so they may be strung together in any order. It must not be
// empty, since pickBody takes a remainder by its size.
struct ChunkFamily {
    std::vector<VgmChunk> chunks;
};

// Built once before the workers start and only read afterwards. VgmBody keeps pointers into it, so
// the vectors must not change while files are being built.
struct VgmPool {
    std::vector<ChunkFamily> fm, psg;
};

// Patterns of a chunk take this much in all, well inside deflate's 32 KiB window; a chunk
// is one to two times kChunkBytes long, so most of it repeats what came before.
constexpr double kBankBytes = 8000;
constexpr std::size_t kChunkBytes = 131072;

// First makes a small bank of random patterns, then replays them in random order with some values
// changed until the chunk is long enough. The repeats are what deflate finds; changeOf64 sets how
// often they are disturbed.
VgmChunk makeChunk(Rng& rng, bool fm, unsigned changeOf64, int level, double bytesPerFrame) {
    // One byte is set aside for the usual wait command. The FM divisor is the average write
    // length: five in six writes take 3 bytes and one in six takes 2, about 2.8. At 100 bytes a
    // frame this gives some 35 writes.
    const double writesPerFrame = std::max(1.0, (bytesPerFrame - 1) / (fm ? 2.8 : 2.0));
    const int patterns = rng.range(3, 6);
    // Splits the bank's budget evenly: with 4 patterns and 100 bytes a frame, 8000 / 4 / 100 = 20
    // frames each.
    const int framesPer = std::max(2, static_cast<int>(kBankBytes / patterns / bytesPerFrame));
    std::vector<std::vector<std::vector<Write>>> bank(static_cast<std::size_t>(patterns));
    for (auto& p : bank) {
        p.resize(static_cast<std::size_t>(framesPer));
        for (auto& frame : p) {
            // Frames hold from half to one and a half times the average, so their lengths vary
            // while the mean stays near the target.
            const int n = static_cast<int>(writesPerFrame * (0.5 + rng.unit()));
            for (int i = 0; i < n; ++i) frame.push_back(randomWrite(rng, fm));
        }
    }
    VgmChunk c;
    const std::size_t size = kChunkBytes + rng.next() % kChunkBytes;
    // Some spare room, because the loop tests the size only between patterns and so runs past it.
    // Stopping there also keeps the last frame whole.
    c.raw.reserve(size + 4096);
    while (c.raw.size() < size) {
        for (const auto& frame : bank[rng.next() % bank.size()]) {
            // One draw serves six writes at ten bits each: six decide whether to change and four
            // by how much. With 4 bits left, the test below fetches a new draw.
            std::uint64_t bits = rng.next();
            int left = 64;
            for (const Write& w : frame) {
                if (left < 10) {
                    bits = rng.next();
                    left = 64;
                }
                // A changeOf64 of 6 alters 6 in 64 writes, a little over 9%.
                const bool change = (bits & 63) < changeOf64;
                const std::uint8_t delta = static_cast<std::uint8_t>(1 + ((bits >> 6) & 15));
                bits >>= 10;
                left -= 10;
                if (w.cmd == 0x50) {
                    c.raw.push_back(0x50);
                    // Only the low four bits may flip, so the register and channel in the latch
                    // byte stay as the pattern had them. A delta of 16 masks to 0 and leaves the
                    // byte unchanged.
                    c.raw.push_back(change ? static_cast<std::uint8_t>(w.reg ^ (delta & 0x0F)) : w.reg);
                } else {
                    c.raw.push_back(w.cmd);
                    c.raw.push_back(w.reg);
                    // The register stays put and only its value moves; the cast wraps at 256, so
                    // 0xFF plus 2 becomes 0x01.
                    c.raw.push_back(change ? static_cast<std::uint8_t>(w.value + delta) : w.value);
                }
            }
            // About one frame in sixteen waits an irregular 600 to 899 samples through the general
            // wait command, low byte first: 700 is written as 0x61 0xBC 0x02.
            if (rng.next() % 16 == 0) {
                const std::uint16_t n = static_cast<std::uint16_t>(600 + rng.next() % 300);
                c.raw.push_back(0x61);
                c.raw.push_back(static_cast<std::uint8_t>(n & 0xFF));
                c.raw.push_back(static_cast<std::uint8_t>(n >> 8));
                c.samples += n;
            } else {
                // The short form for one 60 Hz frame: 735 samples at VGM's fixed 44100 Hz.
                c.raw.push_back(0x62);
                c.samples += 735;
            }
        }
    }
    // Packed at the family's own level; the resulting size is what corpusVgz measures by.
    c.packed = deflatePiece(c.raw.data(), c.raw.size(), level, false);
    return c;
}

// Fills both halves of the pool from one generator in sequence, so the loop order and the texture
// list are part of what the seed determines. It makes 2 x 6 x 8 = 96 chunks.
VgmPool makePool(std::uint64_t seed) {
    Rng rng(seed);
    // Texture of each family: values changed (of 64) and deflate level.
    struct Texture {
        unsigned changeOf64;
        int level;
    };
    // Fewer changed values pack tighter. The last entry repeats the rate of the third at a higher
    // deflate level.
    const Texture textures[] = {{6, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {3, 6}};
    VgmPool pool;
    for (bool fm : {true, false}) {
        for (const Texture& t : textures) {
            ChunkFamily family;
            // Drawn once per family, so its eight chunks have a similar density: 40 to 200 bytes a
            // frame with FM, 16 to 64 without.
            const double bytesPerFrame = fm ? 40 + rng.unit() * 160 : 16 + rng.unit() * 48;
            for (int i = 0; i < 8; ++i) family.chunks.push_back(makeChunk(rng, fm, t.changeOf64, t.level, bytesPerFrame));
            (fm ? pool.fm : pool.psg).push_back(std::move(family));
        }
    }
    return pool;
}

// A VGM's commands as chunks of one family, about `rawSize` bytes, looping (70%) after an
// intro of one to three chunks.
struct VgmBody {
    bool fm = false;
    // Borrowed from the pool; the same chunk may appear more than once.
    std::vector<const VgmChunk*> chunks;
    VgmLayout layout;
    // Counts the set-up writes, the chunks and the end command, without header or tags. It goes
    // into the header before the data is written, so it must match what bodyVgm appends.
    std::size_t dataSize = 0;
};

// Chooses which chunks a file strings together and works out its header figures, copying no music
// data. bodyVgm does the copying later.
VgmBody pickBody(Rng& rng, const ChunkFamily& family, bool fm, std::size_t rawSize) {
    VgmBody body;
    body.fm = fm;
    const bool loops = rng.chance(0.7);
    const std::size_t intro = static_cast<std::size_t>(rng.range(1, 3));
    body.layout.version = rng.chance(0.5) ? 0x151 : 0x150;
    // A zero clock in a VGM header means the chip is absent.
    body.layout.fmClock = fm ? kFmClock : 0;
    // Must equal the length of setupWrites(true), three writes of three bytes. If that list
    // changes, this has to follow, or the sizes and the loop offset are wrong.
    body.dataSize = fm ? 9 : 0;  // the FM set-up writes
    std::uint32_t loopSample = 0;
    // Runs until the size is reached and at least one chunk follows the intro, so a loop is never
    // empty. The second condition can exceed rawSize: an intro of 3 needs four chunks, at least
    // 524,288 bytes, even if 150,000 were asked for.
    while (body.dataSize < rawSize || body.chunks.size() <= intro) {
        // True on exactly one pass, as each adds one chunk. The loop point therefore falls between
        // chunks, on a command boundary, and is measured from the start of the data.
        if (loops && body.chunks.size() == intro) {
            body.layout.loopAt = body.dataSize;
            loopSample = body.layout.totalSamples;
        }
        const VgmChunk& c = family.chunks[rng.next() % family.chunks.size()];
        body.chunks.push_back(&c);
        body.dataSize += c.raw.size();
        body.layout.totalSamples += c.samples;
    }
    // The loop length is everything after the intro: with 900,000 samples in all and 200,000
    // before the mark it is 700,000. A file that does not loop keeps the layout's default.
    if (loops) body.layout.loopSamples = body.layout.totalSamples - loopSample;
    body.dataSize += 1;  // the end command
    return body;
}

Bytes setupWrites(bool fm) {
    // DAC off, LFO off, channel 3 in normal mode.
    return fm ? Bytes{0x52, 0x2B, 0x00, 0x52, 0x22, 0x00, 0x52, 0x27, 0x00} : Bytes{};
}

// Writes header, set-up, chunks, end command and tags, in that order. The tags are built first
// because the header needs their size.
Bytes bodyVgm(const VgmBody& body, const Gd3& gd3) {
    const Bytes tags = gd3Chunk(gd3);
    Bytes out = vgmHeader(body.layout, body.dataSize, tags.size());
    const Bytes setup = setupWrites(body.fm);
    out.reserve(out.size() + body.dataSize + tags.size());
    out.insert(out.end(), setup.begin(), setup.end());
    for (const VgmChunk* c : body.chunks) out.insert(out.end(), c->raw.begin(), c->raw.end());
    // The end-of-data command, the extra byte pickBody counted. Without it a player would run on
    // into the tags.
    out.push_back(0x66);
    out.insert(out.end(), tags.begin(), tags.end());
    return out;
}

// A VGZ is the whole file deflated in one go, as gzip writes one: its blocks and their
// references back run across the tags as in a real collection, so a reader that wants the
// tags at the end finds no shortcut the corpus made for it.
Bytes bodyVgz(const VgmBody& body, const Gd3& gd3) { return gzip(bodyVgm(body, gd3), 6); }

// With englishOnly the Japanese fields stay empty, as in partly tagged rips; the date and ripper
// are set in both cases.
Gd3 gameGd3(const Game& g, const Pair& title, const VgmSystem& sys, bool englishOnly) {
    Gd3 t;
    t.track = title.en;
    t.game = g.en;
    t.system = sys.en;
    t.author = g.composer;
    if (!englishOnly) {
        t.trackJp = title.jp;
        t.gameJp = g.jp;
        t.systemJp = sys.jp;
        t.authorJp = g.composerJp;
    }
    t.date = g.date();
    t.ripper = "tolvar-demogen";
    return t;
}

// A VGZ of a log-uniform 50-500 KB.
Bytes corpusVgz(Rng& rng, const VgmPool& pool, bool fm, const Gd3& tags) {
    // The family is chosen first, since the raw size to aim for depends on how well that family
    // packs.
    const ChunkFamily& family = rng.pick(fm ? pool.fm : pool.psg);
    const std::size_t packed = logSize(rng, 50e3, 500e3);
    // Aim by the family's own ratio, so the packed size lands where it was meant to.
    std::size_t raw = 0, deflated = 0;
    for (const VgmChunk& c : family.chunks) {
        raw += c.raw.size();
        deflated += c.packed.data.size();
    }
    // If the family shrinks 5 to 1, a wish for 100,000 packed bytes asks pickBody for 500,000 raw
    // ones. It is an estimate: the whole file is deflated again at level 6, and pickBody adds
    // whole chunks.
    const double ratio = static_cast<double>(raw) / static_cast<double>(deflated);
    return bodyVgz(pickBody(rng, family, fm, static_cast<std::size_t>(packed * ratio)), tags);
}

// An uncompressed VGM of a log-uniform 150 KB - 1.5 MB.
Bytes corpusVgm(Rng& rng, const VgmPool& pool, bool fm, const Gd3& tags) {
    const ChunkFamily& family = rng.pick(fm ? pool.fm : pool.psg);
    return bodyVgm(pickBody(rng, family, fm, logSize(rng, 150e3, 1500e3)), tags);
}

// ---- Plan ------------------------------------------------------------------------------

enum class Kind { VgzPack, Vgz7z, VgmFolder, VgmLoose, Nsf, NsfM3u, Nsfe, SpcFolder, SpcPack, Chip };

// All a worker needs to know to build one collection. Nothing in it changes after planning, so
// jobs can run in any order on any thread.
struct Job {
    Kind kind = Kind::Nsf;
    // Also decides some contents: buildVgmLoose reads the format from the extension.
    std::string path;         // relative: the archive, the file or the folder
    int count = 1;            // music files
    // Starts the job's private generator in build, which keeps its bytes independent of the other
    // jobs.
    std::uint64_t seed = 0;
    // An index into kVgmSystems for the VGM kinds and into kChipSystems for Kind::Chip; the NSF
    // and SPC kinds leave it at 0.
    int systemIndex = 0;      // VGM system or chip system
    Game game;                // whose music it is: names folders, files and tags
    int titleIndex = 0;       // a loose file's track title in kTrackTitles
    // Zero-based, so index 0 is the file named "01 ...". Filled by markBroken once every job is
    // known.
    std::vector<int> broken;  // indices of music files written broken (loose files only)
};

Job makeJob(Kind kind, int count) {
    Job job;
    job.kind = kind;
    job.count = count;
    return job;
}

struct Plan {
    std::vector<Job> jobs;
    // The directories to create before any file is written: the parent for a single file, the
    // collection's own folder for an unpacked one. The set removes repeats.
    std::set<std::string> folders;
};

// Chip systems of the "other" share.
struct ChipSystem {
    const char* folder;
    const char* ext;
};
// The position is the case number in buildChip's switch, with the last entry handled by its
// default. Reordering here without changing the switch would put one format's data under another's
// extension.
const std::vector<ChipSystem> kChipSystems{
    {"Game Boy", "gbs"}, {"PC Engine", "hes"}, {"MSX", "kss"}, {"ZX Spectrum", "ay"}, {"Atari XL", "sap"},
    {"Mega Drive GYM", "gym"},
};

// A title as a file name: no folder separators, and none of the marks other systems refuse.
std::string sanitize(const std::string& text) {
    // Working byte by byte is fine for UTF-8, because the replaced marks are ASCII and never occur
    // inside a multibyte character.
    std::string s;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A colon before a space becomes a dash with space around it: "Lost Saga: The Second Act"
        // turns into "Lost Saga - The Second Act". The space itself is copied on the next pass.
        if (c == ':' && i + 1 < text.size() && text[i + 1] == ' ') s += " -";
        else if (c == '/' || c == ':' || c == '?' || c == '*' || c == '"' || c == '\\') s += '-';
        else s += c;
    }
    return s;
}

// Decides the whole corpus on one thread with one generator: which collections exist, their paths,
// sizes and seeds. The order of the calls is therefore part of the result, and plan may be called
// once per object because it moves the plan out.
class Planner {
public:
    // The seed is widened to 64 bits before the shift, so none of its bits are lost, and it enters
    // twice so that a small seed reaches higher bits too.
    explicit Planner(std::uint32_t seed) : rng_(0xC0FFEE00ull ^ (static_cast<std::uint64_t>(seed) << 17) ^ seed) {}

    // Turns the number of music files into jobs, kind by kind. Each share is spent until nothing
    // is left, so the jobs' counts add up to the shares.
    Plan plan(int total) {
        const int packShare = static_cast<int>(std::lround(total * 0.35));
        const int looseVgm = static_cast<int>(std::lround(total * 0.10));
        const int nsf = static_cast<int>(std::lround(total * 0.25));
        const int other = static_cast<int>(std::lround(total * 0.05));
        // SPC files take what the rounded shares leave, so rounding errors end up here. A total of
        // 1000 gives 350 packed VGZ, 100 unpacked VGM, 250 NSF, 50 other and 250 SPC.
        const int spc = std::max(0, total - packShare - looseVgm - nsf - other);

        for (int left = packShare, i = 0; left > 0; ++i) {
            // 10-40 tracks a pack; no small remainder left for a last one.
            int n = std::min(left, rng_.range(10, 40));
            // With 45 left and 38 drawn, 7 would remain, so the pack takes 35 and leaves 10. With
            // 25 left and 20 drawn, it takes all 25. A pack can have fewer than 10 tracks only if
            // the whole share is that small.
            if (left - n > 0 && left - n < 10) n = left <= 40 ? left : left - 10;
            left -= n;
            // The second pack and every twelfth after it is a 7z archive; the rest are zips.
            addPack(i % 12 == 1 ? Kind::Vgz7z : Kind::VgzPack, n);
        }
        for (int left = looseVgm, i = 0; left > 0; ++i) {
            // Every third round adds single files, the others a folder. Fewer than 3 remaining
            // files also go in singly, so a folder holds at least 3.
            if (i % 3 == 2 || left < 3) {
                const int n = std::min(left, rng_.range(1, 3));
                left -= n;
                for (int k = 0; k < n; ++k) addLooseVgm();
            } else {
                const int n = std::min(left, rng_.range(3, 15));
                left -= n;
                addVgmFolder(n);
            }
        }
        // The NSFe test comes first and wins where both match, as at i = 17. Otherwise every
        // fourth file, from the second on, gets a playlist.
        for (int i = 0; i < nsf; ++i) addNsf(i % 13 == 4 ? Kind::Nsfe : i % 4 == 1 ? Kind::NsfM3u : Kind::Nsf);
        for (int left = spc, i = 0; left > 0; ++i) {
            const int n = std::min(left, rng_.range(5, 30));
            left -= n;
            addSpc(i % 7 == 1 ? Kind::SpcPack : Kind::SpcFolder, n);
        }
        for (int i = 0; i < other; ++i) addChip(i % static_cast<int>(kChipSystems.size()));

        // Half a percent, rounded to nearest: 99 files give 0 broken ones, 100 give 1 and 1000
        // give 5. This has to come after the last add call, because it chooses among all the jobs.
        markBroken((total + 100) / 200);
        return std::move(plan_);
    }

private:
    // Folders 1-4 deep: a root, optional sorting levels, then the collection's own name.
    std::string folder(const std::vector<std::string>& roots, const std::vector<std::string>& middles) {
        std::string path = rng_.pick(roots);
        if (!middles.empty() && rng_.chance(0.5)) path += "/" + rng_.pick(middles);
        return path;
    }

    // Reserves a path and returns it, numbered if already taken. Two jobs with one path would have
    // workers writing to the same file.
    std::string unique(const std::string& path) {
        std::string p = path;
        const std::size_t dot = path.rfind('.');
        // A dot counts as an extension only when no slash follows it, so a dot in a folder name is
        // not mistaken for one.
        const bool hasExt = dot != std::string::npos && path.find('/', dot) == std::string::npos;
        // The insert is both the test and the reservation. Each try starts from the original path,
        // so "a.nsf" becomes "a (2).nsf" and then "a (3).nsf", not "a (2) (3).nsf".
        for (int n = 2; !used_.insert(p).second; ++n)
            p = hasExt ? path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot)
                       : path + " (" + std::to_string(n) + ")";
        return p;
    }

    // Takes the directory that must exist before writing: the parent for a file or archive, the
    // job's own path for a folder collection. The seed is drawn here, after the draws that shaped
    // the job.
    void add(Job job, const std::string& dir) {
        job.seed = rng_.next();
        plan_.folders.insert(dir);
        plan_.jobs.push_back(std::move(job));
    }

    // Sorts by the first byte. Callers pass the English name, so a game whose files are named in
    // Japanese is still filed under its Latin letter.
    std::string letters(const std::string& name) {
        const unsigned char c = name.empty() ? 'A' : static_cast<unsigned char>(name[0]);
        if (c >= 'A' && c <= 'F') return "A-F";
        if (c >= 'G' && c <= 'M') return "G-M";
        if (c >= 'N' && c <= 'S') return "N-S";
        if (c >= 'T' && c <= 'Z') return "T-Z";
        return "その他";
    }

    void addPack(Kind kind, int n) {
        Job job = makeJob(kind, n);
        job.systemIndex = rng_.chance(0.75) ? rng_.range(0, 2) : rng_.range(3, 4);
        const VgmSystem& sys = kVgmSystems[job.systemIndex];
        const Game g = makeGame(rng_);
        job.game = g;
        std::string dir = rng_.pick(std::vector<std::string>{"VGM", "vgmrips packs", "Game Music/VGM", "ゲーム音楽/VGM"}) +
                          "/" + sys.folder;
        if (rng_.chance(0.4)) dir += "/" + letters(g.en);
        // Both extensions hold the same kind of archive; buildVgzPack goes by the job's kind, not
        // by the name.
        const std::string ext = kind == Kind::Vgz7z ? (rng_.chance(0.5) ? ".7z" : ".vgm7z") : ".zip";
        job.path = unique(dir + "/" + sanitize(g.name()) + " (" + sys.shortName + ")" + ext);
        add(std::move(job), dir);
    }

    void addVgmFolder(int n) {
        Job job = makeJob(Kind::VgmFolder, n);
        job.systemIndex = rng_.range(0, static_cast<int>(kVgmSystems.size()) - 1);
        const Game g = makeGame(rng_);
        job.game = g;
        const std::string dir = folder({"VGM/Unpacked", "Game Music/VGM", "音楽/未整理"}, {"Sega", "[rips]", "Old"});
        job.path = unique(dir + "/" + sanitize(g.name()) + " [" + std::to_string(g.year) + "]");
        // Copied first because add takes the job by value: the order in which arguments are
        // initialized is unspecified, so job.path could already be moved from when the second one
        // is read.
        const std::string own = job.path;
        add(std::move(job), own);
    }

    void addLooseVgm() {
        Job job = makeJob(Kind::VgmLoose, 1);
        job.systemIndex = rng_.range(0, static_cast<int>(kVgmSystems.size()) - 1);
        const Game g = makeGame(rng_);
        job.game = g;
        const std::string dir = folder({"VGM/Singles", "Downloads", "Downloads/VGM"}, {"new", "未整理"});
        // Fixed while planning, so that the title in the file name and the one in the tags are the
        // same.
        job.titleIndex = static_cast<int>(rng_.next() % kTrackTitles.size());
        job.path = unique(dir + "/" + sanitize(g.name()) + " - " + kTrackTitles[job.titleIndex].en +
                          (rng_.chance(0.6) ? ".vgz" : ".vgm"));
        add(std::move(job), dir);
    }

    void addNsf(Kind kind) {
        Job job = makeJob(kind, 1);
        const Game g = makeGame(rng_);
        job.game = g;
        std::string dir = folder({"NSF", "Game Music/NES", "ファミコン"}, {g.company, g.companyJp, "Unsorted"});
        if (rng_.chance(0.3)) dir += "/" + sanitize(g.name());
        const std::string base = sanitize(g.name()) + (rng_.chance(0.5) ? " (" + g.company + ")" : " [" + std::to_string(g.year) + "]");
        job.path = unique(dir + "/" + base + (kind == Kind::Nsfe ? ".nsfe" : ".nsf"));
        add(std::move(job), dir);
    }

    void addSpc(Kind kind, int n) {
        Job job = makeJob(kind, n);
        const Game g = makeGame(rng_);
        job.game = g;
        std::string dir = rng_.pick(std::vector<std::string>{"SPC", "Game Music/SNES", "スーパーファミコン"});
        if (rng_.chance(0.5)) dir += "/" + letters(g.en);
        if (kind == Kind::SpcPack) {
            job.path = unique(dir + "/" + sanitize(g.name()) + " (SPC).zip");
            add(std::move(job), dir);
        } else {
            job.path = unique(dir + "/" + sanitize(g.name()) + " [SPC]");
            const std::string own = job.path;
            add(std::move(job), own);
        }
    }

    void addChip(int system) {
        Job job = makeJob(Kind::Chip, 1);
        job.systemIndex = system;
        const Game g = makeGame(rng_);
        job.game = g;
        // With no middle folders to offer, folder returns the bare root and makes no chance draw.
        const std::string dir = folder({"Other Systems", "Game Music/Misc", "その他"}, {}) + "/" + kChipSystems[system].folder;
        job.path = unique(dir + "/" + sanitize(g.name()) + "." + kChipSystems[system].ext);
        add(std::move(job), dir);
    }

    // Broken files go among the loose ones, spread over the collection.
    void markBroken(int count) {
        // One slot for each music file that may be damaged, as a job index and a file index.
        // Archives, NSFe files and NSFs with a playlist are left out.
        std::vector<std::pair<std::size_t, int>> slots;
        for (std::size_t j = 0; j < plan_.jobs.size(); ++j) {
            const Kind k = plan_.jobs[j].kind;
            if (k == Kind::VgmFolder || k == Kind::VgmLoose || k == Kind::Nsf || k == Kind::SpcFolder || k == Kind::Chip)
                for (int i = 0; i < plan_.jobs[j].count; ++i) slots.push_back({j, i});
        }
        for (int b = 0; b < count && !slots.empty(); ++b) {
            // The chosen slot is erased, so no file is picked twice and a job with many files is
            // proportionally likelier to be hit. If there are fewer slots than asked for, the loop
            // ends early.
            const std::size_t pick = rng_.next() % slots.size();
            plan_.jobs[slots[pick].first].broken.push_back(slots[pick].second);
            slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(pick));
        }
    }

    Rng rng_;
    Plan plan_;
    // Every path handed out so far, compared byte for byte.
    std::set<std::string> used_;
};

// ---- Building --------------------------------------------------------------------------

struct Output {
    std::vector<std::pair<std::string, Bytes>> files;  // relative path, contents
    // Counts tracks, not files: a zip of 20 tunes adds 20, a playlist or text file adds nothing,
    // and a broken file still counts.
    int music = 0;
    std::vector<std::string> broken;
};

// NSF images shared by every worker (built before they start).
struct Shared {
    std::vector<NsfImage> nsf;
    VgmPool vgm;
};

// A deliberately broken copy: cut short inside its header (an interrupted copy), or
// garbage under the same name. Neither opens in any player.
Bytes breakFile(const Bytes& good, Rng& rng) {
    // Keeps the first 4 to 12 bytes, or the whole input if it is shorter, so a signature may
    // survive while the header does not.
    if (rng.chance(0.5)) return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(good.size(), 4 + rng.next() % 9)));
    // At least 64 bytes, otherwise a third of the good file: 30,000 bytes give 10,000 of noise.
    Bytes junk(std::max<std::size_t>(64, good.size() / 3));
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng.next());
    junk[0] = 0;  // never a real signature by chance
    return junk;
}

std::string fileName(int n, const Pair& title, bool jp, const char* ext) {
    // Track 3, "Boss Battle", as a VGZ becomes "03 Boss Battle.vgz".
    return two(n) + " " + sanitize(jp ? title.jp : title.en) + ext;
}

bool isBroken(const Job& job, int index) {
    return std::find(job.broken.begin(), job.broken.end(), index) != job.broken.end();
}

std::string packText(const Game& g, const char* system, const std::vector<Pair>& titles) {
    std::vector<std::string> l{g.en, g.jp, "", std::string("System: ") + system, "Composer: " + g.composer + " (" + g.composerJp + ")",
                               "Release date: " + g.date(), "", "Tracks:"};
    for (std::size_t i = 0; i < titles.size(); ++i) l.push_back(two(static_cast<int>(i) + 1) + ". " + titles[i].en);
    l.push_back("");
    l.push_back("Generated by tolvar-demogen for the import benchmark.");
    return crlf(l);
}

void buildVgzPack(const Job& job, Rng& rng, const Shared& shared, Output& out) {
    const VgmSystem& sys = kVgmSystems[job.systemIndex];
    const Game& g = job.game;
    // Declared outside the loop because the titles may point into it; it has to live as long as
    // they are used.
    std::vector<std::string> storage;
    const auto titles = trackTitles(rng, job.count, storage);
    std::vector<ZipEntry> entries;
    std::string m3u;
    for (int i = 0; i < job.count; ++i) {
        const std::string name = fileName(i + 1, titles[i], g.jpNames, ".vgz");
        // The last flag is set for the .vgz and .png entries, whose data is already deflated, and
        // left out for the text ones.
        entries.push_back({name, corpusVgz(rng, shared.vgm, sys.fm, gameGd3(g, titles[i], sys, false)), true});
        m3u += name + "\r\n";
    }
    const std::string base = sanitize(g.name());
    entries.push_back({base + ".m3u", bytesOf(m3u)});
    entries.push_back({base + ".txt", bytesOf(packText(g, sys.en, titles))});
    entries.push_back({base + ".png", makePng(rng.range(96, 160), rng.range(96, 160), static_cast<std::uint32_t>(rng.next())), true});
    out.files.push_back({job.path, job.kind == Kind::Vgz7z ? make7z(entries, "store") : makeZip(entries)});
    out.music += job.count;
}

void buildVgmFolder(const Job& job, Rng& rng, const Shared& shared, Output& out) {
    const VgmSystem& sys = kVgmSystems[job.systemIndex];
    const Game& g = job.game;
    std::vector<std::string> storage;
    const auto titles = trackTitles(rng, job.count, storage);
    // Drawn once for the folder, so its files agree on whether they carry Japanese tags; the
    // format is drawn for each track.
    const bool englishOnly = rng.chance(0.3);
    for (int i = 0; i < job.count; ++i) {
        const bool vgz = rng.chance(0.6);
        const Gd3 tags = gameGd3(g, titles[i], sys, englishOnly);
        Bytes data = vgz ? corpusVgz(rng, shared.vgm, sys.fm, tags) : corpusVgm(rng, shared.vgm, sys.fm, tags);
        // Track files here get English names even when the folder has a Japanese one.
        const std::string path = job.path + "/" + fileName(i + 1, titles[i], false, vgz ? ".vgz" : ".vgm");
        if (isBroken(job, i)) {
            // The good file is built first and then damaged, so the tracks before it come out the
            // same as without the damage.
            data = breakFile(data, rng);
            out.broken.push_back(path);
        }
        out.files.push_back({path, std::move(data)});
    }
    if (rng.chance(0.5)) out.files.push_back({job.path + "/" + sanitize(g.en) + ".txt", bytesOf(packText(g, sys.en, titles))});
    out.music += job.count;
}

void buildVgmLoose(const Job& job, Rng& rng, const Shared& shared, Output& out) {
    const VgmSystem& sys = kVgmSystems[job.systemIndex];
    const Game& g = job.game;
    const Gd3 tags = gameGd3(g, kTrackTitles[job.titleIndex], sys, rng.chance(0.3));
    // The planner chose the extension, and the contents must follow it.
    Bytes data = job.path.ends_with(".vgz") ? corpusVgz(rng, shared.vgm, sys.fm, tags)
                                            : corpusVgm(rng, shared.vgm, sys.fm, tags);
    if (isBroken(job, 0)) {
        data = breakFile(data, rng);
        out.broken.push_back(job.path);
    }
    out.files.push_back({job.path, std::move(data)});
    out.music += 1;
}

void buildNsf(const Job& job, Rng& rng, const Shared& shared, Output& out) {
    const Game& g = job.game;
    // Many files share one of a few assembled images; they differ in tags, size and filler.
    const NsfImage& image = shared.nsf[rng.next() % shared.nsf.size()];
    if (job.kind == Kind::Nsfe) {
        NsfeTags tags{g.en, g.composer, std::to_string(g.year) + " " + g.company, "tolvar-demogen", {}, {}, {}, {}};
        std::vector<std::string> storage;
        for (const Pair& t : trackTitles(rng, image.songs, storage)) {
            tags.titles.push_back(t.en);
            tags.timeMs.push_back(rng.range(20, 200) * 1000);
            tags.fadeMs.push_back(rng.chance(0.5) ? 8000 : 5000);
        }
        // Half of the files list their songs backwards, zero-based, so the playing order differs
        // from the stored order.
        if (rng.chance(0.5))
            for (int i = image.songs - 1; i >= 0; --i) tags.playlist.push_back(static_cast<std::uint8_t>(i));
        out.files.push_back({job.path, nsfeFile(image, tags)});
        out.music += 1;
        return;
    }
    Bytes filler(4096);
    fillPlausible(filler, 0, rng);
    // From 10,000 to 60,000 bytes, both ends included.
    const std::size_t size = 10000 + rng.next() % 50001;
    Bytes data = nsfFile(image, g.en, g.composer, std::to_string(g.year) + " " + g.company, size, filler);
    if (isBroken(job, 0)) {
        data = breakFile(data, rng);
        out.broken.push_back(job.path);
    }
    out.files.push_back({job.path, std::move(data)});
    out.music += 1;
    if (job.kind == Kind::NsfM3u) {
        // The playlist lies beside the NSF, so its entries name the bare file without a folder.
        const std::string fileOnly = fs::path(job.path).filename().string();
        std::vector<std::string> l{"# @TITLE " + g.jp, "# @ARTIST " + g.composerJp, "# @COMPANY " + g.companyJp,
                                   "# @DATE " + g.date(), "#"};
        std::vector<std::string> storage;
        const auto titles = trackTitles(rng, image.songs, storage);
        // Track numbers in the playlist start at 1, while the titles are indexed from 0.
        for (int t = 1; t <= image.songs; ++t)
            l.push_back(fileOnly + "::NSF," + std::to_string(t) + "," + titles[t - 1].jp + "," +
                        mss(rng.range(20, 180)) + ",," + std::to_string(rng.range(3, 10)) + ",");
        // Swaps the four characters ".nsf", which addNsf gives this kind, for ".m3u". As the NSF
        // path is unique, so is this one.
        const std::string m3u = job.path.substr(0, job.path.size() - 4) + ".m3u";
        // NEZplug playlists are Shift-JIS; a name the code page lacks stays as it is.
        Bytes text;
        try {
            text = bytesOf(toShiftJis(crlf(l)));
        } catch (const std::runtime_error&) {
            // The whole playlist falls back to its unconverted text, not just the name that
            // failed.
            text = bytesOf(crlf(l));
        }
        out.files.push_back({m3u, std::move(text)});
    }
}

SpcTags spcTags(const Game& g, const Pair& title, Rng& rng) {
    SpcTags t;
    t.song = title.en;
    t.game = g.en;
    t.artist = g.composer;
    t.dumper = "tolvar";
    t.comment = rng.chance(0.3) ? "Original arrangement" : "";
    t.publisher = g.company;
    t.day = g.day;
    t.month = g.month;
    // Game years start at 1984, so earlier ones are raised to 1990 here: a game of 1986 is tagged
    // 1990 with its own day and month.
    t.year = std::max(g.year, 1990);
    t.seconds = rng.range(30, 240);
    t.fadeMs = rng.chance(0.5) ? 10000 : 5000;
    t.binary = rng.chance(0.3);
    t.xid6 = rng.chance(0.25);
    return t;
}

void buildSpc(const Job& job, Rng& rng, Output& out) {
    const Game& g = job.game;
    std::vector<std::string> storage;
    const auto titles = trackTitles(rng, job.count, storage);
    std::vector<ZipEntry> entries;
    for (int i = 0; i < job.count; ++i) {
        const std::string name = fileName(i + 1, titles[i], g.jpNames, ".spc");
        Bytes data = makeSpc(spcTags(g, titles[i], rng), rng);
        if (job.kind == Kind::SpcPack) {
            entries.push_back({name, std::move(data)});
            // Files inside an archive skip the damage step; markBroken does not offer them either.
            continue;
        }
        const std::string path = job.path + "/" + name;
        if (isBroken(job, i)) {
            data = breakFile(data, rng);
            out.broken.push_back(path);
        }
        out.files.push_back({path, std::move(data)});
    }
    if (job.kind == Kind::SpcPack) out.files.push_back({job.path, makeZip(entries)});
    out.music += job.count;
}

void buildChip(const Job& job, Rng& rng, Output& out) {
    const Game& g = job.game;
    // The track count is drawn once and shared, so the AY titles below match the number in the
    // tags.
    ChipTags tags{g.en, g.composer, std::to_string(g.year) + " " + g.company, rng.range(1, 24)};
    Bytes data;
    switch (job.systemIndex) {
        case 0: data = makeGbs(tags, logSize(rng, 4e3, 64e3), rng); break;
        case 1: data = makeHes(tags, logSize(rng, 16e3, 256e3), rng); break;
        case 2: data = makeKss(logSize(rng, 8e3, 40e3), rng); break;
        case 3: {
            std::vector<std::string> storage, names;
            for (const Pair& t : trackTitles(rng, tags.tracks, storage)) names.push_back(t.en);
            data = makeAy(tags, names, logSize(rng, 2e3, 24e3), rng);
            break;
        }
        case 4: data = makeSap(tags, logSize(rng, 2e3, 24e3), rng); break;
        default: data = makeGym(tags, rng.range(60, 200), rng); break;
    }
    if (isBroken(job, 0)) {
        data = breakFile(data, rng);
        out.broken.push_back(job.path);
    }
    out.files.push_back({job.path, std::move(data)});
    out.music += 1;
}

Output build(const Job& job, const Shared& shared) {
    // A fresh generator from the job's own seed: which worker runs the job, and when, has no
    // effect on the bytes.
    Rng rng(job.seed);
    Output out;
    switch (job.kind) {
        case Kind::VgzPack:
        case Kind::Vgz7z: buildVgzPack(job, rng, shared, out); break;
        case Kind::VgmFolder: buildVgmFolder(job, rng, shared, out); break;
        case Kind::VgmLoose: buildVgmLoose(job, rng, shared, out); break;
        case Kind::Nsf:
        case Kind::NsfM3u:
        case Kind::Nsfe: buildNsf(job, rng, shared, out); break;
        case Kind::SpcFolder:
        case Kind::SpcPack: buildSpc(job, rng, out); break;
        case Kind::Chip: buildChip(job, rng, out); break;
    }
    return out;
}

// What every worker reads: the VGM chunks, and the corpus NSFs' songs (a few sets of the
// demo tunes, so files differ in size and count).
Shared makeShared(std::uint32_t seed) {
    using score::TuneId;
    Shared s;
    // The pool has a seed of its own, so changes to the planner's draws leave the chunks as they
    // are.
    s.vgm = makePool(0x5EED0000ull + seed);
    const std::vector<std::vector<NsfSong>> sets{
        nsfSongs(),
        {{TuneId::Twinkle, 0, 9, 0x8A, 0x76, 0xFF, 33, 52, true},
         {TuneId::AmazingGrace, 12, 11, 0x4B, 0x74, 0xFF, 33, 55, true},
         {TuneId::Saints, 12, 8, 0x4C, 0xB5, 0xFF, 36, 55, false}},
        {{TuneId::OdeToJoy, 0, 9, 0x88, 0x35, 0x30, 36, 55, true},
         {TuneId::DrunkenSailor, 12, 8, 0x87, 0x47, 0xFF, 36, 55, true},
         {TuneId::AuldLangSyne, 12, 11, 0x8F, 0x74, 0xFF, 33, 53, true},
         {TuneId::JingleBells, 0, 7, 0x88, 0x76, 0xFF, 36, 55, false},
         {TuneId::Greensleeves, 0, 10, 0x8A, 0x74, 0xFF, 33, 48, true},
         {TuneId::Sakura, 12, 12, 0x8F, 0x35, 0xFF, 33, 57, true},
         {TuneId::FrereJacques, 0, 9, 0x87, 0x47, 0x30, 36, 55, true},
         {TuneId::YankeeDoodle, 12, 8, 0x4B, 0xB5, 0x30, 31, 55, true}},
    };
    for (const auto& songs : sets) s.nsf.push_back(assembleNsf(songs));
    return s;
}

}  // namespace

// Plans, prepares the shared tables, creates the folders, then lets the workers build and write
// the jobs. It throws on a bad count, a folder that cannot be created or a failed job; files
// written before a failure stay on disk.
ImportCorpusStats writeImportCorpus(const std::string& dir, int musicFiles, std::uint32_t seed) {
    if (musicFiles < 1) throw std::invalid_argument("the corpus needs at least one music file");
    const Plan plan = Planner(seed).plan(musicFiles);
    const Shared shared = makeShared(seed);

    // Done before any worker starts, so that they have only files to write. A folder that already
    // exists is not an error.
    for (const std::string& f : plan.folders) {
        std::error_code ec;
        fs::create_directories(fs::path(joinPath(dir, f)), ec);
        if (ec) throw std::runtime_error("cannot create folder " + joinPath(dir, f) + ": " + ec.message());
    }

    struct Result {
        int music = 0, files = 0;
        std::uint64_t bytes = 0;
        std::vector<std::string> broken;
        std::string error;
    };
    // Sized once and not resized, so each worker can fill the slot of its own job without a lock.
    // The joins below make the values visible to this thread.
    std::vector<Result> results(plan.jobs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // The atomic increment gives each index to one worker. The counter may end above the
        // number of jobs, since each worker takes one more index to find out that nothing is left.
        for (std::size_t j; !failed && (j = next++) < plan.jobs.size();) {
            Result& r = results[j];
            try {
                Output out = build(plan.jobs[j], shared);
                for (const auto& [path, data] : out.files) {
                    writeFile(joinPath(dir, path), data);
                    ++r.files;
                    r.bytes += data.size();
                }
                r.music = out.music;
                r.broken = std::move(out.broken);
            } catch (const std::exception& e) {
                // An exception leaving a thread's function would end the program, so it is kept as
                // text and thrown again after the joins. The flag stops the others from taking new
                // jobs; those under way are finished.
                r.error = e.what();
                failed = true;
            }
        }
    };
    // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1 and
    // caps large machines at 8.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is a worker itself, so the corpus is completed even
    // if no thread can be started.
    for (unsigned i = 1; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers: the same files, only slower
        }
    }
    work();
    // Must come before the results are read, and before the vector is destroyed: destroying a
    // joinable std::thread ends the program.
    for (std::thread& t : threads) t.join();

    ImportCorpusStats stats;
    // Goes through the slots in job order, so the list of broken files, and which error is
    // reported if several jobs failed, does not depend on which worker finished first.
    for (const Result& r : results) {
        if (!r.error.empty()) throw std::runtime_error(r.error);
        stats.musicFiles += r.music;
        stats.files += r.files;
        stats.bytes += r.bytes;
        stats.broken.insert(stats.broken.end(), r.broken.begin(), r.broken.end());
    }
    return stats;
}

}  // namespace demogen
