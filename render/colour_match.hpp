// Matching colours against the 16 text colours.
#pragma once

#include <array>
#include <cstdint>

#include "picture/picture.hpp"

namespace kelvorn {

// Text colour numbers 0-7 are the SGR colours 30-37 / 40-47; 8-15 the same
// colours with bold, shown bright (foregrounds only).
extern const std::array<Rgb, 16> TEXT_COLOURS;

struct ColourPair {
    int fg = 0;  // 0 to 15
    int bg = 0;  // 0 to count - 1
    friend bool operator==(const ColourPair&, const ColourPair&) = default;
};

// The text colour nearest to c by L1 distance; ties go to the lower number.
int nearest_text_colour(Rgb c);

// The pair of text colours whose even mix comes nearest to c, with bg below
// count (1 to 16); ties go to the lowest bg, then the lowest fg.
ColourPair best_colour_pair(Rgb c, int count);

}  // namespace kelvorn
