// A loaded picture holds at most 80 columns of each row, and a load's work
// follows the bytes it reads, so the loaders take every input as it comes. A
// whole run also draws every held cell: it passes over inputs whose pictures
// would hold more than RUN_HELD_CELLS, to keep the fuzzer exploring instead of
// drawing one tall picture after another.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

// The width and height of a BMP's header: 16 bits each in an OS/2 1.x header
// (biSize 12, a bit count of 1, 4, 8 or 24, no size 0), else 32 bits, the
// height negative for a top-down picture.
inline bool bmp_holds_more_than(const std::uint8_t* data, std::size_t size, std::uint64_t limit)
{
    if (size < 26) {
        return false;
    }
    const auto le16 = [&](std::size_t at) {
        return static_cast<std::uint64_t>(data[at]) | (static_cast<std::uint64_t>(data[at + 1]) << 8);
    };
    const auto le32 = [&](std::size_t at) { return le16(at) | (le16(at + 2) << 16); };
    const std::uint64_t core_bits = le16(24);
    if (le32(14) == 12 && le16(18) != 0 && le16(20) != 0 &&
        (core_bits == 1 || core_bits == 4 || core_bits == 8 || core_bits == 24)) {
        return held_cells(le16(18), le16(20)) > limit;
    }
    const std::uint64_t height = le32(22);
    const std::uint64_t rows = height >= 0x80000000U ? 0x100000000U - height : height;
    return held_cells(le32(18), rows) > limit;
}

}  // namespace kelvorn::fuzz
