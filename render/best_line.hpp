// Lines of --best art: the closest cells, with the error of each pixel carried
// on to the pixels not yet drawn (dithering), and the escape sequences that
// set the colours where they change.
//
// Error diffusion, in linear light. A pixel wants its own colour plus the
// error it received, the error held to 12288 (3/16 of full light) either way
// in each channel and the sum to 0 to 65535, so that an area whose colour no
// cell can show does not pile error up and let it out in a far colour. Its
// error is what it wanted minus what its half of the cell shows. A cell
// chooses its two halves together, so the upper pixel cannot pass error to its
// own lower pixel; the cells go left to right on every line (not serpentine:
// a cell's ties depend on the colours the cell left of it left in force). In
// sixteenths:
//
//   upper pixel:  8 to the next cell's upper pixel, 4 to its lower pixel,
//                 1, 2, 1 to the upper pixels of the next line left of,
//                 below and right of the cell
//   lower pixel:  8 to the next cell's lower pixel,
//                 3, 4, 1 to the upper pixels of the next line left of,
//                 below and right of the cell
//
// Shares that would leave the picture at its sides are dropped. Each share
// is the difference of two running sums of the error times the weights, each
// shifted down by 4, so that the shares add up to the error exactly. A pixel
// outside the picture (the row above it under the offset, the row below an odd
// last row) shows the picture's nearest row, receives nothing and passes
// nothing on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/picture.hpp"
#include "render/best_looks.hpp"
#include "render/characters.hpp"

namespace kelvorn {

struct BestSettings {
    bool dither = false;         // carry each pixel's error on
    bool ice = false;            // backgrounds 0 to 15, a bright one written with blink (SGR 5)
    bool mono = false;           // no sequences: light grey over black, by lightness
    bool lines_start_afresh = false;  // every line ends, and no colour is in force after it
    Glyphs glyphs = Glyphs::Cp437;
};

// The most bytes a cell writes: "ESC[1;5;4b;3fm" or "ESC[0;10b;9fm" and a
// character's room.
inline constexpr std::size_t BEST_CELL_BYTES = 12 + glyph_bytes(Glyphs::Utf8);
// The most bytes a line of `columns` cells writes.
constexpr std::size_t best_line_bytes(std::int32_t columns)
{
    return static_cast<std::size_t>(columns) * BEST_CELL_BYTES;
}

// The state of one picture's art: the tables, the errors the upper pixels of
// the line being drawn have received from the line before it (the entries left
// of the cell being drawn already hold what the next line's upper pixels
// receive; a lower pixel receives only from the cell left of it), and the
// colours in force.
struct BestPainter {
    BestSettings settings;
    BestLooks looks;
    MixGrid grid;
    // The last search: a cell that wants the same two colours after the
    // same colours in force is the same cell, as on a flat area without
    // diffusion, and costs no search.
    Lab last_upper{-1, 0, 0};
    Lab last_lower{-1, 0, 0};
    ColoursInForce last_in_force;
    BestCell last_cell;
    std::vector<LinearRgb> upper_errors;  // a line's columns of them
    ColoursInForce in_force;
};

// A painter for lines of `columns` cells (0 to MAX_LINE_CELLS).
BestPainter make_best_painter(const BestSettings& settings, std::int32_t columns);

// One line of cells, columns of them (0 to the painter's; more are cut), from
// the colours of its upper and its lower row; a row outside the picture holds
// the nearest row's colours. Written from cursor on in
// best_line_bytes(columns) at most; gives the end of what it wrote.
char* paint_best_line(BestPainter& painter, const Rgb* upper, const Rgb* lower, std::int32_t columns,
                      bool upper_outside, bool lower_outside, char* cursor);

}  // namespace kelvorn
