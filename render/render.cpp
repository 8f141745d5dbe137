#include "render/render.hpp"

#include <algorithm>
#include <array>

#include "render/colour_cell.hpp"

namespace kelvorn {

namespace {

// The monochrome characters by the upper pixel's level.
constexpr std::array<std::uint8_t, 5> MONO_SHADES = {
    32,   // 0 space
    176,  // 1 light shade
    177,  // 2 medium shade
    178,  // 3 dark shade
    219,  // 4 full block
};
constexpr std::uint8_t LOWER_HALF_BLOCK = 220;
constexpr std::uint8_t UPPER_HALF_BLOCK = 223;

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

// The colour class and pairs of every palette entry, worked out once per
// picture, so that a cell costs two look-ups instead of searches.
using DescribedPalette = std::array<CellColour, PALETTE_ENTRIES>;
// The brightness level of every palette entry, for monochrome cells.
using PaletteLevels = std::array<std::uint8_t, PALETTE_ENTRIES>;

DescribedPalette describe_palette(const Palette& palette)
{
    DescribedPalette described{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        described[k] = describe_cell_colour(palette[k]);
    }
    return described;
}

PaletteLevels brightness_levels(const Palette& palette)
{
    PaletteLevels levels{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        levels[k] = static_cast<std::uint8_t>(brightness_level(palette[k]));
    }
    return levels;
}

// One line of cells, written from cursor on; gives the end of what it wrote.
char* colour_line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                  const DescribedPalette& described, bool dither,
                  CellTracker& tracker, char* cursor)
{
    // A cell of the same two palette entries as the cell before it has the same
    // colours, so they are in force already: it repeats that cell's character
    // and leaves the tracker as it is. Runs of equal cells cost no look-up.
    int previous_upper = -1;
    int previous_lower = -1;
    for (std::int32_t x = 0; x < columns; ++x) {
        if (upper[x] != previous_upper || lower[x] != previous_lower) {
            previous_upper = upper[x];
            previous_lower = lower[x];
            encode_described_cell(tracker, described[upper[x]], described[lower[x]], dither, cursor);
        }
        *cursor++ = static_cast<char>(tracker.last_char);
    }
    return cursor;
}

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
        return UPPER_HALF_BLOCK;
    }
    if (upper_level == 0 && lower_level == 4) {
        return LOWER_HALF_BLOCK;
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
        cursor = colour ? colour_line(upper, lower, columns, described, options.dither, tracker, cursor)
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
