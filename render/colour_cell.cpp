#include "render/colour_cell.hpp"

#include <algorithm>
#include <bit>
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

// Eight of a character as G writes it, one after another, and zeros after
// them: a run of cells copies them at once.
inline constexpr std::size_t GLYPH_RUN_BYTES = 8 * 4;
struct GlyphRun {
    char bytes[GLYPH_RUN_BYTES];
};

// The run of every character the art draws, by its code page 437 number.
template <Glyphs G>
inline constexpr std::array<GlyphRun, 256> GLYPH_RUNS = [] {
    std::array<GlyphRun, 256> runs{};
    for (const ArtCharacter& c : ART_CHARACTERS) {
        const Glyph written = glyph<G>(c.code);
        for (std::size_t i = 0; i < 8; ++i) {
            for (std::size_t b = 0; b < written.length; ++b) {
                runs[c.code].bytes[i * written.length + b] = written.bytes[b];
            }
        }
    }
    return runs;
}();

// A look as one mode writes it, 32 bytes, so that a look is found by its key
// with a shift.
template <Glyphs G>
struct alignas(32) CellWriting {
    // The sequence and then the character, as a cell that writes its sequence
    // writes them: in one copy of all CELL_STORE_BYTES, the bytes past the
    // character's end (zeros) written over by what follows.
    char sequence[CELL_STORE_BYTES] = {};
    Glyph glyph{};  // the character as G writes it
    // Eight of the character, for a run of cells that repeat it; the look of
    // no cell has a run of nothing (code 0 is never drawn).
    const GlyphRun* run = &GLYPH_RUNS<G>[0];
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
        cell.run = &GLYPH_RUNS<G>[look.character];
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

// The look of the cell of the coded upper and lower colour. A split cell is
// its classes; a plain or dithered cell is what its upper colour makes of a
// cell of its class alone.
LookWord cell_look(const CellCode& upper, const CellCode& lower)
{
    return upper.colour_class != lower.colour_class
               ? look_word(classes_key(upper.colour_class, lower.colour_class), NO_KEY)
               : upper.alone;
}

// What the previous cell left in force, as the encoders keep it: its look's
// key and the other key. A split or plain cell's key is a classes key, a
// dithered cell's a pair key: the two kinds never meet, so a plain cell's full
// pair is only ever met by a dithered cell of that pair.
struct InForce {
    std::uint32_t key;
    std::uint32_t other;
};

// Brings what is in force up to the cell of the look and tells whether the
// cell writes its sequence: whether its key is neither of those in force.
bool next_look(InForce& in_force, LookWord look)
{
    const std::uint32_t key = look & 0xFFFFU;
    const bool writes_sequence = key != in_force.key && key != in_force.other;
    in_force = InForce{key, look >> 16};
    return writes_sequence;
}

// The tracker's two keys, and back: a look's key is a classes key below
// PAIR_KEYS, else a pair key.
InForce tracked(const CellTracker& tracker)
{
    return InForce{static_cast<std::uint32_t>(tracker.classes), static_cast<std::uint32_t>(tracker.pair)};
}

void track(CellTracker& tracker, const InForce& in_force)
{
    const auto key = static_cast<int>(in_force.key);
    const auto other = static_cast<int>(in_force.other);
    tracker.classes = key < PAIR_KEYS ? key : other;
    tracker.pair = key < PAIR_KEYS ? other : key;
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
    // colours. It then leaves its dither pair in force and no classes; a plain
    // cell its classes and its full pair. The terminal shows the pair, not the
    // class: a plain cell of the same class after a dithered cell must write
    // its own sequence.
    const int t = colour.colour_class;
    const bool dithered = dither && colour.full_fg != colour.full_bg;
    const LookWord alone = dithered ? look_word(pair_key(colour.dither_fg, colour.dither_bg), NO_KEY)
                                    : look_word(classes_key(t, t), pair_key(colour.full_fg, colour.full_bg));
    return CellCode{alone, colour.colour_class};
}

PaletteLooks palette_looks(const DescribedPalette& described, bool dither)
{
    PaletteLooks looks{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        looks.classes[k] = described[k].colour_class;
    }
    for (std::size_t upper = 0; upper < PALETTE_ENTRIES; ++upper) {
        const CellCode code = code_cell_colour(described[upper], dither);
        for (std::uint8_t lower_class = 0; lower_class < 16; ++lower_class) {
            looks.looks[upper * 16 + lower_class] = cell_look(code, CellCode{0, lower_class});
        }
    }
    return looks;
}

CellColour describe_class_alone(Rgb c, ColourTable table)
{
    const auto t = static_cast<std::uint8_t>(nearest_text_colour(c, table));
    return CellColour{t, t, t, t, t};
}

std::uint8_t encode_colour_cell(CellTracker& tracker, const CellColour& upper, const CellColour& lower,
                                bool dither, char*& cursor, BrightForeground bright)
{
    const LookWord look = cell_look(code_cell_colour(upper, dither), code_cell_colour(lower, dither));
    InForce in_force = tracked(tracker);
    const bool writes_sequence = next_look(in_force, look);
    track(tracker, in_force);
    if (writes_sequence) {
        tracker.shown = key_of(look);
    }
    const CellWriting<Glyphs::Cp437>& shown = cell_writings<Glyphs::Cp437>(bright)[tracker.shown];
    if (writes_sequence) {
        std::memcpy(cursor, shown.sequence, SEQUENCE_BYTES);
        cursor += SEQUENCE_BYTES;
    }
    // The code page 437 glyph is the character's number.
    return static_cast<std::uint8_t>(shown.glyph.bytes[0]);
}

namespace {

// A colour as one number, r << 16 | g << 8 | b, and back.
using PackedColour = std::uint32_t;

PackedColour packed(const std::uint8_t* rgb)
{
    return (PackedColour{rgb[0]} << 16) | (PackedColour{rgb[1]} << 8) | rgb[2];
}

Rgb unpacked(PackedColour c)
{
    return Rgb{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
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
CellCode fill_slot(ColourCache::Slot& slot, std::uint32_t key, const ColourCache& cache)
{
    const Rgb c = unpacked(key - 1);
    slot.key = key;
    slot.code = code_cell_colour(cache.dither ? describe_cell_colour(c, cache.table)
                                              : describe_class_alone(c, cache.table),
                                 cache.dither);
    return slot.code;
}

// The code of a colour by the cache's table and dithering, from the cache
// where it is there: written out in the encoder's loop, so that a hit, the
// common case, costs no call. A copy: the next look-up may take its slot.
inline CellCode look_up(ColourCache& cache, PackedColour c)
{
    const std::uint32_t key = c + 1;
    ColourCache::Slot& slot = cache.slots[cache_slot(key)];
    return slot.key == key ? slot.code : fill_slot(slot, key, cache);
}

// How many of the eight bytes at a and at b, in memory order, are equal
// before the first that differs: 0 to 8.
std::size_t equal_leading_bytes(const std::uint8_t* a, const std::uint8_t* b)
{
    std::uint64_t wa = 0;
    std::uint64_t wb = 0;
    std::memcpy(&wa, a, sizeof wa);
    std::memcpy(&wb, b, sizeof wb);
    const std::uint64_t differ = wa ^ wb;
    // The byte first in memory is the lowest of a word on a little-endian
    // machine, the highest on a big-endian one.
    const int equal_bits = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                        : std::countl_zero(differ);
    return static_cast<std::size_t>(equal_bits) / 8;
}

// The two rows of a line as the cell encoder reads them: pixels(x) is what
// the look of cell x depends on, in one word that a cell compares with the
// cell's before it; look(pixels) is that look; and repeats(x) tells how many
// of cells x to x + 7, from x on, have the very pixels of the cell before them
// (cell x + 7 must lie in the row).

// Rows of palette indices, a byte a pixel.
struct IndexedRows {
    const std::uint8_t* upper;
    const std::uint8_t* lower;
    const PaletteLooks& looks;

    // The upper index and the lower entry's class: the index into the looks.
    using Pixels = std::size_t;
    // A look costs one read: each cell's is read, and compared with the cell's
    // before it, rather than its pixels first.
    static constexpr bool LOOK_IS_ONE_LOAD = true;
    Pixels pixels(std::size_t x) const { return (Pixels{upper[x]} << 4) | looks.classes[lower[x]]; }
    LookWord look(Pixels p) const { return looks.looks[p]; }
    std::size_t repeats(std::size_t x) const
    {
        return std::min(equal_leading_bytes(upper + x, upper + x - 1), equal_leading_bytes(lower + x, lower + x - 1));
    }
};

// Rows of colours, three bytes (r, g, b) a pixel.
struct RgbRows {
    const std::uint8_t* upper;
    const std::uint8_t* lower;
    ColourCache& cache;

    // Both colours in one word.
    using Pixels = std::uint64_t;
    // A look costs two look-ups in the cache: only a cell of other pixels
    // than the cell before it asks for its look.
    static constexpr bool LOOK_IS_ONE_LOAD = false;
    Pixels pixels(std::size_t x) const
    {
        return (Pixels{packed(upper + 3 * x)} << 32) | packed(lower + 3 * x);
    }
    LookWord look(Pixels p) const
    {
        const CellCode upper_code = look_up(cache, static_cast<PackedColour>(p >> 32));
        return cell_look(upper_code, look_up(cache, static_cast<PackedColour>(p)));
    }
    static std::size_t equal_leading_colours(const std::uint8_t* a, const std::uint8_t* b)
    {
        std::size_t equal = 0;
        for (std::size_t word = 0; word < 3 && equal == 8 * word; ++word) {
            equal += equal_leading_bytes(a + 8 * word, b + 8 * word);
        }
        return equal / 3;
    }
    std::size_t repeats(std::size_t x) const
    {
        const std::size_t at = 3 * x;
        return std::min(equal_leading_colours(upper + at, upper + at - 3),
                        equal_leading_colours(lower + at, lower + at - 3));
    }
};

// Writes the cell's character n times (0 to 8) at cursor, in room for eight
// cells, and gives the end. Eight are written whatever n is, in one copy of
// the character's run, so that no branch depends on n.
template <Glyphs G>
char* put_repeated_glyph(const CellWriting<G>& cell, std::size_t n, char* cursor)
{
    std::memcpy(cursor, cell.run->bytes, 8 * glyph_bytes(G));
    return cursor + n * glyph_length<G>(cell.glyph);
}

// Encodes a line of cells in the style's characters. A cell of the same look
// as the cell before it repeats that cell's character (see CellTracker): runs
// of equal cells cost no look-up of a colour, and after a repeat the cells
// that follow are counted up to eight at a time. Each cell moves the cursor on
// by colour_cell_bytes(G) bytes at most and writes within
// colour_line_bytes(cells, G) of the line's start; columns are cut to
// MAX_LINE_CELLS.
template <Glyphs G, typename Rows>
char* encode_cells(const Rows& rows, std::int32_t columns, const ColourStyle& style, CellTracker& tracker,
                   char* cursor)
{
    const CellWritings<G>& writings = cell_writings<G>(style.bright);
    if (columns <= 0) {
        return cursor;
    }
    const auto cells = static_cast<std::size_t>(std::min(columns, MAX_LINE_CELLS));
    // Copies of their own, which the bytes written cannot alias: they stay in
    // registers. Only the writing shown is kept, not its key, which the end
    // works out: one register fewer in the loop.
    InForce in_force = tracked(tracker);
    const CellWriting<G>* shown = &writings[tracker.shown];
    // A cell of other pixels than the cell before it.
    const auto new_cell = [&](LookWord look) {
        if (next_look(in_force, look)) {
            shown = &writings.cells[in_force.key];
            std::memcpy(cursor, shown->sequence, CELL_STORE_BYTES);
            cursor += SEQUENCE_BYTES + glyph_length<G>(shown->glyph);
        } else {
            cursor = put_glyph<G>(shown->glyph, cursor);
        }
    };
    typename Rows::Pixels before = rows.pixels(0);
    new_cell(rows.look(before));
    for (std::size_t x = 1; x < cells;) {
        if constexpr (Rows::LOOK_IS_ONE_LOAD) {
            // A cell of the key in force writes no sequence, and leaves its
            // own other key in force, whatever its pixels.
            const LookWord look = rows.look(rows.pixels(x));
            if (key_of(look) != static_cast<int>(in_force.key)) {
                new_cell(look);
                ++x;
                continue;
            }
            in_force.other = look >> 16;
        } else {
            const typename Rows::Pixels pixels = rows.pixels(x);
            if (pixels != before) {
                before = pixels;
                new_cell(rows.look(pixels));
                ++x;
                continue;
            }
        }
        cursor = put_glyph<G>(shown->glyph, cursor);
        ++x;
        while (x + 8 <= cells) {
            const std::size_t repeats = rows.repeats(x);
            cursor = put_repeated_glyph<G>(*shown, repeats, cursor);
            x += repeats;
            if (repeats < 8) {
                break;
            }
        }
    }
    track(tracker, in_force);
    tracker.shown = static_cast<int>(shown - &writings[0]);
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
                         const PaletteLooks& looks, const ColourStyle& style, CellTracker& tracker, char* cursor)
{
    return encode_cells_in_style(IndexedRows{upper, lower, looks}, columns, style, tracker, cursor);
}

char* encode_colour_line_rgb(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                             ColourCache& cache, const ColourStyle& style, CellTracker& tracker, char* cursor)
{
    return encode_cells_in_style(RgbRows{upper, lower, cache}, columns, style, tracker, cursor);
}

}  // namespace kelvorn
