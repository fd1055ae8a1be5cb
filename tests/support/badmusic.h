// Music files that crash libgme (it segfaults or aborts on them), made here from their
// recipe, for the tests that show the program and the engine outlive them.
// Thread contract: plain functions.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace tolvar::test_support {

using MusicBytes = std::vector<std::uint8_t>;

// A GBS whose code is sound (init and play are RET) and whose stack pointer is `sp`;
// 0xE400 to 0xFC00 and 0xFF7F crash libgme.
inline MusicBytes gbsWithStack(unsigned sp) {
    MusicBytes g(0x80, 0);
    g[0] = 'G', g[1] = 'B', g[2] = 'S', g[3] = 1, g[4] = 1, g[5] = 1;
    auto put16 = [&](std::size_t at, unsigned v) {
        g[at] = v & 0xFF;
        g[at + 1] = (v >> 8) & 0xFF;
    };
    put16(0x06, 0x0400);
    put16(0x08, 0x0400);
    put16(0x0A, 0x0401);
    put16(0x0C, sp);
    g[0x70] = 0xC9, g[0x71] = 0xC9;
    return g;
}

// A valid AY header followed by 48 random bytes: libgme's AY loader fails its assertion on
// it, so the music checks refuse it first.
inline MusicBytes ayWithNoise(unsigned seed) {
    MusicBytes a{'Z', 'X', 'A', 'Y', 'E', 'M', 'U', 'L'};
    std::mt19937 rng(seed);
    for (int i = 0; i < 48; ++i) a.push_back(static_cast<std::uint8_t>(rng()));
    return a;
}

// The HES file kept among the fuzzers' findings (behind the two bytes of the fuzzer's own).
inline MusicBytes hesWithZeroCode(const std::string& sourceDir) {
    std::ifstream in(sourceDir + "/tests/fuzz-regressions/known-libgme/hes-zero-code.bin", std::ios::binary);
    MusicBytes raw(std::istreambuf_iterator<char>(in), {});
    return raw.size() > 2 ? MusicBytes(raw.begin() + 2, raw.end()) : MusicBytes{};
}

}  // namespace tolvar::test_support
