// ILBM body decoding: interleaved bitplanes, stored or ByteRun1-compressed.
//
// For each picture row from the top, for each plane k from 0 to nPlanes - 1,
// one plane row of row_bytes bytes; byte i holds pixels 8i..8i+7, the leftmost
// in bit 7, and plane k gives bit k of the palette index. Compression 1
// (ByteRun1) packs each plane row on its own: a control byte n of 0..127 is
// followed by n + 1 literal bytes, -1..-127 by one byte repeated 1 - n times,
// and -128 is no operation. Mask rows are not expected, whatever masking says.
//
// Reads past the end of the file give 255, so a body cut short decodes as if
// the file went on with 255s: its remaining pixels take all plane bits.
#include <algorithm>
#include <bit>
#include <cstring>

#include "loaders/ilbm.hpp"
#include "picture/picture.hpp"

namespace kelvorn {

namespace {

// SPREAD[b] holds bit 7 - j of b in bit 0 of byte j: the eight pixels that one
// plane byte touches, each in its own byte.
struct SpreadTable {
    std::uint64_t entry[256];
    constexpr SpreadTable() : entry{}
    {
        for (unsigned b = 0; b < 256; ++b) {
            std::uint64_t spread = 0;
            for (unsigned j = 0; j < 8; ++j) {
                spread |= std::uint64_t{(b >> (7 - j)) & 1U} << (8 * j);
            }
            entry[b] = spread;
        }
    }
};
constexpr SpreadTable SPREAD;

std::uint8_t all_planes_value(int nPlanes)
{
    return static_cast<std::uint8_t>((1U << nPlanes) - 1);
}

// Once the file has ended at the start of a row, every row left reads as 255s;
// they are filled at once instead of byte by byte.
bool fill_if_ended(InputStream& stream, const BitmapHeader& header, std::uint32_t y,
                   std::uint8_t* pixels)
{
    if (!stream.at_end()) {
        return false;
    }
    const std::uint64_t w = header.w();
    std::memset(pixels + y * w, all_planes_value(header.nPlanes()),
                static_cast<std::size_t>((header.h() - y) * w));
    return true;
}

void decode_byterun1_plane_row(InputStream& stream, std::uint8_t* row, std::uint32_t length,
                               OutputWriter& out)
{
    std::uint32_t x = 0;
    while (x < length) {
        const auto n = static_cast<std::int8_t>(stream.read_byte());
        if (n >= 0) {
            // A run is read whole; what lands past the row end is dropped.
            const std::uint32_t count = static_cast<std::uint32_t>(n) + 1;
            const std::uint32_t kept = std::min(count, length - x);
            stream.read_bytes_or_255(row + x, kept);
            for (std::uint32_t i = kept; i < count; ++i) {
                stream.read_byte();
            }
            x += count;
        } else if (n != -128) {
            const std::uint32_t count = 1U - static_cast<std::uint32_t>(n);
            const std::uint8_t value = stream.read_byte();
            std::memset(row + x, value, std::min(count, length - x));
            x += count;
        } else {
            out.write("MANGLED IFF\n");
        }
    }
}

}  // namespace

std::uint32_t row_bytes(std::uint16_t w)
{
    const std::uint32_t bytes = (std::uint32_t{w} + 7) / 8;
    return bytes + (bytes & 1U);
}

void planes_to_pixels(const PlaneRowBuffer& planes, std::uint16_t w, int nPlanes,
                      std::uint8_t* row)
{
    for (std::uint32_t i = 0; i * 8 < w; ++i) {
        std::uint64_t eight = 0;
        for (int k = 0; k < nPlanes; ++k) {
            eight |= SPREAD.entry[planes.rows[k][i]] << k;
        }
        const std::uint32_t count = std::min<std::uint32_t>(8, w - i * 8);
        if constexpr (std::endian::native == std::endian::little) {
            if (count == 8) {
                std::memcpy(row + i * 8, &eight, 8);  // byte j of eight is pixel 8i + j
                continue;
            }
        }
        for (std::uint32_t j = 0; j < count; ++j) {
            row[i * 8 + j] = static_cast<std::uint8_t>(eight >> (8 * j));
        }
    }
}

void decode_raw_body(InputStream& stream, const BitmapHeader& header, PlaneRowBuffer& planes,
                     std::uint8_t* pixels, OutputWriter& out)
{
    const std::uint32_t length = row_bytes(header.w());
    out.write("raw-bw=");
    out.write_number(length);
    for (std::uint32_t y = 0; y < header.h(); ++y) {
        if (fill_if_ended(stream, header, y, pixels)) {
            return;
        }
        for (int k = 0; k < header.nPlanes(); ++k) {
            stream.read_bytes_or_255(planes.rows[k], length);
        }
        planes_to_pixels(planes, header.w(), header.nPlanes(), pixels + std::uint64_t{y} * header.w());
    }
}

void decode_byterun1_body(InputStream& stream, const BitmapHeader& header,
                          PlaneRowBuffer& planes, std::uint8_t* pixels, OutputWriter& out)
{
    const std::uint32_t length = row_bytes(header.w());
    for (std::uint32_t y = 0; y < header.h(); ++y) {
        if (fill_if_ended(stream, header, y, pixels)) {
            return;
        }
        for (int k = 0; k < header.nPlanes(); ++k) {
            decode_byterun1_plane_row(stream, planes.rows[k], length, out);
        }
        planes_to_pixels(planes, header.w(), header.nPlanes(), pixels + std::uint64_t{y} * header.w());
    }
}

std::unique_ptr<std::uint8_t[]> decode_ilbm_body(InputStream& stream, const BitmapHeader& header,
                                                 OutputWriter& out)
{
    if (header.nPlanes() > MAX_PLANES) {
        return nullptr;  // the plane row buffer holds 8 planes; the walk skips such bodies
    }
    // At most 65535 x 65535 bytes: 64-bit arithmetic holds the product.
    const std::uint64_t size = std::uint64_t{header.w()} * header.h();
    auto pixels = allocate_bytes(size);
    std::unique_ptr<PlaneRowBuffer> planes(new (std::nothrow) PlaneRowBuffer);
    if (!pixels || !planes) {
        out.write("\tno VGA buffer allocated\n!");
        return nullptr;
    }
    switch (header.compression()) {
    case 0:
        decode_raw_body(stream, header, *planes, pixels.get(), out);
        break;
    case 1:
        decode_byterun1_body(stream, header, *planes, pixels.get(), out);
        break;
    default:
        // Nothing is decoded: the picture shows palette entry 0 throughout.
        out.write("\tUnknown Compression Algorithm\n");
        std::memset(pixels.get(), 0, static_cast<std::size_t>(size));
        break;
    }
    return pixels;
}

}  // namespace kelvorn
