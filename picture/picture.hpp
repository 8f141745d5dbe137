// The records that flow from the loaders to the renderer.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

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

// The largest single buffer a loader asks for: the held part of the tallest
// BMP, 80 columns of 2^31 - 1 rows, is 160 GiB. Larger requests fail as if
// memory ran out; the bound keeps sizes inside what the sanitizer allocators
// accept.
inline constexpr std::uint64_t MAX_BUFFER_BYTES = std::uint64_t{1} << 40;

// A buffer of n bytes whose contents are not set, or null when it cannot be had.
// Failing here is an ordinary result, never an abort. n is checked in 64 bits
// before it becomes a size_t, which has only 32 on some machines.
inline std::unique_ptr<std::uint8_t[]> allocate_bytes(std::uint64_t n)
{
    if (n > MAX_BUFFER_BYTES || n > SIZE_MAX) {
        return nullptr;
    }
    // One byte at least, so that an empty picture still has a buffer.
    const auto bytes = static_cast<std::size_t>(n == 0 ? 1 : n);
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

}  // namespace kelvorn
