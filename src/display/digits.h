// The digits display: which glyph cells of the digit strip show the song number, the
// transport state and the elapsed time.
// Thread contract: pure functions, any thread.
#pragma once

#include <string_view>
#include <vector>

namespace tolvar {

// The digit strip: 22 glyphs of 16x22 pixels side by side.
inline constexpr int kDigitCellWidth = 16;
inline constexpr int kDigitCellHeight = 22;
inline constexpr int kDigitCellCount = 22;

// Cells after the sixteen hexadecimal digits 0-F.
inline constexpr int kCellX = 16;
inline constexpr int kCellPlay = 17;
inline constexpr int kCellStop = 18;
inline constexpr int kCellPause = 19;
inline constexpr int kCellColon = 20;
inline constexpr int kCellDash = 21;

// The cells from left to right: song number (dashes when currentSong is negative; 0x and
// two or more hex digits, or three or more decimal digits), the state icon, then the
// minutes, a colon and the seconds. A time character that is not a decimal digit shows as
// a dash rather than as an arbitrary glyph.
std::vector<int> DigitCells(int currentSong, bool hexNumbers, int stateIcon,
                            std::string_view timeMinText, std::string_view timeSecText);

}  // namespace tolvar
