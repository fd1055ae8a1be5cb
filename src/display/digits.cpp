// Thread contract: as stated in digits.h.
#include "display/digits.h"

#include <cstdio>

namespace tolvar {

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return kCellDash;
}

void AddTimeText(std::vector<int>& cells, std::string_view text) {
    for (char c : text) cells.push_back(c >= '0' && c <= '9' ? c - '0' : kCellDash);
}

}  // namespace

std::vector<int> DigitCells(int currentSong, bool hexNumbers, int stateIcon,
                            std::string_view timeMinText, std::string_view timeSecText) {
    std::vector<int> cells;
    cells.reserve(12);
    if (currentSong < 0) {
        cells.assign(hexNumbers ? 4 : 3, kCellDash);
    } else {
        char digits[16];
        if (hexNumbers) {
            cells.push_back(0);
            cells.push_back(kCellX);
            std::snprintf(digits, sizeof digits, "%.2x", static_cast<unsigned>(currentSong));
        } else {
            std::snprintf(digits, sizeof digits, "%.3d", currentSong);
        }
        for (const char* p = digits; *p; ++p) cells.push_back(HexDigitValue(*p));
    }
    cells.push_back(stateIcon);
    AddTimeText(cells, timeMinText);
    cells.push_back(kCellColon);
    AddTimeText(cells, timeSecText);
    return cells;
}

}  // namespace tolvar
