#include "render/colour_cell.hpp"

#include <cstring>

#include "render/characters.hpp"
#include "render/colour_match.hpp"

namespace kelvorn {

namespace {

// What a cell writes when its colours are not in force: the sequence
// "\033[<attribute>;<k1><v1>;<k2><v2>m" and a character. The attribute 1 sets
// bold, 0 resets everything; each k is '3' (foreground) or '4' (background) and
// each v one digit 0-7. Both colours always follow, so each sequence alone
// fixes the look of the cells after it. Every sequence is 10 bytes long.
struct Look {
    char sequence[10];
    std::uint8_t character;
};

constexpr Look look(char attribute, char k1, int v1, char k2, int v2, std::uint8_t character)
{
    return Look{{'\033', '[', attribute, ';', k1, static_cast<char>('0' + v1), ';', k2,
                 static_cast<char>('0' + v2), 'm'},
                character};
}

// A split cell, classes t over u (t != u). A bright upper class takes the
// foreground and the upper half block, showing a bright lower class at normal
// intensity as background; otherwise the lower half block is used with the
// upper class as background.
constexpr Look split_look(int t, int u)
{
    if (t >= 8) {
        return look('1', '3', t - 8, '4', u % 8, cp437::UPPER_HALF_BLOCK);
    }
    if (u >= 8) {
        return look('1', '4', t, '3', u - 8, cp437::LOWER_HALF_BLOCK);
    }
    return look('0', '4', t, '3', u, cp437::LOWER_HALF_BLOCK);
}

// A plain cell of class t: a bright full block, or a space on the background.
constexpr Look plain_look(int t)
{
    return t >= 8 ? look('1', '3', t - 8, '4', 0, cp437::FULL_BLOCK) : look('0', '4', t, '3', 0, cp437::SPACE);
}

// A dithered cell: the medium shade in the dither pair (bg below 8).
constexpr Look dithered_look(int fg, int bg)
{
    return fg >= 8 ? look('1', '3', fg - 8, '4', bg, cp437::MEDIUM_SHADE)
                   : look('0', '3', fg, '4', bg, cp437::MEDIUM_SHADE);
}

// Every look, worked out at build time.
struct LookTables {
    std::array<Look, 256> split{};     // t * 16 + u
    std::array<Look, 16> plain{};      // t
    std::array<Look, 128> dithered{};  // bg * 16 + fg
    constexpr LookTables()
    {
        for (std::size_t i = 0; i < split.size(); ++i) {
            split[i] = split_look(static_cast<int>(i / 16), static_cast<int>(i % 16));
        }
        for (std::size_t t = 0; t < plain.size(); ++t) {
            plain[t] = plain_look(static_cast<int>(t));
        }
        for (std::size_t i = 0; i < dithered.size(); ++i) {
            dithered[i] = dithered_look(static_cast<int>(i % 16), static_cast<int>(i / 16));
        }
    }
};
constexpr LookTables LOOKS;

// The index of a pair of text colour numbers (each below 16) in a look table.
constexpr std::size_t pair_index(int high, int low)
{
    return static_cast<std::size_t>(high) * 16 + static_cast<std::size_t>(low);
}

}  // namespace

CellColour describe_cell_colour(Rgb c)
{
    const ColourPair full = best_colour_pair(c, 16);
    // The count 8 search walks the first half of the count 16 search in the same
    // order, so a full pair whose bg is below 8 is the dither pair as well.
    const ColourPair dither = full.bg < 8 ? full : best_colour_pair(c, 8);
    const auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
    return CellColour{byte(nearest_text_colour(c)), byte(full.fg), byte(full.bg), byte(dither.fg),
                      byte(dither.bg)};
}

DescribedPalette describe_palette(const Palette& palette)
{
    DescribedPalette described{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        described[k] = describe_cell_colour(palette[k]);
    }
    return described;
}

std::uint8_t encode_colour_cell(CellTracker& tracker, const CellColour& upper, const CellColour& lower,
                                bool dither, char*& cursor)
{
    const int t = upper.colour_class;
    const int u = lower.colour_class;
    const bool split = t != u;
    const bool dithered = !split && dither && upper.full_fg != upper.full_bg;

    // A split or plain cell compares its classes with the previous cell's, a
    // dithered cell its dither pair with the pair the previous cell recorded.
    // The kinds are told apart without branches: in art that changes colour at
    // every cell they cannot be predicted.
    const int fg = upper.dither_fg;
    const int bg = upper.dither_bg;
    const bool in_force = dithered ? (fg == tracker.last_fg && bg == tracker.last_bg)
                                   : (t == tracker.last_top && u == tracker.last_bottom);
    if (!in_force) {
        const Look& written = dithered ? LOOKS.dithered[pair_index(bg, fg)]
                              : split  ? LOOKS.split[pair_index(t, u)]
                                       : LOOKS.plain[static_cast<std::size_t>(t)];
        std::memcpy(cursor, written.sequence, sizeof written.sequence);
        cursor += sizeof written.sequence;
        tracker.last_char = written.character;
    }
    // A split cell records no pair, a plain cell its full pair, a dithered cell
    // its dither pair. The terminal then shows the pair, not the class: a plain
    // cell of the same class after a dithered cell must write its own sequence,
    // so a dithered cell leaves no class on record.
    tracker.last_top = dithered ? NO_CLASS : t;
    tracker.last_bottom = dithered ? NO_CLASS : u;
    tracker.last_fg = split ? NO_CLASS : dithered ? fg : upper.full_fg;
    tracker.last_bg = split ? NO_CLASS : dithered ? bg : upper.full_bg;
    return tracker.last_char;
}

const CellColour& describe_cached(ColourCache& cache, Rgb c)
{
    const std::uint32_t key = ((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b) + 1;
    // Fibonacci hashing spreads neighbouring colours over the table, but its
    // top bits alone send colours that step evenly through all three channels
    // (k x (7, 13, 29), say) to shared slots, where they evict each other: the
    // product is mixed once more.
    std::uint32_t mixed = key * 2654435769U;
    mixed ^= mixed >> 15;
    const std::size_t slot = (mixed * 0x85EBCA6BU) >> 20;
    static_assert(COLOUR_CACHE_ENTRIES == std::size_t{1} << 12);
    if (cache.keys[slot] != key) {
        cache.keys[slot] = key;
        cache.described[slot] = describe_cell_colour(c);
    }
    return cache.described[slot];
}

namespace {

// Encodes a line of cells. A cell of the same two pixels as the cell before it
// repeats that cell's character (see CellTracker): runs of equal cells cost no
// look-up. Pixels are told apart by same(x) and described by describe(x, row).
template <typename Same, typename Describe>
char* encode_cells(std::int32_t columns, Same same, Describe describe, bool dither, CellTracker& tracker,
                   char* cursor)
{
    for (std::int32_t x = 0; x < columns; ++x) {
        if (x == 0 || !same(x)) {
            const CellColour upper = describe(x, 0);
            const CellColour lower = describe(x, 1);
            encode_colour_cell(tracker, upper, lower, dither, cursor);
        }
        *cursor++ = static_cast<char>(tracker.last_char);
    }
    return cursor;
}

}  // namespace

char* encode_colour_line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                         const DescribedPalette& described, bool dither, CellTracker& tracker,
                         char* cursor)
{
    const std::uint8_t* rows[2] = {upper, lower};
    return encode_cells(
        columns, [&](std::int32_t x) { return upper[x] == upper[x - 1] && lower[x] == lower[x - 1]; },
        [&](std::int32_t x, int row) { return described[rows[row][x]]; }, dither, tracker, cursor);
}

char* encode_colour_line_rgb(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                             ColourCache& cache, bool dither, CellTracker& tracker, char* cursor)
{
    const std::uint8_t* rows[2] = {upper, lower};
    const auto pixel = [](const std::uint8_t* row, std::int32_t x) {
        return row + 3 * static_cast<std::size_t>(x);
    };
    return encode_cells(
        columns,
        [&](std::int32_t x) {
            return std::memcmp(pixel(upper, x), pixel(upper, x - 1), 3) == 0 &&
                   std::memcmp(pixel(lower, x), pixel(lower, x - 1), 3) == 0;
        },
        [&](std::int32_t x, int row) {
            const std::uint8_t* p = pixel(rows[row], x);
            return describe_cached(cache, Rgb{p[0], p[1], p[2]});
        },
        dither, tracker, cursor);
}

}  // namespace kelvorn
