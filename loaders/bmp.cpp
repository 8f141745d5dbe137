// BMP reader: uncompressed pictures of 4 or 8 bits per pixel.
//
// Layout, all numbers little-endian:
//   file header (14 bytes)   bfType "BM" at 0; bfSize, bfReserved1/2, bfOffBits unused
//   info header (40 bytes)   biSize at 0, biWidth at 4, biHeight at 8 (both signed),
//                            biPlanes at 12, biBitCount at 14, biCompression at 16, ...
//   palette                  at 14 + biSize: 2^biBitCount entries of blue, green, red, reserved
//   pixel array              right behind the palette (bfOffBits is not consulted):
//                            biHeight rows, bottom row first, each padded to 32 bits;
//                            4-bit rows hold the left pixel in the high nibble
#include <cstring>

#include "loaders/loaders.hpp"

namespace kelvorn {

namespace {

constexpr std::size_t FILE_HEADER_BYTES = 14;
constexpr std::size_t INFO_HEADER_BYTES = 40;
constexpr std::size_t PALETTE_ENTRY_BYTES = 4;

std::uint16_t read_le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t read_le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct BmpInfoHeader {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
};

BmpInfoHeader parse_info_header(const std::uint8_t* p)
{
    BmpInfoHeader info;
    info.biSize = read_le32(p + 0);
    info.biWidth = static_cast<std::int32_t>(read_le32(p + 4));
    info.biHeight = static_cast<std::int32_t>(read_le32(p + 8));
    info.biBitCount = read_le16(p + 14);
    info.biCompression = read_le32(p + 16);
    return info;
}

bool read_palette(InputStream& stream, unsigned entries, Palette& palette)
{
    for (unsigned k = 0; k < entries; ++k) {
        std::uint8_t entry[PALETTE_ENTRY_BYTES];
        if (!stream.read_block(entry, sizeof entry)) {
            return false;
        }
        palette[k] = Rgb{entry[2], entry[1], entry[0]};
    }
    return true;
}

// Unpacks the first `width` nibbles of a 4-bit row, high nibble first.
void unpack_nibbles(const std::uint8_t* row, std::uint64_t width, std::uint8_t* dst)
{
    for (std::uint64_t x = 0; x < width; ++x) {
        const std::uint8_t byte = row[x / 2];
        dst[x] = (x % 2 == 0) ? static_cast<std::uint8_t>(byte >> 4)
                              : static_cast<std::uint8_t>(byte & 15);
    }
}

}  // namespace

LoadResult load_bmp_stream(InputStream& stream, Picture& picture)
{
    std::uint8_t file_header[FILE_HEADER_BYTES];
    if (!stream.read_block(file_header, sizeof file_header)) {
        return LoadResult::Failed;
    }
    if (read_le16(file_header) != 0x4D42) {
        return LoadResult::Failed;
    }
    std::uint8_t info_bytes[INFO_HEADER_BYTES];
    if (!stream.read_block(info_bytes, sizeof info_bytes)) {
        return LoadResult::Failed;
    }
    const BmpInfoHeader info = parse_info_header(info_bytes);
    if (info.biCompression != 0) {
        return LoadResult::Failed;
    }
    if (info.biWidth < 1 || info.biHeight < 1) {
        return LoadResult::Failed;
    }
    if (info.biBitCount != 4 && info.biBitCount != 8) {
        return LoadResult::Failed;
    }

    // All sizes in 64 bits: biBitCount x biWidth alone can pass 32 bits.
    const auto width = static_cast<std::uint64_t>(info.biWidth);
    const auto height = static_cast<std::uint64_t>(info.biHeight);
    const std::uint64_t stride = (info.biBitCount * width + 31) / 32 * 4;
    const unsigned palette_entries = 1U << info.biBitCount;
    const std::uint64_t palette_offset = FILE_HEADER_BYTES + std::uint64_t{info.biSize};
    const std::uint64_t pixel_offset = palette_offset + PALETTE_ENTRY_BYTES * palette_entries;

    // A file too short for its palette and pixel array cannot load, so it is
    // refused before any memory is asked for; height <= (size - offset) / stride
    // keeps the product from overflowing.
    if (const auto size = stream.size()) {
        if (pixel_offset > *size || height > (*size - pixel_offset) / stride) {
            return LoadResult::Failed;
        }
    }

    auto pixels = allocate_bytes(width * height);  // width, height < 2^31: no overflow
    // What of a row passes through the row buffer: an 8-bit row's padding, or a
    // whole 4-bit row to be unpacked.
    const std::uint64_t row_buffer_bytes = info.biBitCount == 8 ? stride - width : stride;
    auto row = allocate_bytes(row_buffer_bytes);
    if (!pixels || !row) {
        return LoadResult::Failed;
    }

    Picture loaded;
    stream.seek_absolute(palette_offset);
    if (!read_palette(stream, palette_entries, loaded.palette)) {
        return LoadResult::Failed;
    }

    // Rows are read one at a time, so the load holds the picture and one row.
    for (std::uint64_t i = 0; i < height; ++i) {
        std::uint8_t* dst = pixels.get() + (height - 1 - i) * width;
        const bool read = info.biBitCount == 8
                              ? stream.read_block(dst, width) && stream.read_block(row.get(), row_buffer_bytes)
                              : stream.read_block(row.get(), stride);
        if (!read) {
            return LoadResult::Failed;  // the pixel array ends early
        }
        if (info.biBitCount == 4) {
            unpack_nibbles(row.get(), width, dst);
        }
    }

    loaded.width = info.biWidth;
    loaded.height = info.biHeight;
    loaded.depth = info.biBitCount;
    loaded.pixels = std::move(pixels);
    picture = std::move(loaded);
    return LoadResult::Loaded;
}

LoadResult load_bmp_picture(const char* path, Picture& picture)
{
    auto stream = InputStream::open_file(path);
    if (!stream) {
        return LoadResult::Failed;
    }
    return load_bmp_stream(*stream, picture);
}

}  // namespace kelvorn
