#include "render/best_looks.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "picture/fit.hpp"
#include "render/characters.hpp"
#include "render/colour_match.hpp"

namespace kelvorn {

namespace {

// The characters in the order ties go by, with the quarters of the
// foreground that each half shows.
struct Character {
    std::uint8_t code;
    std::uint8_t upper;
    std::uint8_t lower;
};
constexpr std::array<Character, 7> CHARACTERS = {{
    {cp437::SPACE, 0, 0},
    {cp437::UPPER_HALF_BLOCK, 4, 0},
    {cp437::LOWER_HALF_BLOCK, 0, 4},
    {cp437::FULL_BLOCK, 4, 4},
    {cp437::LIGHT_SHADE, 1, 1},
    {cp437::MEDIUM_SHADE, 2, 2},
    {cp437::DARK_SHADE, 3, 3},
}};
constexpr int SPACE_RANK = 0;
constexpr int UPPER_HALF_RANK = 1;
constexpr int LOWER_HALF_RANK = 2;
constexpr int FULL_BLOCK_RANK = 3;
constexpr int SHADE_RANK = 3;  // plus the quarters: 4, 5, 6

// Each character code's entry of the table, a space's for codes not in it:
// read for every cell drawn, so not searched for.
constexpr std::array<Character, 256> BY_CODE = [] {
    std::array<Character, 256> by_code{};
    by_code.fill(CHARACTERS[0]);
    for (const Character& c : CHARACTERS) {
        by_code[c.code] = c;
    }
    return by_code;
}();

const Character& character_of(std::uint8_t code)
{
    return BY_CODE[code];
}

// The bytes of the sequence that sets fg and bg, in code page 437: a bright
// background (iCE colour) adds ";5".
constexpr std::uint32_t SEQUENCE_BYTES = 10;
constexpr std::uint32_t BRIGHT_BACKGROUND_SEQUENCE_BYTES = 12;

// Among looks of the same cost: the least key, the sequence bytes after the
// colours in force, then the character's rank, fg and bg.
struct TieBreak {
    ColoursInForce in_force;
    std::uint32_t key = std::numeric_limits<std::uint32_t>::max();

    // A look of the least cost: the character of that rank, with fg and bg
    // where it shows them.
    void consider(int rank, int fg, int bg, bool shows_fg, bool shows_bg)
    {
        const int fg_written = shows_fg ? fg : (in_force.fg == NO_COLOUR ? 0 : in_force.fg);
        const int bg_written = shows_bg ? bg : (in_force.bg == NO_COLOUR ? 0 : in_force.bg);
        const bool writes = (shows_fg && fg != in_force.fg) || (shows_bg && bg != in_force.bg);
        const std::uint32_t bytes =
            !writes ? 0 : (bg_written >= 8 ? BRIGHT_BACKGROUND_SEQUENCE_BYTES : SEQUENCE_BYTES);
        key = std::min(key, (bytes << 12) | (static_cast<std::uint32_t>(rank) << 8) |
                                (static_cast<std::uint32_t>(fg_written) << 4) | static_cast<std::uint32_t>(bg_written));
    }

    BestCell cell() const
    {
        return BestCell{CHARACTERS[(key >> 8) & 15].code, static_cast<std::uint8_t>((key >> 4) & 15),
                        static_cast<std::uint8_t>(key & 15), (key >> 12) != 0};
    }
};

// The mixes nearest to a point (twice the middle of the two pixels), within
// a bound: every mix at the least distance, none if all lie beyond it.
struct NearestMixes {
    const BestLooks& looks;
    std::array<std::int32_t, 3> point;
    std::uint32_t distance;  // the bound, then the least distance met within it
    std::size_t count = 0;
    // The first count entries: written before they are read, so left
    // uninitialised, which a search of every cell would pay for.
    std::array<std::uint16_t, MAX_SHADE_MIXES> found;

    NearestMixes(const BestLooks& l, std::array<std::int32_t, 3> p, std::uint32_t bound)
        : looks(l), point(p), distance(bound)
    {
    }

