// The looks a cell can take under --best, and the search for the one nearest
// to what its two pixels want.
//
// A cell is a character in a foreground over a background, and each of its
// halves shows, mixed in linear light:
//
//   character              upper half            lower half
//   32 space               background            background
//   223 upper half block   foreground            background
//   220 lower half block   background            foreground
//   219 full block         foreground            foreground
//   176, 177, 178 shades   1/4, 1/2, 3/4 of the foreground over the background, both halves
//
// in the VGA colours: foregrounds 0 to 15, backgrounds 0 to 7 (0 to 15 for
// iCE colour). The cost of a look is the squared CIELAB distance of its upper
// half to the upper pixel plus that of its lower half to the lower pixel. The
// cell takes the look of least cost; among equal costs, the fewest sequence
// bytes after the colours in force (a sequence that sets a bright background
// is 12 bytes, any other 10: code page 437's lengths, so that --utf8 art
// chooses the same cells), then the character in the table's order, then the
// lower foreground, then the lower background. A colour the character does not
// show (the foreground of a space, the background of a full block) is the one
// in force, 0 when none is.
//
// The search meets every look that can be the answer: see closest_cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/best_space.hpp"

namespace kelvorn {

// No colour in force: the start of the art, or of a line after a line end.
inline constexpr std::uint8_t NO_COLOUR = 16;

struct ColoursInForce {
    std::uint8_t fg = NO_COLOUR;
    std::uint8_t bg = NO_COLOUR;
};

// A cell as it is written: the character and the colours its sequence sets,
// and whether it writes one (else both colours are those in force).
struct BestCell {
    std::uint8_t character = 32;
    std::uint8_t fg = 0;
    std::uint8_t bg = 0;
    bool writes_sequence = false;
};

// A shade's colour: fg covering quarters / 4 of the cell (1 to 3) over bg.
// fg is the higher text colour number of the two.
struct ShadeMix {
    std::uint8_t fg = 0;
    std::uint8_t bg = 0;
    std::uint8_t quarters = 0;
};

// Pairs of text colours, each with three mixes: 8 x 7 / 2 + 8 x 8 pairs with a
// background below 8, 16 x 15 / 2 under iCE colour.
inline constexpr std::size_t MAX_SHADE_MIXES = 120 * 3;

// A node of the k-d tree the mixes are searched in: its mixes split on one
// axis of twice their CIELAB (0 L*, 1 a*, 2 b*) at `split`, those of the left
// child at most it, those of the right child at least it; or a leaf of the
// mixes from `first` to `end`, in tree order.
struct MixNode {
    std::int32_t split = 0;
    std::uint8_t axis = 0;  // LEAF for a leaf
    std::uint16_t first = 0;
    std::uint16_t end = 0;
    std::uint16_t left = 0;
    std::uint16_t right = 0;
};
inline constexpr std::uint8_t LEAF = 3;
inline constexpr std::size_t MAX_MIX_NODES = 2 * MAX_SHADE_MIXES;

// Everything the search reads, made once for the art.
struct BestLooks {
    bool ice = false;
    // The text colours' CIELAB, a coordinate an array, so that the distances to
    // all 16 run in vector lanes.
    std::array<std::int16_t, 16> solid_l{};
    std::array<std::int16_t, 16> solid_a{};
    std::array<std::int16_t, 16> solid_b{};
    // The mixes in tree order, with twice their CIELAB.
    std::array<ShadeMix, MAX_SHADE_MIXES> mixes{};
    std::array<std::array<std::int32_t, 3>, MAX_SHADE_MIXES> twice{};
    std::size_t mix_count = 0;
    std::array<MixNode, MAX_MIX_NODES> nodes{};  // nodes[0] the root
    std::size_t node_count = 0;
    // What a half of a cell shows, fg covering q quarters over bg, at
    // (fg * 16 + bg) * 5 + q.
    std::array<LinearRgb, 16 * 16 * 5> halves{};
};

BestLooks make_best_looks(bool ice);

// The grid of boxes over twice CIELAB (the space the mixes are searched in),
// 512 a side, from MIX_GRID_ORIGIN on; a point outside it is searched in the
// tree. A box met MIX_BOX_SEARCHES times (searches_before_parting) is parted
// in eight, halved on each axis, and each part, the first time a point falls
// in it, finds every mix that can be nearest to one of its points: those no
// farther from the part than the mix nearest its middle is from its farthest
// corner. Points met often then test a few mixes; art of a few cells pays for
// a few parts.
inline constexpr int MIX_BOX_SHIFT = 9;
inline constexpr int MIX_PART_SHIFT = 8;
inline constexpr std::array<std::int32_t, 3> MIX_GRID_ORIGIN = {0, -6144, -7168};
inline constexpr std::array<std::int32_t, 3> MIX_GRID_BOXES = {13, 24, 27};
inline constexpr std::uint32_t MIX_BOX_SEARCHES = 8;
inline constexpr std::int32_t MIX_PARTS_A_SIDE = 1 << (MIX_BOX_SHIFT - MIX_PART_SHIFT);
inline constexpr std::size_t MIX_BOX_PARTS = std::size_t{MIX_PARTS_A_SIDE * MIX_PARTS_A_SIDE * MIX_PARTS_A_SIDE};
inline constexpr std::uint32_t NOT_FOUND_YET = 0xFFFFFFFF;

// The mixes of a part, from first to end in MixGrid::mixes.
struct MixRange {
    std::uint32_t first = NOT_FOUND_YET;
    std::uint32_t end = 0;
};

struct MixBox {
    std::uint32_t parts = NOT_FOUND_YET;  // the first of its parts in MixGrid::parts
    std::uint32_t searches = 0;           // of the tree, before it is parted
};

struct MixGrid {
    std::uint32_t searches_before_parting = MIX_BOX_SEARCHES;
    std::vector<MixBox> boxes;
    std::vector<MixRange> parts;
    std::vector<std::uint16_t> mixes;  // indices into BestLooks::mixes
};

MixGrid make_mix_grid(std::uint32_t searches_before_parting = MIX_BOX_SEARCHES);

// The linear light of text colour k (VGA), 0 to 15.
LinearRgb text_colour_linear(int k);

// What a half of a cell shows: fg covering quarters / 4 of it over bg.
LinearRgb mix_linear(int fg, int bg, int quarters);

inline const LinearRgb& shown_half(const BestLooks& looks, int fg, int bg, int quarters)
{
    return looks.halves[static_cast<std::size_t>((fg * 16 + bg) * 5 + quarters)];
}

// The quarters of the foreground that the upper and the lower half of a
// character show (0 to 4).
int upper_quarters(std::uint8_t character);
int lower_quarters(std::uint8_t character);

// The look nearest to the wanted colours of the upper and the lower pixel,
// written after the colours in force. grid holds the mixes of the boxes met
// so far, and gains those of the box the cell falls in.
BestCell closest_cell(const BestLooks& looks, MixGrid& grid, const Lab& upper, const Lab& lower,
                      ColoursInForce in_force);

// The monochrome cell nearest in lightness (L* in 1/32 units) to the upper and
// the lower pixel: light grey (170, 170, 170) over black, ties to the
// character met first in the table above.
std::uint8_t closest_mono_character(std::int32_t upper_lightness, std::int32_t lower_lightness);

}  // namespace kelvorn
