// The built-in look: the designed colours and the font faces the windows ask for by name.
// The theme defaults and every window read them here, so the look without a theme is
// written down once.
// Thread contract: constants; any thread.
#pragma once

#include <cstdint>

namespace tolvar::look {

// Colours as 0x00BBGGRR, the colour file's order. The palette is small: grey A0A0A0,
// cream E1D4B2, tan C7BCA0, ink 575145, slate 958D78, amber CA6900 (as RGB).
namespace palette {
inline constexpr std::uint32_t kGrey = 10526880;
inline constexpr std::uint32_t kCream = 11719905;
inline constexpr std::uint32_t kTan = 10534087;
inline constexpr std::uint32_t kInk = 4542807;
inline constexpr std::uint32_t kSlate = 7900565;
inline constexpr std::uint32_t kAmber = 27082;
inline constexpr std::uint32_t kBlack = 0;
}  // namespace palette

// The panels around the display and around the track list.
inline constexpr std::uint32_t kPanelColour = palette::kGrey;
// The display (main window) and its time.
inline constexpr std::uint32_t kDisplayColour = palette::kCream;
inline constexpr std::uint32_t kTimeColour = palette::kBlack;
// The level meter's box.
inline constexpr std::uint32_t kMeterColour = palette::kSlate;
inline constexpr std::uint32_t kMeterBorderColour = palette::kBlack;
// The title box: the game's description and the song line.
inline constexpr std::uint32_t kTitleBoxColour = palette::kTan;
inline constexpr std::uint32_t kTitleBorderColour = palette::kInk;
inline constexpr std::uint32_t kTitleTextColour = palette::kInk;
// The info box: maker, system, hardware, file, parent.
inline constexpr std::uint32_t kInfoBoxColour = palette::kSlate;
inline constexpr std::uint32_t kInfoBorderColour = palette::kInk;
inline constexpr std::uint32_t kInfoTextColour = palette::kCream;
inline constexpr std::int32_t kBoxBorderWidth = 2;  // title and info box
// The track list.
inline constexpr std::uint32_t kListColour = palette::kCream;
inline constexpr std::uint32_t kListTextColour = palette::kInk;
inline constexpr std::uint32_t kListPlayingColour = palette::kAmber;
inline constexpr std::uint32_t kListSelectionColour = palette::kTan;
// The Load File window's filter boxes (no theme reaches them).
inline constexpr std::uint32_t kFilterBoxColour = 15658734;  // 0x00EEEEEE

// Faces asked for by name; the program maps them to the nearest installed ones.
inline constexpr const char* kJapaneseFace = "ＭＳ Ｐゴシック";  // Japanese texts and the window default
inline constexpr const char* kInfoFace = "Tahoma";              // the display's captions and English texts
inline constexpr const char* kDialogFace = "MS Sans Serif";     // buttons, dialogs, the time

}  // namespace tolvar::look
