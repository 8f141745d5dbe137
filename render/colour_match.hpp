// Matching colours against the 16 text colours.
#pragma once

#include <array>
#include <cstdint>

#include "picture/picture.hpp"

namespace kelvorn {

// Text colour numbers 0-7 are the SGR colours 30-37 / 40-47; 8-15 the same
// colours with bold, shown bright (foregrounds only).
// Number 3 is (170, 170, 0) and number 6 is (0, 85, 170), not the VGA values:
// the art's choices of colour rest on them.
using TextColours = std::array<Rgb, 16>;

inline constexpr TextColours TEXT_COLOURS = {{
    {0, 0, 0},        // 0 black
    {170, 0, 0},      // 1 red
    {0, 170, 0},      // 2 green
    {170, 170, 0},    // 3 yellow
    {0, 0, 170},      // 4 blue
    {170, 0, 170},    // 5 magenta
    {0, 85, 170},     // 6 cyan
    {170, 170, 170},  // 7 white
    {85, 85, 85},     // 8 black, bold
    {255, 85, 85},    // 9 red, bold
    {85, 255, 85},    // 10 green, bold
    {255, 255, 85},   // 11 yellow, bold
    {85, 85, 255},    // 12 blue, bold
    {255, 85, 255},   // 13 magenta, bold
    {85, 255, 255},   // 14 cyan, bold
    {255, 255, 255},  // 15 white, bold
}};

// The colours as VGA text screens and ansilove show them: TEXT_COLOURS with
// number 3 brown and number 6 the cyan of the screen, so that a navy blue stays
// blue instead of turning teal.
inline constexpr TextColours VGA_TEXT_COLOURS = [] {
    TextColours colours = TEXT_COLOURS;
    colours[3] = Rgb{170, 85, 0};
    colours[6] = Rgb{0, 170, 170};
    return colours;
}();

// Which of the two tables the searches match against.
enum class ColourTable : std::uint8_t {
    Text,  // TEXT_COLOURS
    Vga,   // VGA_TEXT_COLOURS (--vga)
};

const TextColours& text_colours(ColourTable table);

struct ColourPair {
    int fg = 0;  // 0 to 15
    int bg = 0;  // 0 to count - 1
    friend bool operator==(const ColourPair&, const ColourPair&) = default;
};

// The text colour of the table nearest to c by L1 distance; ties go to the
// lower number.
int nearest_text_colour(Rgb c, ColourTable table = ColourTable::Text);

// The pair of text colours of the table whose even mix comes nearest to c, with
// bg below count (1 to 16); ties go to the lowest bg, then the lowest fg.
ColourPair best_colour_pair(Rgb c, int count, ColourTable table = ColourTable::Text);

}  // namespace kelvorn
