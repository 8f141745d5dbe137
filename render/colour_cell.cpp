#include "render/colour_cell.hpp"

#include <algorithm>
#include <cstring>

#include "render/characters.hpp"
#include "render/colour_match.hpp"

namespace kelvorn {

namespace {

// What a cell writes when its colours are not in force: the sequence
// "\033[<attribute>;<k1><v1>;<k2><v2>m" and a character. The attribute 1 sets
// bold, 0 resets everything; each k is '3' (foreground), '9' (bright
// foreground) or '4' (background) and each v one digit 0-7. Both colours always
// follow, so each sequence alone fixes the look of the cells after it. Every
// sequence is SEQUENCE_BYTES long.
struct Look {
    char sequence[SEQUENCE_BYTES];
    std::uint8_t character;
};

constexpr Look look(char attribute, char k1, int v1, char k2, int v2, std::uint8_t character)
{
    return Look{{'\033', '[', attribute, ';', k1, static_cast<char>('0' + v1), ';', k2,
                 static_cast<char>('0' + v2), 'm'},
                character};
}

// The attribute and the k of a bright foreground: bold ('1', '3') or a
// high-intensity colour after a reset ('0', '9').
struct BrightWriting {
    char attribute;
    char k;
};

constexpr BrightWriting bright_writing(BrightForeground bright)
{
    return bright == BrightForeground::Bold ? BrightWriting{'1', '3'} : BrightWriting{'0', '9'};
}

// A split cell, classes t over u (t != u). A bright upper class takes the
// foreground and the upper half block, showing a bright lower class at normal
// intensity as background; otherwise the lower half block is used with the
// upper class as background.
constexpr Look split_look(int t, int u, BrightWriting b)
{
    if (t >= 8) {
        return look(b.attribute, b.k, t - 8, '4', u % 8, cp437::UPPER_HALF_BLOCK);
    }
    if (u >= 8) {
        return look(b.attribute, '4', t, b.k, u - 8, cp437::LOWER_HALF_BLOCK);
    }
    return look('0', '4', t, '3', u, cp437::LOWER_HALF_BLOCK);
}

// A plain cell of class t: a bright full block, or a space on the background.
constexpr Look plain_look(int t, BrightWriting b)
{
    return t >= 8 ? look(b.attribute, b.k, t - 8, '4', 0, cp437::FULL_BLOCK) : look('0', '4', t, '3', 0, cp437::SPACE);
}

// A dithered cell: the medium shade in the dither pair (bg below 8).
constexpr Look dithered_look(int fg, int bg, BrightWriting b)
{
    return fg >= 8 ? look(b.attribute, b.k, fg - 8, '4', bg, cp437::MEDIUM_SHADE)
                   : look('0', '3', fg, '4', bg, cp437::MEDIUM_SHADE);
}

// A look as one mode writes it: 16 bytes in code page 437, 32 in UTF-8, so
// that a look is found by its key with a shift.
template <Glyphs G>
struct alignas(16) CellWriting {
    // The sequence and then the character's glyph_bytes(G) bytes, as a cell
    // that writes its sequence writes them: in one copy.
    char sequence[SEQUENCE_BYTES + glyph_bytes(G)] = {};
    Glyph glyph{};  // the character as G writes it
};

// Every look of one mode by its key, worked out at build time, and for NO_KEY
// the look of no cell, which has no character. A dithered cell's pair has bg
// below 8: the pair keys of a higher bg are never written, only recorded as the
// pair of a plain cell.
template <Glyphs G>
struct CellWritings {
    std::array<CellWriting<G>, LOOK_KEYS + 1> cells{};

    constexpr explicit CellWritings(BrightForeground bright)
    {
        const BrightWriting b = bright_writing(bright);
        for (int t = 0; t < 16; ++t) {
            for (int u = 0; u < 16; ++u) {
                set(classes_key(t, u), t == u ? plain_look(t, b) : split_look(t, u, b));
            }
        }
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < 16; ++fg) {
                set(pair_key(fg, bg), dithered_look(fg, bg, b));
            }
        }
    }

