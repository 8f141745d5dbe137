#include "render/colour_match.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace kelvorn {

namespace {

// Larger than any distance the searches can meet, so entry 0 always replaces it.
constexpr int NO_DISTANCE = 768;

// The mixes of the pairs of entries: the component sums of a pair, which the
// pair search compares with twice the colour, so that no value is ever halved.
// Pairs of one mix differ in nothing the search sees but their index, and the
// first of equals wins: of each mix only its first pair, bg by bg and fg by fg
// (index bg * 16 + fg), can be chosen. So each mix is held once, with the
// index of its first pair, in the order of those indices: the mixes first met
// below a bg are a prefix, 85 mixes for 16 backgrounds and 65 for 8 instead of
// 256 and 128 pairs. Worked out at build time; one array per component lets
// the search run in vector lanes.
struct PairMixes {
    int r[256];
    int g[256];
    int b[256];
    int first[256];       // the index of the mix's first pair
    int below[17] = {};   // below[count]: the mixes whose first pair has bg below count

    constexpr explicit PairMixes(const TextColours& colours) : r{}, g{}, b{}, first{}
    {
        int mixes = 0;
        for (int i = 0; i < 256; ++i) {
            const Rgb& f = colours[static_cast<std::size_t>(i % 16)];
            const Rgb& k = colours[static_cast<std::size_t>(i / 16)];
            const int sr = f.r + k.r;
            const int sg = f.g + k.g;
            const int sb = f.b + k.b;
            bool known = false;
            for (int m = 0; m < mixes && !known; ++m) {
                known = r[m] == sr && g[m] == sg && b[m] == sb;
            }
            if (!known) {
                r[mixes] = sr;
                g[mixes] = sg;
                b[mixes] = sb;
                first[mixes] = i;
                ++mixes;
            }
            below[i / 16 + 1] = mixes;
        }
    }
};
constexpr PairMixes PAIR_MIXES{TEXT_COLOURS};
constexpr PairMixes VGA_PAIR_MIXES{VGA_TEXT_COLOURS};

// The components of the entries, one array per component, so that the
// nearest-colour search runs in vector lanes as the pair search does.
struct Components {
    int r[16];
    int g[16];
    int b[16];
    constexpr explicit Components(const TextColours& colours) : r{}, g{}, b{}
    {
        for (std::size_t k = 0; k < 16; ++k) {
            r[k] = colours[k].r;
            g[k] = colours[k].g;
            b[k] = colours[k].b;
        }
    }
};
constexpr Components COMPONENTS{TEXT_COLOURS};
constexpr Components VGA_COMPONENTS{VGA_TEXT_COLOURS};

}  // namespace

const TextColours& text_colours(ColourTable table)
{
    return table == ColourTable::Vga ? VGA_TEXT_COLOURS : TEXT_COLOURS;
}

int nearest_text_colour(Rgb c, ColourTable table)
{
    const Components& colours = table == ColourTable::Vga ? VGA_COMPONENTS : COMPONENTS;
    // The first of equals wins: that is the smallest (distance, number) key,
    // which a plain minimum finds, without a branch.
    int best_key = NO_DISTANCE << 4;
    for (int k = 0; k < 16; ++k) {
        const int d = std::abs(colours.r[k] - c.r) + std::abs(colours.g[k] - c.g) + std::abs(colours.b[k] - c.b);
        best_key = std::min(best_key, (d << 4) | k);
    }
    return best_key & 15;
}

ColourPair best_colour_pair(Rgb c, int count, ColourTable table)
{
    const PairMixes& mixes = table == ColourTable::Vga ? VGA_PAIR_MIXES : PAIR_MIXES;
    const int backgrounds = std::clamp(count, 0, 16);  // the table has no more
    const int r2 = 2 * c.r;
    const int g2 = 2 * c.g;
    const int b2 = 2 * c.b;
    // The first of equals wins: that is the smallest (distance, index) key,
    // which a plain minimum finds.
    int best_key = NO_DISTANCE << 8;
    for (int m = 0; m < mixes.below[backgrounds]; ++m) {
        const int e = std::abs(mixes.r[m] - r2) + std::abs(mixes.g[m] - g2) + std::abs(mixes.b[m] - b2);
        best_key = std::min(best_key, (e << 8) | mixes.first[m]);
    }
    const int best = best_key & 255;
    return ColourPair{best % 16, best / 16};
}

}  // namespace kelvorn
