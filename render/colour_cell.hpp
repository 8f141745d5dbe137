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

// What a cell makes of one pixel colour, dithering on or off, in keys: its
// class as the upper and as the lower pixel of a classes key, and what a cell
// whose two pixels are of its class shows and leaves in force. So that a cell
// costs a few look-ups and comparisons: its classes key is upper | lower.
struct CellCode {
    std::uint8_t colour_class = 0;        // as the lower pixel
    std::uint8_t as_upper = 0;            // colour_class * 16
    std::uint16_t alone_key = 0;          // plain: classes_key(t, t); dithered: its dither pair's key
    std::uint16_t alone_classes = 0;      // what such a cell records: its classes key, none when dithered
    std::uint16_t alone_pair = 0;         // and its pair: the full pair, or the dither pair when dithered
};

CellCode code_cell_colour(const CellColour& colour, bool dither);

using CodedPalette = std::array<CellCode, PALETTE_ENTRIES>;

CodedPalette code_palette(const DescribedPalette& described, bool dither);

// The codes of the colours a picture of colours has shown so far: each
// distinct colour is described once while it stays here. A direct-mapped
// table of a fixed size, so its cost stays the same whatever the picture.
inline constexpr std::size_t COLOUR_CACHE_ENTRIES = 4096;

struct ColourCache {
    ColourTable table = ColourTable::Text;  // what the colours are described by
    bool dither = false;                    // and coded for
    std::array<std::uint32_t, COLOUR_CACHE_ENTRIES> keys{};  // 0 empty, else the colour + 1
    std::array<CellCode, COLOUR_CACHE_ENTRIES> codes{};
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

// The most bytes one cell writes: its sequence and its character.
constexpr std::size_t colour_cell_bytes(Glyphs glyphs)
{
    return SEQUENCE_BYTES + glyph_bytes(glyphs);
}

// The cell of the described upper and lower colour: writes its sequence to
// cursor (SEQUENCE_BYTES) and moves cursor on if the tracker shows other
// colours in force, brings the tracker up to date and gives the character (its
// code page 437 number), which the caller writes next.
std::uint8_t encode_colour_cell(CellTracker& tracker, const CellColour& upper, const CellColour& lower,
                                bool dither, char*& cursor, BrightForeground bright = BrightForeground::Bold);

// A line of cells from the palette indices of its upper and its lower row,
// columns of them (0 to MAX_LINE_CELLS; more are cut), written from cursor on in
// colour_cell_bytes(style.glyphs) a cell at most; gives the end of what it wrote.
char* encode_colour_line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                         const CodedPalette& codes, const ColourStyle& style, CellTracker& tracker, char* cursor);

// The same for a line of colours, three bytes (r, g, b) a pixel.
char* encode_colour_line_rgb(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                             ColourCache& cache, const ColourStyle& style, CellTracker& tracker, char* cursor);

}  // namespace kelvorn
