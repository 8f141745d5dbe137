#include "render/render.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "render/best_line.hpp"
#include "render/characters.hpp"
#include "render/colour_cell.hpp"

namespace kelvorn {

namespace {

// The monochrome characters by the upper pixel's level.
constexpr std::array<std::uint8_t, 5> MONO_SHADES = {
    cp437::SPACE,         // level 0
    cp437::LIGHT_SHADE,   // level 1
    cp437::MEDIUM_SHADE,  // level 2
    cp437::DARK_SHADE,    // level 3
    cp437::FULL_BLOCK,    // level 4
};

// How the art is written. The one place that knows the modes: a further mode
// is a further entry here.
struct OutputMode {
    bool colour;                    // escape sequences, or monochrome shades alone
    Glyphs glyphs;                  // the characters as code page 437 bytes or in UTF-8
    BrightForeground bright;        // how a bright foreground is written
    bool every_line_ends;           // or only lines narrower than MAX_COLUMNS
    std::string_view line_end;      // written ahead of the line feed
    std::string_view closing;       // written after the last line (its line feeds as the writer ends lines)
};

// The most bytes a cell of the mode writes.
constexpr std::size_t cell_bytes(const OutputMode& mode)
{
    return mode.colour ? colour_cell_bytes(mode.glyphs) : glyph_bytes(mode.glyphs);
}

// The most bytes a line end of the mode writes.
constexpr std::size_t line_end_bytes(const OutputMode& mode)
{
    return mode.line_end.size() + OutputWriter::MAX_NEWLINE_BYTES;
}

// The room a line of the mode is written into: its cells and its line end.
constexpr std::size_t line_bytes(const OutputMode& mode)
{
    return std::size_t{MAX_COLUMNS} * cell_bytes(mode) + line_end_bytes(mode);
}

// Code page 437, as ANSI-art viewers and .ans files have it: a line of 80
// cells carries no line end, since an 80-column screen wraps there by itself;
// a narrower line ends on a black background. The art ends red on black.
constexpr OutputMode CP437_COLOUR{true, Glyphs::Cp437, BrightForeground::Bold, false, "\033[40m", "\033[0;40;31m\n"};
// iCE colour: a narrower line ends with a reset, since a bright background
// (blink) would stay on for the rest of the screen line.
constexpr OutputMode CP437_ICE{true, Glyphs::Cp437, BrightForeground::Bold, false, "\033[0m", "\033[0;40;31m\n"};
constexpr OutputMode CP437_MONO{false, Glyphs::Cp437, BrightForeground::Bold, false, "", ""};
// UTF-8, for today's terminals of any width: every line ends, and its end
// resets the terminal, so nothing needs closing.
constexpr OutputMode UTF8_COLOUR{true, Glyphs::Utf8, BrightForeground::HighIntensity, true, "\033[0m", ""};
constexpr OutputMode UTF8_MONO{false, Glyphs::Utf8, BrightForeground::HighIntensity, true, "", ""};

// Code page 437 for a terminal whose locale is not UTF-8: every line ends, as
// a narrower line does above, since the window may be of any width, and the
// art closes with the reset alone, so that the prompt keeps its colours.
constexpr OutputMode CP437_TERMINAL_COLOUR{true, Glyphs::Cp437, BrightForeground::Bold, true, "\033[40m", "\033[0m"};
constexpr OutputMode CP437_TERMINAL_ICE{true, Glyphs::Cp437, BrightForeground::Bold, true, "\033[0m", "\033[0m"};
constexpr OutputMode CP437_TERMINAL_MONO{false, Glyphs::Cp437, BrightForeground::Bold, true, "", ""};

constexpr OutputMode MODES[] = {CP437_COLOUR,          CP437_ICE,          CP437_MONO,         UTF8_COLOUR,
                                UTF8_MONO,             CP437_TERMINAL_COLOUR, CP437_TERMINAL_ICE, CP437_TERMINAL_MONO};
static_assert(std::all_of(std::begin(MODES), std::end(MODES),
                          [](const OutputMode& mode) { return line_bytes(mode) <= OutputWriter::MAX_RESERVED_BYTES; }));

const OutputMode& output_mode(const Options& options)
{
    if (options.utf8) {
        return options.mono ? UTF8_MONO : UTF8_COLOUR;
    }
    if (options.for_terminal) {
        return options.mono ? CP437_TERMINAL_MONO : options.ice ? CP437_TERMINAL_ICE : CP437_TERMINAL_COLOUR;
    }
    if (options.mono) {
        return CP437_MONO;
    }
    return options.ice ? CP437_ICE : CP437_COLOUR;
}

// Copies text to cursor and gives the end of it.
char* put_text(std::string_view text, char* cursor)
{
    std::memcpy(cursor, text.data(), text.size());
    return cursor + text.size();
}

// The pixels of every row a line can show that the picture does not hold: a
// row outside the picture (row -1 under the offset, row `height` below an odd
// last row), which shows palette entry 0, and a row the file's data never
// reached, which is the picture's fill.
struct RowsNotHeld {
    std::array<std::uint8_t, MAX_COLUMNS * MAX_PIXEL_BYTES> outside{};
    std::array<std::uint8_t, MAX_COLUMNS * MAX_PIXEL_BYTES> fill{};
};

RowsNotHeld rows_not_held(const Picture& picture)
{
    RowsNotHeld rows;
    const Rgb entry0 = picture.palette[0];
    const std::uint8_t outside_rgb[MAX_PIXEL_BYTES] = {entry0.r, entry0.g, entry0.b};
    const std::uint32_t bytes = pixel_bytes(picture.format);
    for (std::size_t x = 0; x < MAX_COLUMNS; ++x) {
        for (std::uint32_t i = 0; i < bytes; ++i) {
            rows.outside[x * bytes + i] = picture.format == PixelFormat::Rgb ? outside_rgb[i] : 0;
            rows.fill[x * bytes + i] = picture.fill[i];
        }
    }
    return rows;
}

// The held pixels of a picture row, or of a row the picture does not hold.
const std::uint8_t* row_pixels(const Picture& picture, const RowsNotHeld& not_held, std::int64_t y)
{
    // A picture of no width has no cells to read, whatever its rows say.
    if (y < 0 || y >= grid_height(picture) || grid_width(picture) <= 0) {
        return not_held.outside.data();
    }
    if (y < picture.stored_top || y >= picture.stored_end) {
        return not_held.fill.data();
    }
    const std::uint64_t row_bytes = std::uint64_t{held_columns(grid_width(picture))} * pixel_bytes(picture.format);
    return picture.pixels.get() + static_cast<std::uint64_t>(y - picture.stored_top) * row_bytes;
}

// The colours of a line's row under --best: a row outside the picture takes
// the nearest row's (palette entry 0 for a picture of no rows).
struct BestRow {
    std::array<Rgb, MAX_COLUMNS> colours{};
    bool outside = false;
};

BestRow best_row(const Picture& picture, const RowsNotHeld& not_held, std::int64_t y, std::int32_t columns)
{
    const std::int64_t rows = grid_height(picture);
    BestRow row;
    row.outside = y < 0 || y >= rows;
    const std::int64_t nearest = std::clamp<std::int64_t>(y, 0, std::max<std::int64_t>(rows - 1, 0));
    const std::uint8_t* pixels = row_pixels(picture, not_held, nearest);
    for (std::size_t x = 0; x < static_cast<std::size_t>(columns); ++x) {
        row.colours[x] = picture.format == PixelFormat::Rgb ? Rgb{pixels[3 * x], pixels[3 * x + 1], pixels[3 * x + 2]}
                                                            : picture.palette[pixels[x]];
    }
    return row;
}

// The brightness level of every palette entry, for monochrome cells.
using PaletteLevels = std::array<std::uint8_t, PALETTE_ENTRIES>;

PaletteLevels brightness_levels(const Palette& palette)
{
    PaletteLevels levels{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        levels[k] = static_cast<std::uint8_t>(brightness_level(palette[k]));
    }
    return levels;
}

// One line of monochrome cells (columns of them, 0 to MAX_COLUMNS), written
// from cursor on; gives the end of what it wrote.
template <Glyphs G>
char* mono_line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                const PaletteLevels& levels, char* cursor)
{
    for (std::int32_t x = 0; x < columns; ++x) {
        cursor = put_glyph<G>(glyph<G>(mono_character(levels[upper[x]], levels[lower[x]])), cursor);
    }
    return cursor;
}

// The same for a line of colours.
template <Glyphs G>
char* mono_line_rgb(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns, char* cursor)
{
    for (std::size_t x = 0; x < static_cast<std::size_t>(columns); ++x) {
        const std::uint8_t* u = upper + 3 * x;
        const std::uint8_t* l = lower + 3 * x;
        const std::uint8_t character =
            mono_character(brightness_level(Rgb{u[0], u[1], u[2]}), brightness_level(Rgb{l[0], l[1], l[2]}));
        cursor = put_glyph<G>(glyph<G>(character), cursor);
    }
    return cursor;
}

// What the cells of one picture are drawn with: the codes of its palette, or
// of the colours its pixels hold, by the table and the dithering the options
// choose, or for monochrome cells the palette's brightness levels.
struct CellPainter {
    const Picture& picture;
    const OutputMode& mode;
    ColourStyle style;
    CodedPalette codes{};
    PaletteLevels levels{};
    std::optional<ColourCache> cache;  // about 48 KiB, for colour cells of a picture of colours alone

