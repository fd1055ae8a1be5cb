// The music checks' model of how libgme reads a VGM command stream, against libgme itself:
// where the checks think a command ends must be where libgme goes on, or a check could
// pass a command libgme then runs.
#include "gamefiles/musiccheck.h"
#include "gamefiles/musickinds.h"
#include "gamefiles/vgmcommands.h"

#include "sidfile.h"

#include <gme/gme.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

// A VGM 1.50 file for the PSG alone: two tones on, `cmd`, then twelve one-sample waits of
// which the `endAt`-th (from 1) is an end command, then a wait of 1.5 s. Where libgme goes
// on after `cmd` decides whether it meets that end command (the music stops at once) or
// takes it for an operand (it plays on through the long wait).
Bytes probe(std::uint8_t cmd, int endAt) {
    Bytes v(0x40, 0);
    std::memcpy(v.data(), "Vgm ", 4);
    put32(v, 0x08, 0x150);
    put32(v, 0x0C, 3579545);
    put32(v, 0x34, 0x0C);
    // Channels 0 and 1 at full volume: an operand taken for Game Gear stereo leaves one on.
    for (std::uint8_t b : {0x50, 0x8F, 0x50, 0x10, 0x50, 0x90, 0x50, 0xAF, 0x50, 0x10, 0x50, 0xB0}) v.push_back(b);
    v.push_back(cmd);
    for (int i = 1; i <= 12; ++i) v.push_back(i == endAt ? 0x66 : 0x70);
    for (std::uint8_t b : {0x61, 0xFF, 0xFF, 0x66}) v.push_back(b);
    put32(v, 0x04, static_cast<std::uint32_t>(v.size() - 4));
    return v;
}

bool playsOnHere(const Bytes& file) {
    Music_Emu* emu = nullptr;
    if (gme_open_data(file.data(), static_cast<long>(file.size()), &emu, 44100) != nullptr) return false;
    gme_ignore_silence(emu, 1);
    gme_start_track(emu, 0);
    short buffer[1024];
    long frames = 0, lastSound = 0;
    while (frames < 44100 * 2) {
        gme_play(emu, 1024, buffer);
        for (int i = 0; i < 1024; i += 2)
            if (buffer[i]) lastSound = frames + i / 2;
        frames += 512;
    }
    gme_delete(emu);
    return lastSound > 44100;
}

enum class Probe { PlaysOn, Stops, Crashed };

// Each probe plays in a child process of its own, as the engine plays music in its worker:
// libgme sets up only the chips a header declares (here the PSG), and a write to another
// reads memory it never initialised, which crashes it or not by what that memory holds
// (an AddressSanitizer build fills new memory with garbage, a plain one mostly with zeros).
Probe playsOn(const Bytes& file) {
    const pid_t child = fork();
    // Exit codes of our own: a sanitizer ends a crashed child with 1.
    if (child == 0) _exit(playsOnHere(file) ? 10 : 11);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return Probe::Crashed;
    if (!WIFEXITED(status)) return Probe::Crashed;
    if (WEXITSTATUS(status) == 10) return Probe::PlaysOn;
    return WEXITSTATUS(status) == 11 ? Probe::Stops : Probe::Crashed;
}

TEST(MusicCheck, StepsOverEachVgmCommandAsLibgmeDoes) {
    for (int cmd = 0; cmd < 256; ++cmd) {
        if (cmd == 0x66 || cmd == 0x67) continue;  // the end, and a block whose length is in it
        int libgme = 0;
        bool crashed = false;
        for (int endAt = 1; endAt <= 12 && !libgme && !crashed; ++endAt) {
            const Probe p = playsOn(probe(static_cast<std::uint8_t>(cmd), endAt));
            crashed = p == Probe::Crashed;
            if (p == Probe::Stops) libgme = endAt;
        }
        if (crashed) {
            // Only a write to an undeclared chip may take libgme there; its length is the
            // table's, which the table's own test holds.
            EXPECT_EQ(tolvar::vgm::command(static_cast<std::uint8_t>(cmd)).does, tolvar::vgm::Does::Write)
                << "libgme crashed on command 0x" << std::hex << cmd;
            continue;
        }
        const Bytes file = probe(static_cast<std::uint8_t>(cmd), 0);
        const std::size_t at = file.size() - 17;
        ASSERT_EQ(file[at], cmd);
        EXPECT_EQ(tolvar::engine::detail::libgmeCommandLength(file, at), static_cast<std::size_t>(libgme))
            << "command 0x" << std::hex << cmd;
    }
}

}  // namespace

// A C64 tune's header is checked before the worker sees it; the kinds are told apart by the
// bytes (SID) and the name (AdLib), which the engine and the import share.
TEST(MusicCheck, RefusesABrokenSidHeaderAndTellsTheKindsApart) {
    using tolvar::engine::checkMusic;
    const Bytes good = demogen::makeSidFile(demogen::demoSidPlan());
    std::string why;
    EXPECT_TRUE(checkMusic("a.sid", good, why)) << why;
    struct Case {
        const char* want;
        std::size_t at;  // the byte changed, or the size the file is cut to
        int value;       // -1: cut there
    };
    const Case cases[] = {{"SID header is cut short", 0x50, -1},
                          {"SID header has an unknown version", 0x05, 7},
                          {"SID header puts its data in the wrong place", 0x07, 0x76},
                          {"SID file holds no C64 code", 0x7D, -1},
                          {"SID header gives no subtunes or too many", 0x0F, 0}};
    for (const Case& c : cases) {
        Bytes bad = good;
        if (c.value < 0) bad.resize(c.at);
        else bad[c.at] = static_cast<std::uint8_t>(c.value);
        EXPECT_FALSE(checkMusic("a.sid", bad, why)) << c.want;
        EXPECT_EQ(why, c.want);
    }
    EXPECT_TRUE(tolvar::engine::isSidData(good.data(), good.size()));
    EXPECT_FALSE(tolvar::engine::isRsidData(good.data(), good.size()));
    const Bytes rsid = demogen::makeSidFile({"R", "T", "2024", {{500, demogen::SidWave::Triangle, {}}}, 1, true});
    EXPECT_TRUE(tolvar::engine::isRsidData(rsid.data(), rsid.size()));
    for (const char* name : {"a.imf", "DIR/SONG.KSM", "x.y/z.rad", "b.d00", "c.mid"}) EXPECT_TRUE(tolvar::engine::isAdlibName(name)) << name;
    for (const char* name : {"a.vgm", "a.vgz", "a.sid", "imf", "x.imf/b", "a.nsf", ""}) EXPECT_FALSE(tolvar::engine::isAdlibName(name)) << name;
}
