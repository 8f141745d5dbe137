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

// Gives the palette index of each cell of a line: rows outside the picture
// (row -1 with the offset, row `height` below an odd last row) read as entry 0.
struct LineRows {
    const std::uint8_t* upper = nullptr;  // null: outside the picture
    const std::uint8_t* lower = nullptr;

    [[nodiscard]] std::uint8_t upper_index(std::int32_t x) const { return upper ? upper[x] : 0; }
    [[nodiscard]] std::uint8_t lower_index(std::int32_t x) const { return lower ? lower[x] : 0; }
};

LineRows line_rows(const Picture& picture, std::int64_t row)
{
    const auto row_start = [&](std::int64_t y) -> const std::uint8_t* {
        // A picture of no width has no cells to read, whatever its rows say.
        if (y < 0 || y >= picture.height || picture.width <= 0) {
            return nullptr;
        }
        return picture.pixels.get() + static_cast<std::uint64_t>(y) *
                                          static_cast<std::uint64_t>(picture.width);
    };
    return LineRows{row_start(row), row_start(row + 1)};
}

// Each palette entry's colour class and pairs, worked out the first time a cell
// shows the entry, so that a cell costs two table look-ups instead of searches
// and entries that no cell shows cost nothing.
class DescribedPalette {
public:
    explicit DescribedPalette(const Palette& palette) : palette_(palette) {}

    const CellColour& operator[](std::uint8_t index)
    {
        if (!known_[index]) {
            described_[index] = describe_cell_colour(palette_[index]);
            known_[index] = true;
        }
        return described_[index];
    }

private:
    const Palette& palette_;
    std::array<CellColour, PALETTE_ENTRIES> described_{};
    std::array<bool, PALETTE_ENTRIES> known_{};
};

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

    DescribedPalette described(picture.palette);
    std::array<std::uint8_t, PALETTE_ENTRIES> levels{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        levels[k] = static_cast<std::uint8_t>(brightness_level(picture.palette[k]));
    }

    CellTracker tracker;
    // 64 bits, so that stepping past a height near 2^31 cannot overflow.
    for (std::int64_t row = options.offset_down ? -1 : 0; row < picture.height; row += 2) {
        const LineRows rows = line_rows(picture, row);
        for (std::int32_t x = 0; x < columns; ++x) {
            const std::uint8_t upper = rows.upper_index(x);
            const std::uint8_t lower = rows.lower_index(x);
            if (colour) {
                const CellColour& upper_colour = described[upper];
                const CellColour& lower_colour = described[lower];
                out.put(encode_described_cell(tracker, upper_colour, lower_colour, options.dither, out));
            } else {
                out.put(mono_character(levels[upper], levels[lower]));
            }
        }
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
