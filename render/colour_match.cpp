#include "render/colour_match.hpp"

#include <cstdlib>

namespace kelvorn {

// Number 3 is (170, 170, 0) and number 6 is (0, 85, 170), not the VGA values:
// the art's choices of colour rest on them.
const std::array<Rgb, 16> TEXT_COLOURS = {{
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

namespace {

// Larger than any distance the searches can meet, so entry 0 always replaces it.
constexpr int NO_DISTANCE = 768;

}  // namespace

int nearest_text_colour(Rgb c)
{
    int best = 0;
    int best_distance = NO_DISTANCE;
    for (int k = 0; k < 16; ++k) {
        const Rgb& t = TEXT_COLOURS[k];
        const int d = std::abs(t.r - c.r) + std::abs(t.g - c.g) + std::abs(t.b - c.b);
        if (d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    return best;
}

ColourPair best_colour_pair(Rgb c, int count)
{
    ColourPair best;
    int best_distance = NO_DISTANCE;
    const int backgrounds = count < 16 ? count : 16;  // the table has no more
    for (int bg = 0; bg < backgrounds; ++bg) {
        const Rgb& b = TEXT_COLOURS[bg];
        for (int fg = 0; fg < 16; ++fg) {
            const Rgb& f = TEXT_COLOURS[fg];
            // Twice the distance to the mean of the two entries, so nothing is halved.
            const int e = std::abs(f.r + b.r - 2 * c.r) + std::abs(f.g + b.g - 2 * c.g) +
                          std::abs(f.b + b.b - 2 * c.b);
            if (e < best_distance) {
                best_distance = e;
                best = ColourPair{fg, bg};
            }
        }
    }
    return best;
}

}  // namespace kelvorn