    void consider(std::size_t i)
    {
        const std::array<std::int32_t, 3>& m = looks.twice[i];
        const std::int32_t dl = m[0] - point[0];
        const std::int32_t da = m[1] - point[1];
        const std::int32_t db = m[2] - point[2];
        const std::uint32_t d = static_cast<std::uint32_t>(dl * dl) + static_cast<std::uint32_t>(da * da) +
                                static_cast<std::uint32_t>(db * db);
        if (d < distance) {
            distance = d;
            count = 0;
        }
        if (d == distance) {
            found[count++] = static_cast<std::uint16_t>(i);
        }
    }

    void visit(std::size_t n)
    {
        const MixNode& node = looks.nodes[n];
        if (node.axis == LEAF) {
            for (std::size_t i = node.first; i < node.end; ++i) {
                consider(i);
            }
            return;
        }
        const std::int32_t off = point[node.axis] - node.split;
        visit(off < 0 ? node.left : node.right);
        // Every mix on the other side lies at least |off| away on this axis.
        if (static_cast<std::uint32_t>(off * off) <= distance) {
            visit(off < 0 ? node.right : node.left);
        }
    }
};

// A box of the grid: its least and its greatest point on each axis.
struct Box {
    std::array<std::int32_t, 3> low;
    std::array<std::int32_t, 3> high;
};

// The squared distances of a mix to the nearest and to the farthest point
// of a box (below 2^32: every coordinate within about +-8000).
std::uint32_t nearest_in_box(const std::array<std::int32_t, 3>& m, const Box& box)
{
    std::uint32_t d = 0;
    for (std::size_t a = 0; a < 3; ++a) {
        const std::int32_t off = std::max({box.low[a] - m[a], m[a] - box.high[a], 0});
        d += static_cast<std::uint32_t>(off * off);
    }
    return d;
}

std::uint32_t farthest_in_box(const std::array<std::int32_t, 3>& m, const Box& box)
{
    std::uint32_t d = 0;
    for (std::size_t a = 0; a < 3; ++a) {
        const std::int32_t off = std::max(m[a] - box.low[a], box.high[a] - m[a]);
        d += static_cast<std::uint32_t>(off * off);
    }
    return d;
}

// The mixes no farther from a box than `reach`, into `out`.
struct MixesNearBox {
    const BestLooks& looks;
    const Box& box;
    std::uint32_t reach;
    std::vector<std::uint16_t>& out;

