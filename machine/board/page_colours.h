#pragma once

// The palette indexes the board's own pages (disk box, disk browser, snapshot browser)
// draw with: blue ground, white text, a red bar over the selection, yellow titles.

#include <cstdint>

namespace CPU::page_colours {

inline constexpr int32_t kWhite = 1;
inline constexpr int32_t kRed = 2;
inline constexpr int32_t kCyan = 3;
inline constexpr int32_t kBlue = 6;
inline constexpr int32_t kYellow = 7;
inline constexpr int32_t kLightBlue = 14;
inline constexpr int32_t kLightGrey = 15;

} // namespace CPU::page_colours
