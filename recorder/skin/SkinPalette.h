// The skin's colours: one list for the art generator, which draws the
// bitmaps, and for the controls that draw themselves over them, so a
// focus ring or a thumb drawn by code is the one in the art.
#pragma once

#include <cstdint>

namespace skin {

struct Colour {
    std::uint8_t r, g, b;
    // As the class library's COLORREF (0x00BBGGRR).
    constexpr std::uint32_t Ref() const
    {
        return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
               (static_cast<std::uint32_t>(b) << 16);
    }
};

inline constexpr Colour kFocusRing{255, 214, 0};
inline constexpr Colour kLabelStrip{245, 234, 221};  // behind the labels
inline constexpr Colour kGroove{24, 26, 30};         // a slider's channel
inline constexpr Colour kGrooveLine{120, 128, 140};  // and its line
inline constexpr Colour kThumb{230, 234, 240};       // a slider's thumb
inline constexpr Colour kPlayed{46, 125, 210};       // the skin's blue: what has played
inline constexpr Colour kMemoMark{240, 128, 0};       // orange: a mark on the waveform
inline constexpr Colour kTrimHandle{48, 48, 48};      // near black: the trim screen's handles

}  // namespace skin