    CellPainter(const Picture& p, const OutputMode& m, const Options& options)
        : picture(p), mode(m), style{m.bright, m.glyphs}
    {
        const ColourTable table = options.vga ? ColourTable::Vga : ColourTable::Text;
        if (picture.format == PixelFormat::Rgb) {
            if (mode.colour) {
                cache.emplace();
                cache->table = table;
                cache->dither = options.dither;
            }
        } else if (mode.colour) {
            codes = code_palette(describe_palette(picture.palette, table), options.dither);
        } else {
            levels = brightness_levels(picture.palette);
        }
    }

    // A line of cells, columns of them (0 to MAX_COLUMNS), cell_bytes(mode) a
    // cell at most.
    char* line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns, CellTracker& tracker,
               char* cursor)
    {
        const bool rgb = picture.format == PixelFormat::Rgb;
        if (mode.colour) {
            return rgb ? encode_colour_line_rgb(upper, lower, columns, *cache, style, tracker, cursor)
                       : encode_colour_line(upper, lower, columns, codes, style, tracker, cursor);
        }
        return mode.glyphs == Glyphs::Utf8 ? mono_line_in<Glyphs::Utf8>(upper, lower, columns, cursor)
                                           : mono_line_in<Glyphs::Cp437>(upper, lower, columns, cursor);
    }

