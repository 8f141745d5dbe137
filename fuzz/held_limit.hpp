// A loaded picture holds at most 80 columns of each row, and a load's work
// follows the bytes it reads, so the loaders take every input as it comes. A
// whole run also draws every held cell: it passes over inputs whose pictures
// would hold more than RUN_HELD_CELLS, to keep the fuzzer exploring instead of
// drawing one tall picture after another.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.hpp"
#include "loaders/bmp.hpp"

namespace kelvorn::fuzz {

inline constexpr std::uint64_t RUN_HELD_CELLS = std::uint64_t{1} << 20;

inline std::uint64_t held_cells(std::uint64_t width, std::uint64_t height)
{
    return std::min<std::uint64_t>(width, 80) * height;
}

// Any place where a bitmap header could stand ("..HD", size, then w and h).
inline bool iff_holds_more_than(const std::uint8_t* data, std::size_t size, std::uint64_t limit)
{
    for (std::size_t i = 0; i + 12 <= size; ++i) {
        if (data[i + 2] == 'H' && data[i + 3] == 'D') {
            const std::uint64_t w = (std::uint64_t{data[i + 8]} << 8) | data[i + 9];
            const std::uint64_t h = (std::uint64_t{data[i + 10]} << 8) | data[i + 11];
            if (held_cells(w, h) > limit) {
                return true;
            }
        }
    }
    return false;
}

// The width and height the BMP reader's own plan finds in the headers; an
// input it refuses holds nothing.
inline bool bmp_holds_more_than(const std::uint8_t* data, std::size_t size, std::uint64_t limit)
{
    const FuzzInput input(data, size);
    auto stream = InputStream::read_from(input.file());
    if (!stream) {
        return false;
    }
    BmpPlan plan;
    Palette palette{};
    if (read_bmp_plan(*stream, plan, palette) != Refusal::None) {
        return false;
    }
    return held_cells(static_cast<std::uint64_t>(plan.width), static_cast<std::uint64_t>(plan.height)) > limit;
}

}  // namespace kelvorn::fuzz
