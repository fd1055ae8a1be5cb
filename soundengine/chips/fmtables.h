// The tables the Yamaha FM chips of four operators (the OPN family, the OPM) build their
// operators and envelopes from, as the chips keep them: a log-sine and an exponent table
// of 10-bit mantissas, the detune steps by key code, and the envelope's increments.
// Thread contract: constant data, built before main(); any thread.
#pragma once

#include <cstdint>

namespace tolvar::engine::chips {

struct FmTables {
    std::uint16_t sinLog[1024];        // -log2(sin) in 1/256 octave; bit 15: negative half
    std::int16_t expOut[4096 + 2304];  // the largest attenuation plus the largest sine log
    std::uint8_t detune[4][32];        // DT 0..3 (0 is none) in phase-increment units by key code
    std::uint8_t egInc[64][8];
    std::uint8_t egShift[64];
    FmTables();
};

extern const FmTables kFmTables;

// The same tables' makings, for chips that keep tables of other sizes (the YM2413): they
// read nothing but their arguments, so a table of any file may be built with them before
// main(). `firstMovingRate`: the envelope rates below it never move.
void fillSinLog(std::uint16_t (&sinLog)[1024]);
void fillExpOut(std::int16_t* expOut, int count);
void fillEnvelopeSteps(std::uint8_t (&egInc)[64][8], std::uint8_t (&egShift)[64], int firstMovingRate);

}  // namespace tolvar::engine::chips
