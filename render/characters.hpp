// The characters that the art is drawn with, by their code page 437 numbers.
#pragma once

#include <cstdint>

namespace kelvorn::cp437 {

inline constexpr std::uint8_t SPACE = 32;              // nothing but the background
inline constexpr std::uint8_t LIGHT_SHADE = 176;       // a quarter of the cell in the foreground
inline constexpr std::uint8_t MEDIUM_SHADE = 177;      // half of the cell in the foreground, evenly spread
inline constexpr std::uint8_t DARK_SHADE = 178;        // three quarters of the cell in the foreground
inline constexpr std::uint8_t FULL_BLOCK = 219;        // the whole cell in the foreground
inline constexpr std::uint8_t LOWER_HALF_BLOCK = 220;  // the lower half in the foreground
inline constexpr std::uint8_t UPPER_HALF_BLOCK = 223;  // the upper half in the foreground

}  // namespace kelvorn::cp437
