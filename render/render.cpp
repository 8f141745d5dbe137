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

// Palette entry 0, the colour of every pixel outside the picture (row -1 with
// the offset, row `height` below an odd last row), for a whole line.
constexpr std::array<std::uint8_t, MAX_COLUMNS> OUTSIDE_ROW{};

// The palette indices of a picture row, or of the row outside the picture.
const std::uint8_t* row_indices(const Picture& picture, std::int64_t y)
{
    // A picture of no width has no cells to read, whatever its rows say.
    if (y < 0 || y >= picture.height || picture.width <= 0) {
        return OUTSIDE_ROW.data();
    }
    return picture.pixels.get() + static_cast<std::uint64_t>(y) * held_columns(picture.width);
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
    const std::int32_t columns = std::min(picture.width, MAX_COLUMNS);
    const bool colour = !options.mono;
    const bool line_ends = columns < MAX_COLUMNS;
    const DescribedPalette described = colour ? describe_palette(picture.palette) : DescribedPalette{};
    const PaletteLevels levels = colour ? PaletteLevels{} : brightness_levels(picture.palette);

    CellTracker tracker;
    // 64 bits, so that stepping past a height near 2^31 cannot overflow.
    for (std::int64_t row = options.offset_down ? -1 : 0; row < picture.height; row += 2) {
        const std::uint8_t* upper = row_indices(picture, row);
        const std::uint8_t* lower = row_indices(picture, row + 1);
        // A line of cells holds no line feed: it goes straight into the output buffer.
        char* cursor = out.reserve(MAX_LINE_BYTES);
        cursor = colour ? encode_colour_line(upper, lower, columns, described, options.dither, tracker, cursor)
                        : mono_line(upper, lower, columns, levels, cursor);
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
