// The records that flow from the loaders to the renderer.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelvorn {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr std::size_t PALETTE_ENTRIES = 256;
using Palette = std::array<Rgb, PALETTE_ENTRIES>;

// The widest line of cells. Pixels right of it are never drawn, so a loaded
// picture holds only the columns left of it.
inline constexpr std::int32_t MAX_COLUMNS = 80;

// The widest line of cells: a picture fitted into a box of up to 65535
// columns (--width, or a terminal's window).
inline constexpr std::int32_t MAX_LINE_CELLS = 65535;

// The columns of each row that a picture of this width holds.
inline constexpr std::uint32_t held_columns(std::int64_t width)
{
    return width <= 0 ? 0U : static_cast<std::uint32_t>(std::min<std::int64_t>(width, MAX_COLUMNS));
}

// What a held pixel is: one palette index (one byte), or a colour of its own
// (three bytes, r, g, b), for pictures whose pixels are no palette indices
// (hold-and-modify, deep ILBM, BMP of 16, 24 or 32 bits).
enum class PixelFormat : std::uint8_t {
    Indexed,
    Rgb,
};

inline constexpr std::uint32_t MAX_PIXEL_BYTES = 3;

inline constexpr std::uint32_t pixel_bytes(PixelFormat format)
{
    return format == PixelFormat::Rgb ? 3U : 1U;
}

// The picture as far as it can be drawn, rows top to bottom, each row
// held_columns(width) pixels. Rows from stored_top up to stored_end are held in
// pixels; every other row of the picture (rows the file's data never reached)
// is fill throughout, so that such rows cost no memory. width, height and depth
// are the file's own, for the header line.
//
// A picture fitted into 80 columns holds fitted_width x fitted_height colours
// instead, in the same way; grid_width() and grid_height() give the pixels
// that are drawn, whichever it is.
//
// A pixel outside the picture (row -1 under the offset, the row below an odd
// last row) is palette entry 0: a picture whose pixels use no palette leaves
// the palette all (0, 0, 0), so that such a pixel is black.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;  // bitplanes (IFF) or bits per pixel (BMP); only reported
    PixelFormat format = PixelFormat::Indexed;
    std::unique_ptr<std::uint8_t[]> pixels;
    std::int64_t stored_top = 0;
    std::int64_t stored_end = INT64_MAX;  // rows below this one are fill
    std::uint8_t fill[MAX_PIXEL_BYTES] = {};
    Palette palette{};
    // 0 x 0 unless the picture was fitted, which leaves at least one pixel.
    std::int32_t fitted_width = 0;
    std::int32_t fitted_height = 0;
};

// The columns and rows of pixels that are drawn: the fitted picture's, or
// else the file's (of which at most 80 columns are held).
inline std::int32_t grid_width(const Picture& p) { return p.fitted_width > 0 ? p.fitted_width : p.width; }
inline std::int32_t grid_height(const Picture& p) { return p.fitted_height > 0 ? p.fitted_height : p.height; }

}  // namespace kelvorn
