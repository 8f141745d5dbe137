// Numbers of more than one byte as the files store them: little-endian in a
// BMP, big-endian in an IFF file. Read byte by byte, so every machine reads
// the same numbers.
#pragma once

#include <cstdint>

namespace kelvorn {

constexpr std::uint16_t read_le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint32_t read_le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(read_le16(p)) | (static_cast<std::uint32_t>(read_le16(p + 2)) << 16);
}

constexpr std::uint16_t read_be16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint32_t read_be32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(read_be16(p)) << 16) | read_be16(p + 2);
}

}  // namespace kelvorn