    // Node n, whose mixes lie at least `offsets` away from the box on each
    // axis.
    void visit(std::size_t n, std::array<std::int32_t, 3> offsets)
    {
        const MixNode& node = looks.nodes[n];
        if (node.axis == LEAF) {
            for (std::size_t i = node.first; i < node.end; ++i) {
                if (nearest_in_box(looks.twice[i], box) <= reach) {
                    out.push_back(static_cast<std::uint16_t>(i));
                }
            }
            return;
        }
        // The left child's mixes lie at most at the split, the right one's
        // at least at it.
        const std::size_t a = node.axis;
        const std::array<std::pair<std::uint16_t, std::int32_t>, 2> children = {{
            {node.left, std::max(offsets[a], box.low[a] - node.split)},
            {node.right, std::max(offsets[a], node.split - box.high[a])},
        }};
        for (const auto& [child, off] : children) {
            std::array<std::int32_t, 3> o = offsets;
            o[a] = off;
            std::uint32_t d = 0;
            for (const std::int32_t x : o) {
                d += static_cast<std::uint32_t>(x * x);
            }
            if (d <= reach) {
                visit(child, o);
            }
        }
    }
};

// Every mix that can be nearest to a point of the box: the farthest corner
// of the box is at most R away from the mix nearest its middle, so no point
// of the box has its nearest mix farther than R, and a mix farther than R
// from the whole box is nearest to none of its points.
void find_box_mixes(const BestLooks& looks, const Box& box, std::vector<std::uint16_t>& out)
{
    std::array<std::int32_t, 3> middle{};
    for (std::size_t a = 0; a < 3; ++a) {
        middle[a] = (box.low[a] + box.high[a]) / 2;
    }
    NearestMixes near{looks, middle, std::numeric_limits<std::uint32_t>::max()};
    near.visit(0);
    MixesNearBox within{looks, box, farthest_in_box(looks.twice[near.found[0]], box), out};
    within.visit(0, {0, 0, 0});
}

// The nearest mixes to the point within the bound: from the mixes of its part
// of the grid (found now if they were not yet), or from the tree.
void search_mixes(NearestMixes& near, MixGrid& grid)
{
    std::array<std::int32_t, 3> at{};
    bool inside = true;
    for (std::size_t a = 0; a < 3; ++a) {
        at[a] = (near.point[a] - MIX_GRID_ORIGIN[a]) >> MIX_BOX_SHIFT;
        inside = inside && near.point[a] >= MIX_GRID_ORIGIN[a] && at[a] < MIX_GRID_BOXES[a];
    }
    if (!inside) {
        near.visit(0);
        return;
    }
    MixBox& box = grid.boxes[static_cast<std::size_t>((at[0] * MIX_GRID_BOXES[1] + at[1]) * MIX_GRID_BOXES[2] + at[2])];
    if (box.parts == NOT_FOUND_YET) {
        // Finding a box's mixes costs some searches of the tree: a box met
        // only now and then is searched in the tree.
        if (++box.searches < grid.searches_before_parting) {
            near.visit(0);
            return;
        }
        box.parts = static_cast<std::uint32_t>(grid.parts.size());
        grid.parts.resize(grid.parts.size() + MIX_BOX_PARTS);
    }
    std::int32_t part = 0;
    std::array<std::int32_t, 3> low{};
    for (std::size_t a = 0; a < 3; ++a) {
        const std::int32_t in_box = ((near.point[a] - MIX_GRID_ORIGIN[a]) >> MIX_PART_SHIFT) & (MIX_PARTS_A_SIDE - 1);
        part = part * MIX_PARTS_A_SIDE + in_box;
        low[a] = MIX_GRID_ORIGIN[a] + (at[a] << MIX_BOX_SHIFT) + (in_box << MIX_PART_SHIFT);
    }
    MixRange& range = grid.parts[box.parts + static_cast<std::uint32_t>(part)];
    if (range.first == NOT_FOUND_YET) {
        Box extent{low, low};
        for (std::int32_t& x : extent.high) {
            x += (1 << MIX_PART_SHIFT) - 1;
        }
        range.first = static_cast<std::uint32_t>(grid.mixes.size());
        find_box_mixes(near.looks, extent, grid.mixes);
        range.end = static_cast<std::uint32_t>(grid.mixes.size());
    }
    for (std::uint32_t e = range.first; e < range.end; ++e) {
        near.consider(grid.mixes[e]);
    }
}

// The most mixes a leaf holds.
constexpr std::size_t MIX_LEAF_SIZE = 8;

// The tree over the mixes from first to end: split at the middle of the axis
// along which they spread most, until at most MIX_LEAF_SIZE are left.
std::uint16_t build_tree(BestLooks& looks, std::size_t first, std::size_t end)
{
    const auto n = static_cast<std::uint16_t>(looks.node_count++);
    MixNode& node = looks.nodes[n];
    if (end - first <= MIX_LEAF_SIZE) {
        node = MixNode{0, LEAF, static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(end), 0, 0};
        return n;
    }
    std::uint8_t axis = 0;
    std::int32_t widest = -1;
    for (std::uint8_t a = 0; a < 3; ++a) {
        std::int32_t low = std::numeric_limits<std::int32_t>::max();
        std::int32_t high = std::numeric_limits<std::int32_t>::min();
        for (std::size_t i = first; i < end; ++i) {
            low = std::min(low, looks.twice[i][a]);
            high = std::max(high, looks.twice[i][a]);
        }
        if (high - low > widest) {
            widest = high - low;
            axis = a;
        }
    }
    // Sorted by the axis, then by the mix, an order of no equals: the same
    // tree wherever it is built.
    std::array<std::size_t, MAX_SHADE_MIXES> order{};
    for (std::size_t i = first; i < end; ++i) {
        order[i - first] = i;
    }
    const auto by_axis = [&](std::size_t p, std::size_t q) {
        const ShadeMix& mp = looks.mixes[p];
        const ShadeMix& mq = looks.mixes[q];
        return std::array{looks.twice[p][axis], int{mp.fg}, int{mp.bg}, int{mp.quarters}} <
               std::array{looks.twice[q][axis], int{mq.fg}, int{mq.bg}, int{mq.quarters}};
    };
    const auto count = static_cast<std::ptrdiff_t>(end - first);
    std::sort(order.begin(), order.begin() + count, by_axis);
    std::array<ShadeMix, MAX_SHADE_MIXES> mixes{};
    std::array<std::array<std::int32_t, 3>, MAX_SHADE_MIXES> twice{};
    for (std::size_t i = 0; i < end - first; ++i) {
        mixes[i] = looks.mixes[order[i]];
        twice[i] = looks.twice[order[i]];
    }
    std::copy_n(mixes.begin(), count, looks.mixes.begin() + static_cast<std::ptrdiff_t>(first));
    std::copy_n(twice.begin(), count, looks.twice.begin() + static_cast<std::ptrdiff_t>(first));
    const std::size_t middle = first + (end - first) / 2;
    const std::int32_t split = looks.twice[middle][axis];
    const std::uint16_t left = build_tree(looks, first, middle);
    const std::uint16_t right = build_tree(looks, middle, end);
    looks.nodes[n] = MixNode{split, axis, 0, 0, left, right};
    return n;
}

int highest_background(bool ice)
{
    return ice ? 15 : 7;
}

}  // namespace

LinearRgb text_colour_linear(int k)
{
    const Rgb& c = VGA_TEXT_COLOURS[static_cast<std::size_t>(k)];
    return LinearRgb{LINEAR[c.r], LINEAR[c.g], LINEAR[c.b]};
}

LinearRgb mix_linear(int fg, int bg, int quarters)
{
    const LinearRgb f = text_colour_linear(fg);
    const LinearRgb b = text_colour_linear(bg);
    const auto mix = [quarters](std::int32_t x, std::int32_t y) {
        return (quarters * x + (4 - quarters) * y + 2) >> 2;
    };
    return LinearRgb{mix(f.r, b.r), mix(f.g, b.g), mix(f.b, b.b)};
}

int upper_quarters(std::uint8_t character)
{
    return character_of(character).upper;
}

int lower_quarters(std::uint8_t character)
{
    return character_of(character).lower;
}

namespace {

// The squared distances of the upper and the lower pixel to each text colour,
// and their least ones: of all 16, of those below 8 (the backgrounds without
// iCE colour), and of both pixels to the same colour.
struct TextColourDistances {
    std::array<std::int32_t, 16> upper{};
    std::array<std::int32_t, 16> lower{};
    std::uint32_t least_upper = 0;
    std::uint32_t least_lower = 0;
    std::uint32_t least_upper_dark = 0;
    std::uint32_t least_lower_dark = 0;
    std::uint32_t least_both = 0;
};

TextColourDistances text_colour_distances(const BestLooks& looks, const Lab& upper, const Lab& lower)
{
    // In 16 bits the differences (below 7000) vectorise; their squares add
    // up in 32.
    TextColourDistances d;
    const auto u_l = static_cast<std::int16_t>(upper.l);
    const auto u_a = static_cast<std::int16_t>(upper.a);
    const auto u_b = static_cast<std::int16_t>(upper.b);
    const auto l_l = static_cast<std::int16_t>(lower.l);
    const auto l_a = static_cast<std::int16_t>(lower.a);
    const auto l_b = static_cast<std::int16_t>(lower.b);
    for (std::size_t k = 0; k < 16; ++k) {
        const auto ul = static_cast<std::int16_t>(u_l - looks.solid_l[k]);
        const auto ua = static_cast<std::int16_t>(u_a - looks.solid_a[k]);
        const auto ub = static_cast<std::int16_t>(u_b - looks.solid_b[k]);
        const auto ll = static_cast<std::int16_t>(l_l - looks.solid_l[k]);
        const auto la = static_cast<std::int16_t>(l_a - looks.solid_a[k]);
        const auto lb = static_cast<std::int16_t>(l_b - looks.solid_b[k]);
        d.upper[k] = ul * ul + ua * ua + ub * ub;
        d.lower[k] = ll * ll + la * la + lb * lb;
    }
    const auto least = [](const std::array<std::int32_t, 16>& to, std::size_t from, std::size_t end) {
        std::int32_t m = to[from];
        for (std::size_t k = from + 1; k < end; ++k) {
            m = std::min(m, to[k]);
        }
        return static_cast<std::uint32_t>(m);
    };
    d.least_upper_dark = least(d.upper, 0, 8);
    d.least_lower_dark = least(d.lower, 0, 8);
    d.least_upper = std::min(d.least_upper_dark, least(d.upper, 8, 16));
    d.least_lower = std::min(d.least_lower_dark, least(d.lower, 8, 16));
    std::int32_t both = d.upper[0] + d.lower[0];
    for (std::size_t k = 1; k < 16; ++k) {
        both = std::min(both, d.upper[k] + d.lower[k]);
    }
    d.least_both = static_cast<std::uint32_t>(both);
    return d;
}

// The looks other than shades of two colours whose cost is the least cost:
// the colours k over both halves, and two colours a over b.
// None of either kind costs less than the least of its kind: a kind whose
// least is more than the cost is not looked at.
void consider_other_looks(const TextColourDistances& d, std::uint32_t cost, std::uint32_t cost_two_colours,
                          int top_bg, TieBreak& ties)
{
    const std::array<std::int32_t, 16>& du = d.upper;
    const std::array<std::int32_t, 16>& dl = d.lower;
    for (int k = 0; k < 16 && d.least_both == cost; ++k) {
        if (static_cast<std::uint32_t>(du[static_cast<std::size_t>(k)] + dl[static_cast<std::size_t>(k)]) != cost) {
            continue;
        }
        // A lower half block or a shade of one colour looks the same and
        // loses the tie to one of these.
        if (k <= top_bg) {
            ties.consider(SPACE_RANK, 0, k, false, true);
            ties.consider(UPPER_HALF_RANK, k, k, true, true);
        }
        ties.consider(FULL_BLOCK_RANK, k, 0, true, false);
    }
    for (int a = 0; a < 16 && cost_two_colours == cost; ++a) {
        const auto cost_a = static_cast<std::uint32_t>(du[static_cast<std::size_t>(a)]);
        // a as the background of a lower half block takes any b; else b is
        // the background of an upper half block.
        if (cost_a + (a <= top_bg ? d.least_lower : d.least_lower_dark) != cost) {
            continue;
        }
        for (int b = 0; b < 16; ++b) {
            if (b == a || cost_a + static_cast<std::uint32_t>(dl[static_cast<std::size_t>(b)]) != cost) {
                continue;
            }
            if (b <= top_bg) {
                ties.consider(UPPER_HALF_RANK, a, b, true, true);
            }
            if (a <= top_bg) {
                ties.consider(LOWER_HALF_RANK, b, a, true, true);
            }
        }
    }
}

}  // namespace

BestLooks make_best_looks(bool ice)
{
    BestLooks looks;
    looks.ice = ice;
    for (std::size_t k = 0; k < 16; ++k) {
        const Lab lab = lab_of(text_colour_linear(static_cast<int>(k)));
        looks.solid_l[k] = static_cast<std::int16_t>(lab.l);
        looks.solid_a[k] = static_cast<std::int16_t>(lab.a);
        looks.solid_b[k] = static_cast<std::int16_t>(lab.b);
    }
    for (int fg = 0; fg < 16; ++fg) {
        for (int bg = 0; bg < 16; ++bg) {
            for (int quarters = 0; quarters <= 4; ++quarters) {
                looks.halves[static_cast<std::size_t>((fg * 16 + bg) * 5 + quarters)] = mix_linear(fg, bg, quarters);
            }
        }
    }
    // Each pair once, the higher number as fg: a pair with a background
    // below 8 can be drawn that way round.
    for (int fg = 1; fg < 16; ++fg) {
        for (int bg = 0; bg < fg && bg <= highest_background(ice); ++bg) {
            for (int quarters = 1; quarters <= 3; ++quarters) {
                const Lab lab = lab_of(mix_linear(fg, bg, quarters));
                looks.twice[looks.mix_count] = {2 * lab.l, 2 * lab.a, 2 * lab.b};
                looks.mixes[looks.mix_count++] = ShadeMix{static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg),
                                                          static_cast<std::uint8_t>(quarters)};
            }
        }
    }
    build_tree(looks, 0, looks.mix_count);
    return looks;
}