    constexpr void set(int key, const Look& look)
    {
        CellWriting<G>& cell = cells[static_cast<std::size_t>(key)];
        for (std::size_t i = 0; i < SEQUENCE_BYTES; ++i) {
            cell.sequence[i] = look.sequence[i];
        }
        cell.glyph = glyph<G>(look.character);
        for (std::size_t i = 0; i < glyph_bytes(G); ++i) {
            cell.sequence[SEQUENCE_BYTES + i] = cell.glyph.bytes[i];
        }
    }

    const CellWriting<G>& operator[](int key) const { return cells[static_cast<std::size_t>(key)]; }
};

template <Glyphs G>
constexpr CellWritings<G> BOLD_WRITINGS{BrightForeground::Bold};
template <Glyphs G>
constexpr CellWritings<G> HIGH_INTENSITY_WRITINGS{BrightForeground::HighIntensity};

template <Glyphs G>
const CellWritings<G>& cell_writings(BrightForeground bright)
{
    return bright == BrightForeground::Bold ? BOLD_WRITINGS<G> : HIGH_INTENSITY_WRITINGS<G>;
}

// Brings the tracker up to the cell of the coded upper and lower colour and
// tells whether the cell writes its sequence.
bool next_cell(CellTracker& tracker, const CellCode& upper, const CellCode& lower)
{
    // A split cell is its classes; a plain or dithered cell is what its upper
    // colour makes of a cell of its class alone.
    const bool split = upper.colour_class != lower.colour_class;
    const int classes = upper.as_upper | lower.colour_class;
    const int key = split ? classes : upper.alone_key;
    // A split or plain cell compares its classes with the previous cell's, a
    // dithered cell its dither pair with the pair the previous cell recorded:
    // the two kinds of keys never meet.
    const bool in_force = key == tracker.classes || key == tracker.pair;
    // A cell whose colours are in force shows the character of the cell that set them.
    tracker.shown = in_force ? tracker.shown : key;
    tracker.classes = split ? classes : upper.alone_classes;
    tracker.pair = split ? NO_KEY : upper.alone_pair;
    return !in_force;
}

}  // namespace

CellColour describe_cell_colour(Rgb c, ColourTable table)
{
    const ColourPair full = best_colour_pair(c, 16, table);
    // The count 8 search walks the first half of the count 16 search in the same
    // order, so a full pair whose bg is below 8 is the dither pair as well.
    const ColourPair dither = full.bg < 8 ? full : best_colour_pair(c, 8, table);
    const auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
    return CellColour{byte(nearest_text_colour(c, table)), byte(full.fg), byte(full.bg), byte(dither.fg),
                      byte(dither.bg)};
}

DescribedPalette describe_palette(const Palette& palette, ColourTable table)
{
    DescribedPalette described{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        described[k] = describe_cell_colour(palette[k], table);
    }
    return described;
}

CellCode code_cell_colour(const CellColour& colour, bool dither)
{
    // A cell of one class is dithered when its colour lies between two text
    // colours. It then records its dither pair and no classes; a plain cell
    // records its classes and its full pair. The terminal shows the pair, not
    // the class: a plain cell of the same class after a dithered cell must
    // write its own sequence.
    const int t = colour.colour_class;
    const bool dithered = dither && colour.full_fg != colour.full_bg;
    const int dither_pair = pair_key(colour.dither_fg, colour.dither_bg);
    const auto word = [](int v) { return static_cast<std::uint16_t>(v); };
    return CellCode{colour.colour_class, static_cast<std::uint8_t>(t * 16),
                    word(dithered ? dither_pair : classes_key(t, t)), word(dithered ? NO_KEY : classes_key(t, t)),
                    word(dithered ? dither_pair : pair_key(colour.full_fg, colour.full_bg))};
}

CellColour describe_class_alone(Rgb c, ColourTable table)
{
    const auto t = static_cast<std::uint8_t>(nearest_text_colour(c, table));
    return CellColour{t, t, t, t, t};
}

