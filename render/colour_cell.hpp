// Colour cells: a character and, where the colours change, one SGR sequence.
#pragma once

#include <cstdint>

#include "io/output_writer.hpp"
#include "picture/picture.hpp"
#include "render/colour_match.hpp"

namespace kelvorn {

inline constexpr int NO_CLASS = 256;  // taken by no colour class and no pair number

// What the previous cell left in force.
struct CellTracker {
    int last_top = NO_CLASS;     // class of its upper pixel
    int last_bottom = NO_CLASS;  // class of its lower pixel
    int last_fg = NO_CLASS;      // the pair it recorded
    int last_bg = NO_CLASS;
    std::uint8_t last_char = 0;
};

// What a cell needs to know of one pixel colour: its class, its full pair
// (count 16) and its dither pair (count 8). Worked out once per palette entry.
struct CellColour {
    int colour_class = 0;
    ColourPair full_pair;
    ColourPair dither_pair;
};

CellColour describe_cell_colour(Rgb c);

// Writes the cell's escape sequence if the tracker shows other colours in
// force, updates the tracker and gives the character to write next.
std::uint8_t encode_colour_cell(CellTracker& tracker, Rgb upper, Rgb lower, bool dither,
                                OutputWriter& out);

// The same, for colours already described.
std::uint8_t encode_described_cell(CellTracker& tracker, const CellColour& upper,
                                   const CellColour& lower, bool dither, OutputWriter& out);

}  // namespace kelvorn
