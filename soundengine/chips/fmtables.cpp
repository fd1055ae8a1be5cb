// Thread contract: see fmtables.h.
#include "chips/fmtables.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tolvar::engine::chips {

FmTables::FmTables() {
    fillSinLog(sinLog);
    fillExpOut(expOut, static_cast<int>(std::size(expOut)));
    // Detune in phase-increment units by key code, for DT 1..3 (0 is none).
    static const std::uint8_t dt1[32] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2,
                                         2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8};
    static const std::uint8_t dt2[32] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5,
                                         5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16};
    static const std::uint8_t dt3[32] = {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7,
                                         8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22};
    for (int k = 0; k < 32; ++k) {
        detune[0][k] = 0;
        detune[1][k] = dt1[k];
        detune[2][k] = dt2[k];
        detune[3][k] = dt3[k];
    }
    fillEnvelopeSteps(egInc, egShift, 2);
}

const FmTables kFmTables;

void fillSinLog(std::uint16_t (&sinLog)[1024]) {
    for (int i = 0; i < 1024; ++i) {
        int q = (i & 256) ? 255 - (i & 255) : (i & 255);
        double s = std::sin((q + 0.5) * M_PI / 512.0);
        int lg = static_cast<int>(std::lround(-std::log2(s) * 256.0));
        sinLog[i] = static_cast<std::uint16_t>(lg | ((i & 512) ? 0x8000 : 0));
    }
}

void fillExpOut(std::int16_t* expOut, int count) {
    // A 10-bit mantissa table, as the chip keeps it, then shifted by the octave.
    int mant[256];
    for (int j = 0; j < 256; ++j) mant[j] = static_cast<int>(std::lround((std::exp2(j / 256.0) - 1.0) * 1024.0));
    for (int v = 0; v < count; ++v) {
        int shift = v >> 8;
        expOut[v] = shift >= 13 ? 0 : static_cast<std::int16_t>(((mant[255 - (v & 255)] | 0x400) << 2) >> shift);
    }
}

void fillEnvelopeSteps(std::uint8_t (&egInc)[64][8], std::uint8_t (&egShift)[64], int firstMovingRate) {
    // A rate's four sub-rates spread 0/1 steps over eight ticks; from rate 48 the step
    // doubles every four rates.
    static const std::uint8_t pattern[4][8] = {
        {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
    static const std::uint8_t high[4][8] = {
        {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};
    for (int r = 0; r < 64; ++r) {
        egShift[r] = static_cast<std::uint8_t>(std::max(0, 11 - (r >> 2)));
        for (int t = 0; t < 8; ++t) {
            if (r < firstMovingRate) egInc[r][t] = 0;
            else if (r < 48) egInc[r][t] = pattern[r & 3][t];
            else if (r < 60) egInc[r][t] = static_cast<std::uint8_t>(high[r & 3][t] << ((r >> 2) - 12));
            else egInc[r][t] = 8;
        }
    }
}

}  // namespace tolvar::engine::chips
