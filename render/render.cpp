#include "render/render.hpp"

#include <algorithm>
#include <array>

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

// The most bytes one line of cells takes before its line end.
constexpr std::size_t MAX_LINE_BYTES = MAX_COLUMNS * MAX_CELL_BYTES;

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

// One line of monochrome cells, written from cursor on; gives the end of what it wrote.
char* mono_line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                const PaletteLevels& levels, char* cursor)
{
    for (std::int32_t x = 0; x < columns; ++x) {
        *cursor++ = static_cast<char>(mono_character(levels[upper[x]], levels[lower[x]]));
    }
    return cursor;
}

// The same for a line of colours.
char* mono_line_rgb(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns, char* cursor)
{
    for (std::size_t x = 0; x < static_cast<std::size_t>(std::max(columns, 0)); ++x) {
        const std::uint8_t* u = upper + 3 * x;
        const std::uint8_t* l = lower + 3 * x;
        *cursor++ = static_cast<char>(
            mono_character(brightness_level(Rgb{u[0], u[1], u[2]}), brightness_level(Rgb{l[0], l[1], l[2]})));
    }
    return cursor;
}

// What the cells of one picture are drawn with: the descriptions of its
// palette, or of the colours its pixels hold.
struct CellPainter {
    const Picture& picture;
    const Options& options;
    DescribedPalette described{};
    PaletteLevels levels{};
    ColourCache cache{};

    CellPainter(const Picture& p, const Options& o) : picture(p), options(o)
    {
        if (picture.format == PixelFormat::Indexed) {
            if (options.mono) {
                levels = brightness_levels(picture.palette);
            } else {
                described = describe_palette(picture.palette);
            }
        }
    }

    char* line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns, CellTracker& tracker,
               char* cursor)
    {
        const bool rgb = picture.format == PixelFormat::Rgb;
        if (options.mono) {
            return rgb ? mono_line_rgb(upper, lower, columns, cursor) : mono_line(upper, lower, columns, levels, cursor);
        }
        return rgb ? encode_colour_line_rgb(upper, lower, columns, cache, options.dither, tracker, cursor)
                   : encode_colour_line(upper, lower, columns, described, options.dither, tracker, cursor);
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
    const std::int32_t columns = std::min(grid_width(picture), MAX_COLUMNS);
    const bool colour = !options.mono;
    const bool line_ends = columns < MAX_COLUMNS;
    const RowsNotHeld not_held = rows_not_held(picture);
    CellPainter painter(picture, options);  // about 40 KiB, most of it the colour cache

    CellTracker tracker;
    // 64 bits, so that stepping past a height near 2^31 cannot overflow.
    const std::int64_t rows = grid_height(picture);
    for (std::int64_t row = options.offset_down ? -1 : 0; row < rows; row += 2) {
        const std::uint8_t* upper = row_pixels(picture, not_held, row);
        const std::uint8_t* lower = row_pixels(picture, not_held, row + 1);
        // A line of cells holds no line feed: it goes straight into the output buffer.
        char* cursor = out.reserve(MAX_LINE_BYTES);
        cursor = painter.line(upper, lower, columns, tracker, cursor);
        out.commit(cursor);
        if (line_ends) {
            if (colour) {
                out.write("\033[40m");
                // Every line starts afresh, so its first cell writes its own
                // colours instead of inheriting what "\033[40m" left.
                tracker = CellTracker{};
            }
            out.put('\n');
        }
    }
    if (colour) {
        out.write("\033[0;40;31m\n");
    }
}

}  // namespace kelvorn
