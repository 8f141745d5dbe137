// The records that flow from the loaders to the renderer.
#pragma once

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

// One palette index per pixel, rows top to bottom, each row `width` bytes.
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

// The largest single buffer a loader asks for. Larger requests fail as if memory
// ran out; the bound keeps sizes far from the limits of the address space and of
// the sanitizer allocators.
inline constexpr std::uint64_t MAX_BUFFER_BYTES = std::uint64_t{1} << 40;

// A buffer of n bytes whose contents are not set, or null when it cannot be had.
// Failing here is an ordinary result, never an abort.
inline std::unique_ptr<std::uint8_t[]> allocate_bytes(std::uint64_t n)
{
    if (n > MAX_BUFFER_BYTES) {
        return nullptr;
    }
    // One byte at least, so that an empty picture still has a buffer.
    const auto bytes = static_cast<std::size_t>(n == 0 ? 1 : n);
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

}  // namespace kelvorn
