#include "render/colour_match.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace kelvorn {

namespace {

// Larger than any distance the searches can meet, so entry 0 always replaces it.
constexpr int NO_DISTANCE = 768;

// The component sums of every pair of entries, index bg * 16 + fg, worked out at
// build time; the pair search compares them with twice the colour, so no value
// is ever halved. One array per component lets the search run in vector lanes.
struct PairSums {
    int r[256];
    int g[256];
    int b[256];
    constexpr explicit PairSums(const TextColours& colours) : r{}, g{}, b{}
    {
        for (std::size_t i = 0; i < 256; ++i) {
            const Rgb& f = colours[i % 16];
            const Rgb& k = colours[i / 16];
            r[i] = f.r + k.r;
            g[i] = f.g + k.g;
            b[i] = f.b + k.b;
        }
    }
};
constexpr PairSums PAIR_SUMS{TEXT_COLOURS};
constexpr PairSums VGA_PAIR_SUMS{VGA_TEXT_COLOURS};

}  // namespace

const TextColours& text_colours(ColourTable table)
{
    return table == ColourTable::Vga ? VGA_TEXT_COLOURS : TEXT_COLOURS;
}

int nearest_text_colour(Rgb c, ColourTable table)
{
    const TextColours& colours = text_colours(table);
    int best = 0;
    int best_distance = NO_DISTANCE;
    for (std::size_t k = 0; k < colours.size(); ++k) {
        const Rgb& t = colours[k];
        const int d = std::abs(t.r - c.r) + std::abs(t.g - c.g) + std::abs(t.b - c.b);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<int>(k);
        }
    }
    return best;
}

ColourPair best_colour_pair(Rgb c, int count, ColourTable table)
{
    const PairSums& sums = table == ColourTable::Vga ? VGA_PAIR_SUMS : PAIR_SUMS;
    const int backgrounds = count < 16 ? count : 16;  // the table has no more
    const int r2 = 2 * c.r;
    const int g2 = 2 * c.g;
    const int b2 = 2 * c.b;
    // Pairs are met bg by bg, fg by fg, and the first of equals wins: that is the
    // smallest (distance, index) key, which a plain minimum finds.
    int best_key = NO_DISTANCE << 8;
    for (int i = 0; i < backgrounds * 16; ++i) {
        const int e = std::abs(sums.r[i] - r2) + std::abs(sums.g[i] - g2) + std::abs(sums.b[i] - b2);
        best_key = std::min(best_key, (e << 8) | i);
    }
    const int best = best_key & 255;
    return ColourPair{best % 16, best / 16};
}

}  // namespace kelvorn