CodedPalette code_palette(const DescribedPalette& described, bool dither)
{
    CodedPalette codes{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        codes[k] = code_cell_colour(described[k], dither);
    }
    return codes;
}

std::uint8_t encode_colour_cell(CellTracker& tracker, const CellColour& upper, const CellColour& lower,
                                bool dither, char*& cursor, BrightForeground bright)
{
    const bool writes_sequence = next_cell(tracker, code_cell_colour(upper, dither), code_cell_colour(lower, dither));
    const CellWriting<Glyphs::Cp437>& shown = cell_writings<Glyphs::Cp437>(bright)[tracker.shown];
    if (writes_sequence) {
        std::memcpy(cursor, shown.sequence, SEQUENCE_BYTES);
        cursor += SEQUENCE_BYTES;
    }
    // The code page 437 glyph is the character's number.
    return static_cast<std::uint8_t>(shown.glyph.bytes[0]);
}

namespace {

std::uint32_t cache_key(Rgb c)
{
    return ((std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b) + 1;
}

std::size_t cache_slot(std::uint32_t key)
{
    // Fibonacci hashing spreads neighbouring colours over the table, but its
    // top bits alone send colours that step evenly through all three channels
    // (k x (7, 13, 29), say) to shared slots, where they evict each other: the
    // product is mixed once more.
    std::uint32_t mixed = key * 2654435769U;
    mixed ^= mixed >> 15;
    static_assert(COLOUR_CACHE_ENTRIES == std::size_t{1} << 12);
    return (mixed * 0x85EBCA6BU) >> 20;
}

// A colour not in the cache, worked out and put in its slot.
const CellCode& fill_slot(ColourCache& cache, std::size_t slot, std::uint32_t key, Rgb c)
{
    cache.keys[slot] = key;
    cache.codes[slot] = code_cell_colour(cache.dither ? describe_cell_colour(c, cache.table)
                                                      : describe_class_alone(c, cache.table),
                                         cache.dither);
    return cache.codes[slot];
}

// The code of c by the cache's table and dithering, from the cache where it
// is there: written out in the encoder's loop, so that a hit, the common case,
// costs no call.
inline const CellCode& look_up(ColourCache& cache, Rgb c)
{
    const std::uint32_t key = cache_key(c);
    const std::size_t slot = cache_slot(key);
    return cache.keys[slot] == key ? cache.codes[slot] : fill_slot(cache, slot, key, c);
}

// The two rows of a line as the cell encoder reads them: same(x) tells that
// cell x has the pixels of the cell before it, eight_repeat(x) that cells x to
// x + 7 each have, and upper_code(x) and lower_code(x) code its pixels.

// Rows of palette indices, a byte a pixel.
struct IndexedRows {
    const std::uint8_t* upper;
    const std::uint8_t* lower;
    const CodedPalette& codes;

    bool same(std::int32_t x) const { return upper[x] == upper[x - 1] && lower[x] == lower[x - 1]; }
    CellCode upper_code(std::int32_t x) const { return codes[upper[x]]; }
    CellCode lower_code(std::int32_t x) const { return codes[lower[x]]; }
    bool eight_repeat(std::int32_t x) const
    {
        return std::memcmp(upper + x, upper + x - 1, 8) == 0 && std::memcmp(lower + x, lower + x - 1, 8) == 0;
    }
};

// Rows of colours, three bytes (r, g, b) a pixel.
struct RgbRows {
    const std::uint8_t* upper;
    const std::uint8_t* lower;
    ColourCache& cache;

    static Rgb rgb(const std::uint8_t* row, std::int32_t x)
    {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        return Rgb{p[0], p[1], p[2]};
    }

    bool same(std::int32_t x) const
    {
        const std::size_t at = 3 * static_cast<std::size_t>(x);
        return std::memcmp(upper + at, upper + at - 3, 3) == 0 && std::memcmp(lower + at, lower + at - 3, 3) == 0;
    }
    // Copies: the lower colour may take the upper one's place in the cache.
    CellCode upper_code(std::int32_t x) const { return look_up(cache, rgb(upper, x)); }
    CellCode lower_code(std::int32_t x) const { return look_up(cache, rgb(lower, x)); }
    bool eight_repeat(std::int32_t x) const
    {
        const std::size_t at = 3 * static_cast<std::size_t>(x);
        return std::memcmp(upper + at, upper + at - 3, 24) == 0 && std::memcmp(lower + at, lower + at - 3, 24) == 0;
    }
};

// Writes a character eight times at cursor and gives the end: from a copy,
// which the bytes written cannot change, and in code page 437 in one store.
template <Glyphs G>
char* put_eight_glyphs(const Glyph& written, char* cursor)
{
    const Glyph glyph = written;
    if constexpr (G == Glyphs::Cp437) {
        char eight[8];
        std::memset(eight, glyph.bytes[0], sizeof eight);
        std::memcpy(cursor, eight, sizeof eight);
        return cursor + sizeof eight;
    } else {
        for (int i = 0; i < 8; ++i) {
            cursor = put_glyph<G>(glyph, cursor);
        }
        return cursor;
    }
}

// Encodes a line of cells in the style's characters. A cell of the same two
// pixels as the cell before it repeats that cell's character (see
// CellTracker): runs of equal cells cost no look-up, and after a repeat they
// are taken eight at a time. Each cell writes colour_cell_bytes(G) bytes at
// most and moves the cursor on by as many at most; columns are cut to
// MAX_LINE_CELLS.
template <Glyphs G, typename Rows>
char* encode_cells(const Rows& rows, std::int32_t columns, const ColourStyle& style, CellTracker& tracker,
                   char* cursor)
{
    const CellWritings<G>& writings = cell_writings<G>(style.bright);
    const std::int32_t cells = std::min(columns, MAX_LINE_CELLS);
    // Copies of their own, which the bytes written cannot alias: they stay in registers.
    CellTracker state = tracker;
    const Glyph* shown = &writings[state.shown].glyph;
    // A cell of other pixels than the cell before it.
    const auto new_cell = [&](std::int32_t x) {
        if (next_cell(state, rows.upper_code(x), rows.lower_code(x))) {
            const CellWriting<G>& written = writings[state.shown];
            std::memcpy(cursor, written.sequence, sizeof written.sequence);
            cursor += SEQUENCE_BYTES + glyph_length<G>(written.glyph);
            shown = &written.glyph;
        } else {
            cursor = put_glyph<G>(*shown, cursor);
        }
    };
    // The first cell has no cell before it to repeat.
    if (cells > 0) {
        new_cell(0);
    }
    for (std::int32_t x = 1; x < cells;) {
        if (!rows.same(x)) {
            new_cell(x);
            ++x;
            continue;
        }
        cursor = put_glyph<G>(*shown, cursor);
        ++x;
        while (cells - x >= 8 && rows.eight_repeat(x)) {
            cursor = put_eight_glyphs<G>(*shown, cursor);
            x += 8;
        }
    }
    tracker = state;
    return cursor;
}

template <typename Rows>
char* encode_cells_in_style(const Rows& rows, std::int32_t columns, const ColourStyle& style, CellTracker& tracker,
                            char* cursor)
{
    return style.glyphs == Glyphs::Utf8 ? encode_cells<Glyphs::Utf8>(rows, columns, style, tracker, cursor)
                                        : encode_cells<Glyphs::Cp437>(rows, columns, style, tracker, cursor);
}

}  // namespace

char* encode_colour_line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                         const CodedPalette& codes, const ColourStyle& style, CellTracker& tracker, char* cursor)
{
    return encode_cells_in_style(IndexedRows{upper, lower, codes}, columns, style, tracker, cursor);
}

char* encode_colour_line_rgb(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                             ColourCache& cache, const ColourStyle& style, CellTracker& tracker, char* cursor)
{
    return encode_cells_in_style(RgbRows{upper, lower, cache}, columns, style, tracker, cursor);
}

}  // namespace kelvorn
