// The text renderer: a picture as lines of character cells, two pixel rows a line.
#pragma once

#include <cstdint>
#include <memory>

#include "io/output_writer.hpp"
#include "picture/picture.hpp"

namespace kelvorn {

// How the art is drawn.
struct RenderSettings {
    bool dither = false;       // a cell between two text colours as the 50% shade of both
    bool offset_down = false;  // the picture one pixel row lower
    bool mono = false;         // shading characters by brightness, no colours
    bool utf8 = false;         // the characters in UTF-8, every line ended
    bool vga = false;          // text colours 3 and 6 as VGA text screens show them
    bool best = false;         // each cell the closest look 16 colours can draw
    bool ice = false;          // --best with bright backgrounds (iCE colour)
    // Drawn for the terminal on standard output: every line ended, and the
    // art closed with the reset alone, so that the prompt keeps its colours.
    bool for_terminal = false;
};

struct ArtState;

// A picture drawn a line at a time as its rows come, top row first: a line
// is written as soon as its two rows are known.
struct ArtLines {
    std::unique_ptr<ArtState> state;  // null before begin_art and after end_art
    ArtLines();
    ArtLines(const ArtLines&) = delete;
    ArtLines& operator=(const ArtLines&) = delete;
    ~ArtLines();
};

// Begins the art of a picture of pixels of this format and palette, width
// pixels wide (of which the first MAX_COLUMNS are drawn).
void begin_art(ArtLines& art, PixelFormat format, const Palette& palette, std::int32_t width,
               const RenderSettings& settings, OutputWriter& out);
// The next picture row, top row first: its first held_columns(width) pixels.
void add_art_row(ArtLines& art, const std::uint8_t* row);
// After the last of the picture's `height` rows: the line still open, if any
// (its lower pixels outside the picture), and the closing sequence.
void end_art(ArtLines& art, std::int64_t height);

// Writes the art: at most MAX_COLUMNS cells a line. In code page 437, a line
// end only after lines narrower than that, and in colour mode the closing
// sequence; under settings.utf8, the characters in UTF-8 and a line end after
// every line, which in colour mode resets the terminal.
void render_picture(const Picture& picture, const RenderSettings& settings, OutputWriter& out);

// The lines of cells render_picture writes for the picture: two pixel rows a
// line, one more row above the picture under the offset.
std::int64_t art_line_count(const Picture& picture, const RenderSettings& settings);

// 0 to 4: the largest component divided by 52.
unsigned brightness_level(Rgb c);

// The monochrome character for the levels of the upper and the lower pixel.
std::uint8_t mono_character(unsigned upper_level, unsigned lower_level);

}  // namespace kelvorn