    template <Glyphs G>
    char* mono_line_in(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns, char* cursor)
    {
        return picture.format == PixelFormat::Rgb ? mono_line_rgb<G>(upper, lower, columns, cursor)
                                                  : mono_line<G>(upper, lower, columns, levels, cursor);
    }
};

}  // namespace

unsigned brightness_level(Rgb c)
{
    return std::max({c.r, c.g, c.b}) / 52U;
}

std::uint8_t mono_character(unsigned upper_level, unsigned lower_level)
{
    if (upper_level == 4 && lower_level == 0) {
        return cp437::UPPER_HALF_BLOCK;
    }
    if (upper_level == 0 && lower_level == 4) {
        return cp437::LOWER_HALF_BLOCK;
    }
    return MONO_SHADES[std::min(upper_level, 4U)];
}

void render_picture(const Picture& picture, const Options& options, OutputWriter& out)
{
    const OutputMode& mode = output_mode(options);
    // A picture of no width, or less, has lines of no cells.
    const std::int32_t columns = std::clamp(grid_width(picture), 0, MAX_COLUMNS);
    const bool line_ends = mode.every_line_ends || columns < MAX_COLUMNS;
    const RowsNotHeld not_held = rows_not_held(picture);
    CellPainter painter(picture, mode, options);

    CellTracker tracker;
    std::optional<BestPainter> best;
    if (options.best) {
        best = make_best_painter(BestSettings{options.dither, options.ice, options.mono, line_ends, mode.glyphs});
    }
    // 64 bits, so that stepping past a height near 2^31 cannot overflow.
    const std::int64_t rows = grid_height(picture);
    for (std::int64_t row = options.offset_down ? -1 : 0; row < rows; row += 2) {
        const std::uint8_t* upper = row_pixels(picture, not_held, row);
        const std::uint8_t* lower = row_pixels(picture, not_held, row + 1);
        // A line goes straight into the output buffer, in room for the longest
        // line the mode writes.
        char* cursor = out.reserve(best ? BEST_LINE_BYTES + line_end_bytes(mode) : line_bytes(mode));
        if (best) {
            const BestRow best_upper = best_row(picture, not_held, row, columns);
            const BestRow best_lower = best_row(picture, not_held, row + 1, columns);
            cursor = paint_best_line(*best, best_upper.colours.data(), best_lower.colours.data(), columns,
                                     best_upper.outside, best_lower.outside, cursor);
        } else {
            cursor = painter.line(upper, lower, columns, tracker, cursor);
        }
        if (line_ends) {
            cursor = put_text(mode.line_end, cursor);
            cursor = put_text(out.newline(), cursor);
            // Every line starts afresh, so its first cell writes its own
            // colours instead of inheriting what the line end left.
            tracker = CellTracker{};
        }
        out.commit(cursor);
    }
    out.write(mode.closing);
}

std::int64_t art_line_count(const Picture& picture, const Options& options)
{
    const std::int64_t first = options.offset_down ? -1 : 0;
    const std::int64_t rows = grid_height(picture);
    return rows > first ? (rows - first + 1) / 2 : 0;
}

}  // namespace kelvorn
