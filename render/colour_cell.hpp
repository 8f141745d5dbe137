// Colour cells: a character and, where the colours change, one SGR sequence.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/output_writer.hpp"
#include "picture/picture.hpp"
#include "render/colour_match.hpp"

namespace kelvorn {

inline constexpr int NO_CLASS = 256;  // taken by no colour class and no pair number

// What the previous cell left in force.
struct CellTracker {
    int last_top = NO_CLASS;     // class of its upper pixel
    int last_bottom = NO_CLASS;  // class of its lower pixel
    int last_fg = NO_CLASS;      // the pair it recorded
    int last_bg = NO_CLASS;
    std::uint8_t last_char = 0;
};

// What a cell needs to know of one pixel colour: its class, its full pair
// (count 16) and its dither pair (count 8). Worked out once per palette entry;
// eight bytes, so that a cell loads it at once.
struct CellColour {
    std::uint8_t colour_class = 0;
    std::uint8_t full_fg = 0;
    std::uint8_t full_bg = 0;
    std::uint8_t dither_fg = 0;
    std::uint8_t dither_bg = 0;
};

CellColour describe_cell_colour(Rgb c);

// Writes the cell's escape sequence if the tracker shows other colours in
// force, updates the tracker and gives the character to write next.
std::uint8_t encode_colour_cell(CellTracker& tracker, Rgb upper, Rgb lower, bool dither,
                                OutputWriter& out);

// The most bytes one cell writes: its sequence and its character.
inline constexpr std::size_t MAX_CELL_BYTES = 11;

namespace cell_looks {

inline constexpr std::uint8_t SPACE = 32;
inline constexpr std::uint8_t MEDIUM_SHADE = 177;
inline constexpr std::uint8_t FULL_BLOCK = 219;
inline constexpr std::uint8_t LOWER_HALF_BLOCK = 220;
inline constexpr std::uint8_t UPPER_HALF_BLOCK = 223;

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
        return look('1', '3', t - 8, '4', u % 8, UPPER_HALF_BLOCK);
    }
    if (u >= 8) {
        return look('1', '4', t, '3', u - 8, LOWER_HALF_BLOCK);
    }
    return look('0', '4', t, '3', u, LOWER_HALF_BLOCK);
}

// A plain cell of class t: a bright full block, or a space on the background.
constexpr Look plain_look(int t)
{
    return t >= 8 ? look('1', '3', t - 8, '4', 0, FULL_BLOCK) : look('0', '4', t, '3', 0, SPACE);
}

// A dithered cell: the medium shade in the dither pair (bg below 8).
constexpr Look dithered_look(int fg, int bg)
{
    return fg >= 8 ? look('1', '3', fg - 8, '4', bg, MEDIUM_SHADE)
                   : look('0', '3', fg, '4', bg, MEDIUM_SHADE);
}

struct LookTables {
    std::array<Look, 256> split{};     // t * 16 + u
    std::array<Look, 16> plain{};      // t
    std::array<Look, 128> dithered{};  // bg * 16 + fg
    constexpr LookTables()
    {
        for (int i = 0; i < 256; ++i) {
            split[i] = split_look(i / 16, i % 16);
        }
        for (int t = 0; t < 16; ++t) {
            plain[t] = plain_look(t);
        }
        for (int i = 0; i < 128; ++i) {
            dithered[i] = dithered_look(i % 16, i / 16);
        }
    }
};
inline constexpr LookTables LOOKS;

}  // namespace cell_looks

// encode_colour_cell for colours already described: the sequence goes to
// cursor (10 bytes at most), which moves on. Inline, since the renderer calls
// it for every cell.
inline std::uint8_t encode_described_cell(CellTracker& tracker, const CellColour& upper,
                                          const CellColour& lower, bool dither, char*& cursor)
{
    using cell_looks::LOOKS;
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
        const cell_looks::Look& look = dithered ? LOOKS.dithered[bg * 16 + fg]
                                       : split  ? LOOKS.split[t * 16 + u]
                                                : LOOKS.plain[t];
        std::memcpy(cursor, look.sequence, sizeof look.sequence);
        cursor += sizeof look.sequence;
        tracker.last_char = look.character;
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

}  // namespace kelvorn
