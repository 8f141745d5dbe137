// Colour cells: a character and, where the colours change, one SGR sequence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "picture/picture.hpp"

namespace kelvorn {

inline constexpr int NO_CLASS = 256;  // taken by no colour class and no pair number

// What the previous cell left in force.
//
// encode_colour_cell leaves the tracker so that the same cell, encoded again
// straight after, matches it: it writes nothing, gives last_char and leaves the
// tracker as it was. A split or plain cell matches the classes it recorded, a
// dithered cell the pair it recorded. So a cell of the same two palette entries
// as the cell before it is that cell's character alone, and the line encoder
// writes it without asking the encoder.
struct CellTracker {
    int last_top = NO_CLASS;     // class of its upper pixel
    int last_bottom = NO_CLASS;  // class of its lower pixel
    int last_fg = NO_CLASS;      // the pair it recorded
    int last_bg = NO_CLASS;
    std::uint8_t last_char = 0;
};

// What a cell needs to know of one pixel colour: its class, its full pair
// (count 16) and its dither pair (count 8). Five bytes, worked out once per
// palette entry, so that a cell costs look-ups instead of searches.
struct CellColour {
    std::uint8_t colour_class = 0;
    std::uint8_t full_fg = 0;
    std::uint8_t full_bg = 0;
    std::uint8_t dither_fg = 0;
    std::uint8_t dither_bg = 0;
};
static_assert(sizeof(CellColour) == 5);

CellColour describe_cell_colour(Rgb c);

using DescribedPalette = std::array<CellColour, PALETTE_ENTRIES>;

DescribedPalette describe_palette(const Palette& palette);

// The descriptions of the colours a picture of colours has shown so far: each
// distinct colour is described once while it stays here. A direct-mapped
// table of a fixed size, so its cost stays the same whatever the picture.
inline constexpr std::size_t COLOUR_CACHE_ENTRIES = 4096;

struct ColourCache {
    std::array<std::uint32_t, COLOUR_CACHE_ENTRIES> keys{};  // 0 empty, else the colour + 1
    std::array<CellColour, COLOUR_CACHE_ENTRIES> described{};
};

// The description of c, from the cache where it is there.
const CellColour& describe_cached(ColourCache& cache, Rgb c);

// The most bytes one cell writes: its sequence and its character.
inline constexpr std::size_t MAX_CELL_BYTES = 11;

// The cell of the described upper and lower colour: writes its sequence to
// cursor (10 bytes at most) and moves cursor on if the tracker shows other
// colours in force, brings the tracker up to date and gives the character,
// which the caller writes next.
std::uint8_t encode_colour_cell(CellTracker& tracker, const CellColour& upper, const CellColour& lower,
                                bool dither, char*& cursor);

// A line of cells from the palette indices of its upper and its lower row,
// written from cursor on (MAX_CELL_BYTES a cell at most); gives the end of what
// it wrote.
char* encode_colour_line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                         const DescribedPalette& described, bool dither, CellTracker& tracker,
                         char* cursor);

// The same for a line of colours, three bytes (r, g, b) a pixel.
char* encode_colour_line_rgb(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                             ColourCache& cache, bool dither, CellTracker& tracker, char* cursor);

}  // namespace kelvorn
