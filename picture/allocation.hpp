// Memory for pictures: a request that cannot be met is an ordinary result.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "picture/picture.hpp"

namespace kelvorn {

// The largest buffer a picture can need: the held columns of the tallest BMP,
// 80 pixels of 3 bytes in each of 2^31 - 1 rows, about 480 GiB (an ILBM needs
// at most 80 x 3 x 65535 bytes). No request can be larger, so one that is, is a
// fault: it fails as if memory ran out. The bound also stays inside what the
// sanitizers' allocators accept.
inline constexpr std::uint64_t MAX_BUFFER_BYTES = std::uint64_t{MAX_COLUMNS} * MAX_PIXEL_BYTES * INT32_MAX;

// A buffer of n bytes whose contents are not set, or null when it cannot be had
// or is larger than `limit` (the loads' limits). Failing here is an ordinary
// result, never an abort. n is checked in 64 bits before it becomes a size_t,
// which has only 32 on some machines.
inline std::unique_ptr<std::uint8_t[]> allocate_bytes(std::uint64_t n, std::uint64_t limit = MAX_BUFFER_BYTES)
{
    if (n > limit || n > MAX_BUFFER_BYTES || n > SIZE_MAX) {
        return nullptr;
    }
    // One byte at least, so that an empty picture still has a buffer.
    const auto bytes = static_cast<std::size_t>(n == 0 ? 1 : n);
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

// An array of n values whose contents are not set, or null when it cannot be had.
template <typename T>
std::unique_ptr<T[]> allocate_array(std::uint64_t n)
{
    if (n > MAX_BUFFER_BYTES / sizeof(T) || n > SIZE_MAX / sizeof(T)) {
        return nullptr;
    }
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<std::size_t>(n == 0 ? 1 : n)]);
}

}  // namespace kelvorn
