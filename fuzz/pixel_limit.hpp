// Inputs that declare huge pictures make the loaders ask for gigabytes, which is
// correct but keeps the fuzzer from exploring; they are passed over here and
// covered by their own tests instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvorn::fuzz {

inline constexpr std::uint64_t PIXEL_LIMIT = std::uint64_t{1} << 24;
// A whole run also renders the picture: it keeps to smaller ones.
inline constexpr std::uint64_t RUN_PIXEL_LIMIT = std::uint64_t{1} << 20;

// Any place where a bitmap header could stand ("..HD", size, then w and h).
inline bool declares_huge_iff(const std::uint8_t* data, std::size_t size, std::uint64_t limit = PIXEL_LIMIT)
{
    for (std::size_t i = 0; i + 12 <= size; ++i) {
        if (data[i + 2] == 'H' && data[i + 3] == 'D') {
            const std::uint64_t w = (data[i + 8] << 8) | data[i + 9];
            const std::uint64_t h = (data[i + 10] << 8) | data[i + 11];
            if (w * h > limit) {
                return true;
            }
        }
    }
    return false;
}

inline bool declares_huge_bmp(const std::uint8_t* data, std::size_t size, std::uint64_t limit = PIXEL_LIMIT)
{
    if (size < 26) {
        return false;
    }
    const auto le32 = [&](std::size_t at) {
        return static_cast<std::uint64_t>(data[at]) | (static_cast<std::uint64_t>(data[at + 1]) << 8) |
               (static_cast<std::uint64_t>(data[at + 2]) << 16) | (static_cast<std::uint64_t>(data[at + 3]) << 24);
    };
    return le32(18) * le32(22) > limit;
}

}  // namespace kelvorn::fuzz