MixGrid make_mix_grid(std::uint32_t searches_before_parting)
{
    MixGrid grid;
    grid.searches_before_parting = searches_before_parting;
    grid.boxes.resize(static_cast<std::size_t>(MIX_GRID_BOXES[0] * MIX_GRID_BOXES[1] * MIX_GRID_BOXES[2]));
    return grid;
}

// The least cost of all looks is found first, then, among the looks of that
// cost, the least tie key. The least cost, where dU[k] and dL[k] are the
// distances of the upper and the lower pixel to text colour k:
//   - the 16 colours over both halves, dU[k] + dL[k];
//   - two colours a over b, dU[a] + dL[b], where a or b (the background) is
//     below 8, any two under iCE colour: the least dU with the least dL of a
//     colour below 8, or the other way round;
//   - a shade m over both halves: 2 (dU[m] + dL[m]) = |2m - (U + L)|^2 +
//     |U - L|^2 exactly, so the mixes nearest to U + L in twice their
//     CIELAB, within the bound of the least cost of the other looks: among
//     the mixes of the part of the grid that U + L falls in, or in their
//     k-d tree.
// The looks of that cost are then each met: the colours k, the rows a whose
// least dU[a] + dL[b] is the cost and their b (unless a shade costs less than
// all of them), and the mixes found.
BestCell closest_cell(const BestLooks& looks, MixGrid& grid, const Lab& upper, const Lab& lower,
                      ColoursInForce in_force)
{
    const int top_bg = highest_background(looks.ice);
    const TextColourDistances d = text_colour_distances(looks, upper, lower);
    const std::uint32_t cost_two_colours = looks.ice ? d.least_upper + d.least_lower
                                                     : std::min(d.least_upper + d.least_lower_dark,
                                                                d.least_upper_dark + d.least_lower);
    const std::uint32_t cost_other = std::min(cost_two_colours, d.least_both);
    std::uint32_t cost = cost_other;
    const Lab sum{upper.l + lower.l, upper.a + lower.a, upper.b + lower.b};
    const std::uint32_t apart = distance2(upper, lower);
    // No shade costs less than |U - L|^2 / 2.
    NearestMixes near{looks, {sum.l, sum.a, sum.b}, 2 * cost >= apart ? 2 * cost - apart : 0};
    if (2 * cost >= apart) {
        search_mixes(near, grid);
    }
    const std::uint32_t mix_cost = (near.distance + apart) / 2;
    cost = near.count > 0 ? std::min(cost, mix_cost) : cost;

    TieBreak ties{in_force};
    // When a shade costs less than every other look, only shades tie.
    if (cost == cost_other) {
        consider_other_looks(d, cost, cost_two_colours, top_bg, ties);
    }
    if (near.count > 0 && mix_cost == cost) {
        for (std::size_t i = 0; i < near.count; ++i) {
            const ShadeMix& m = looks.mixes[near.found[i]];
            ties.consider(SHADE_RANK + m.quarters, m.fg, m.bg, true, true);
            if (m.fg <= top_bg) {
                ties.consider(SHADE_RANK + 4 - m.quarters, m.bg, m.fg, true, true);
            }
        }
    }
    return ties.cell();
}

std::uint8_t closest_mono_character(std::int32_t upper_lightness, std::int32_t lower_lightness)
{
    // L* of each quarter count of light grey over black.
    static const std::array<std::int32_t, 5> shown = [] {
        std::array<std::int32_t, 5> lightness{};
        for (std::size_t q = 0; q < 5; ++q) {
            lightness[q] = lightness_of(luminance_of(mix_linear(7, 0, static_cast<int>(q))));
        }
        return lightness;
    }();
    std::uint8_t best = cp437::SPACE;
    std::int64_t best_cost = std::numeric_limits<std::int64_t>::max();
    for (const Character& c : CHARACTERS) {
        const std::int64_t du = upper_lightness - shown[c.upper];
        const std::int64_t dl = lower_lightness - shown[c.lower];
        if (du * du + dl * dl < best_cost) {
            best_cost = du * du + dl * dl;
            best = c.code;
        }
    }
    return best;
}

}  // namespace kelvorn
