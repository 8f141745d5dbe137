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

// The columns of each row that a picture of this width holds.
inline constexpr std::uint32_t held_columns(std::int64_t width)
{
    return width <= 0 ? 0U : static_cast<std::uint32_t>(std::min<std::int64_t>(width, MAX_COLUMNS));
}

// One palette index per pixel, rows top to bottom, each row held_columns(width)
// bytes: the picture as far as it can be drawn. width, height and depth are the
// file's own, for the header line.
struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;  // bitplanes (IFF) or bits per pixel (BMP); only reported
    std::unique_ptr<std::uint8_t[]> pixels;
    Palette palette{};
};

struct Options {
    bool dither = false;       // switch letter d
    bool offset_down = false;  // switch letter o
    bool mono = false;         // switch letter m
};

enum class LoadResult {
    Loaded,
    NotThisFormat,
    Failed,
};

}  // namespace kelvorn
