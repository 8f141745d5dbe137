// Colour cells: a character and, where the colours change, one SGR sequence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "picture/picture.hpp"
#include "render/characters.hpp"
#include "render/colour_match.hpp"

namespace kelvorn {

// Every look a cell can take has a key, which is also what the cell compares
// with what the cell before it left in force:
//   t * 16 + u                classes t over u: a split cell (t != u), or a
//                             plain cell of class t (t == u)
//   PAIR_KEYS + bg * 16 + fg  a pair of text colours: a dithered cell's own, or
//                             the full pair a plain cell leaves in force
inline constexpr int PAIR_KEYS = 256;
inline constexpr int LOOK_KEYS = 512;
inline constexpr int NO_KEY = LOOK_KEYS;  // the key of no look

constexpr int classes_key(int upper_class, int lower_class)
{
    return upper_class * 16 + lower_class;
}

constexpr int pair_key(int fg, int bg)
{
    return PAIR_KEYS + bg * 16 + fg;
}

// What the previous cell left in force.
//
// encode_colour_cell leaves the tracker so that the same cell, encoded again
// straight after, matches it: it writes nothing, gives the character shown and
// leaves the tracker as it was. A split or plain cell matches the classes it
// recorded, a dithered cell the pair it recorded. So a cell of the same two
// palette entries as the cell before it is that cell's character alone, and the
// line encoder writes it without asking the encoder.
struct CellTracker {
    int classes = NO_KEY;  // the classes key of a split or plain cell
    int pair = NO_KEY;     // the pair key of a plain or dithered cell
    int shown = NO_KEY;    // the key of the look whose character the cell showed
};

// What a cell needs to know of one pixel colour: its class, its full pair
// (count 16) and its dither pair (count 8). Five bytes, worked out once per
// palette entry, so that a cell costs look-ups instead of searches.
struct CellColour {
    std::uint8_t colour_class = 0;
    std::uint8_t full_fg = 0;
    std::uint8_t full_bg = 0;
    std::uint8_t dither_fg = 0;
    std::uint8_t dither_bg = 0;
};
static_assert(sizeof(CellColour) == 5);

CellColour describe_cell_colour(Rgb c, ColourTable table = ColourTable::Text);

// Its class alone, for cells drawn without dithering: they compare and show
// classes only, so the pairs, the costly part of a description, never count.
// The pairs given are the class's own.
CellColour describe_class_alone(Rgb c, ColourTable table = ColourTable::Text);

using DescribedPalette = std::array<CellColour, PALETTE_ENTRIES>;

DescribedPalette describe_palette(const Palette& palette, ColourTable table = ColourTable::Text);

// The look of a cell in one word: the key of the look in its low half, and in
// its high half the other key the cell leaves in force (see CellTracker): the
// full pair of a plain cell, NO_KEY for a split or dithered cell. A cell's
// colours are in force when its key is either half of the previous cell's word.
using LookWord = std::uint32_t;

constexpr LookWord look_word(int key, int other)
{
    return static_cast<LookWord>(key) | (static_cast<LookWord>(other) << 16);
}

constexpr int key_of(LookWord look)
{
    return static_cast<int>(look & 0xFFFFU);
}

// What a cell makes of one pixel colour, dithering on or off: its class, and
// the look of a cell whose two pixels are of its class. A cell of two colours
// of other classes is split, and its look is their classes.
struct CellCode {
    LookWord alone = 0;  // plain: classes_key(t, t) and the full pair; dithered: its dither pair's key
    std::uint8_t colour_class = 0;
};

CellCode code_cell_colour(const CellColour& colour, bool dither);

// The look of every cell of a palette's entries. A cell's look depends on its
// lower pixel only through the pixel's class: a split cell shows the lower
// class, and a cell of one class is what its upper colour makes of it. So the
// looks are found at upper * 16 + the lower entry's class: 16 KiB, worked out
// per picture in a few microseconds.
struct PaletteLooks {
    std::array<std::uint8_t, PALETTE_ENTRIES> classes{};
    std::array<LookWord, PALETTE_ENTRIES * 16> looks{};
};

PaletteLooks palette_looks(const DescribedPalette& described, bool dither);

// The codes of the colours a picture of colours has shown so far: each
// distinct colour is described once while it stays here. A direct-mapped
// table of a fixed size, so its cost stays the same whatever the picture.
inline constexpr std::size_t COLOUR_CACHE_ENTRIES = 4096;

struct ColourCache {
    ColourTable table = ColourTable::Text;  // what the colours are described by
    bool dither = false;                    // and coded for
    // A colour's key and its code side by side, so that a look-up reads one place.
    struct Slot {
        std::uint32_t key = 0;  // 0 empty, else the colour (r << 16 | g << 8 | b) + 1
        CellCode code{};
    };
    std::array<Slot, COLOUR_CACHE_ENTRIES> slots{};
};

// How a bright foreground (text colour 8 to 15) is written.
enum class BrightForeground : std::uint8_t {
    Bold,  // "1;" and 30 + k, as ANSI-art viewers and VGA text screens show bright
    // "0;" and 90 + k, the same length: many terminals today draw bold as bold,
    // not bright
    HighIntensity,
};

// How the sequences and the characters of colour cells are written.
struct ColourStyle {
    BrightForeground bright = BrightForeground::Bold;
    Glyphs glyphs = Glyphs::Cp437;
};

// The length of every sequence a cell writes.
inline constexpr std::size_t SEQUENCE_BYTES = 10;

// A cell that writes its sequence copies this many bytes, past its own end.
inline constexpr std::size_t CELL_STORE_BYTES = 16;

// The most bytes one cell writes: its sequence and its character.
constexpr std::size_t colour_cell_bytes(Glyphs glyphs)
{
    return SEQUENCE_BYTES + glyph_bytes(glyphs);
}
static_assert(colour_cell_bytes(Glyphs::Cp437) <= CELL_STORE_BYTES && colour_cell_bytes(Glyphs::Utf8) <= CELL_STORE_BYTES);

// The cell of the described upper and lower colour: writes its sequence to
// cursor (SEQUENCE_BYTES) and moves cursor on if the tracker shows other
// colours in force, brings the tracker up to date and gives the character (its
// code page 437 number), which the caller writes next.
std::uint8_t encode_colour_cell(CellTracker& tracker, const CellColour& upper, const CellColour& lower,
                                bool dither, char*& cursor, BrightForeground bright = BrightForeground::Bold);

// The room a line of cells is written into: colour_cell_bytes(glyphs) a cell,
// and after them the bytes that the last cell's copy may reach past its end.
constexpr std::size_t colour_line_bytes(std::size_t columns, Glyphs glyphs)
{
    return columns * colour_cell_bytes(glyphs) + CELL_STORE_BYTES - colour_cell_bytes(glyphs);
}

// A line of cells from the palette indices of its upper and its lower row,
// columns of them (0 to MAX_LINE_CELLS; more are cut), written from cursor on
// into colour_line_bytes(columns, style.glyphs) at most; gives the end of what
// it wrote. The bytes past that end are left undefined.
char* encode_colour_line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                         const PaletteLooks& looks, const ColourStyle& style, CellTracker& tracker, char* cursor);

// The same for a line of colours, three bytes (r, g, b) a pixel.
char* encode_colour_line_rgb(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                             ColourCache& cache, const ColourStyle& style, CellTracker& tracker, char* cursor);

}  // namespace kelvorn
