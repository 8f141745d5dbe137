// BMP reader: uncompressed pictures of 4 or 8 bits per pixel.
//
// Layout, all numbers little-endian:
//   file header (14 bytes)   bfType "BM" at 0, bfSize at 2, bfReserved1/2 at 6
//                            and 8, bfOffBits at 10
//   info header (40 bytes)   biSize at 0, biWidth at 4, biHeight at 8 (both signed),
//                            biPlanes at 12, biBitCount at 14, biCompression at 16,
//                            biSizeImage at 20, biXPelsPerMeter at 24,
//                            biYPelsPerMeter at 28, biClrUsed at 32, biClrImportant at 36
//   palette                  at 14 + biSize: k entries of blue, green, red, reserved,
//                            k = biClrUsed when it is 1..2^biBitCount, else 2^biBitCount
//   pixel array              at bfOffBits when that lies at or past the palette's
//                            end, else right behind the palette: biHeight rows,
//                            bottom row first, each padded to 32 bits; 4-bit rows
//                            hold the left pixel in the high nibble

#include <algorithm>
#include <cstring>

#include "loaders/byte_order.hpp"
#include "loaders/loaders.hpp"
#include "picture/rows.hpp"

namespace kelvorn {

namespace {

constexpr std::size_t FILE_HEADER_BYTES = 14;
constexpr std::size_t INFO_HEADER_BYTES = 40;
constexpr std::uint64_t PALETTE_ENTRY_BYTES = 4;
constexpr std::uint16_t BM = 0x4D42;  // "B" then "M", read little-endian

// Where everything of an accepted file lies, worked out from its two headers
// in 64 bits: biBitCount x biWidth alone can pass 32.
struct BmpPlan {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bits = 0;
    std::uint64_t stride = 0;          // bytes of one stored row
    std::uint32_t palette_entries = 0;
    std::uint64_t palette_offset = 0;
    std::uint64_t pixel_offset = 0;
    std::uint64_t palette_end = 0;     // where the palette read leaves the stream
    std::int32_t x_pels_per_meter = 0;
    std::int32_t y_pels_per_meter = 0;
};

Refusal read_headers(InputStream& stream, BmpPlan& plan)
{
    std::uint8_t file_header[FILE_HEADER_BYTES];
    if (!stream.read_block(file_header, sizeof file_header)) {
        return Refusal::BmpShortFileHeader;
    }
    if (read_le16(file_header) != BM) {
        return Refusal::NotAPicture;
    }
    std::uint8_t info[INFO_HEADER_BYTES];
    if (!stream.read_block(info, sizeof info)) {
        return Refusal::BmpShortInfoHeader;
    }
    const std::uint32_t bfOffBits = read_le32(file_header + 10);
    const std::uint32_t biSize = read_le32(info + 0);
    const auto biWidth = static_cast<std::int32_t>(read_le32(info + 4));
    const auto biHeight = static_cast<std::int32_t>(read_le32(info + 8));
    const std::uint16_t biBitCount = read_le16(info + 14);
    const std::uint32_t biCompression = read_le32(info + 16);
    const std::uint32_t biClrUsed = read_le32(info + 32);
    if (biCompression != 0) {
        return Refusal::BmpCompressed;
    }
    if (biWidth < 1 || biHeight < 1) {
        return Refusal::BmpBadSize;
    }
    if (biBitCount != 4 && biBitCount != 8) {
        return Refusal::BmpBadBitCount;
    }
    plan.width = biWidth;
    plan.x_pels_per_meter = static_cast<std::int32_t>(read_le32(info + 24));
    plan.y_pels_per_meter = static_cast<std::int32_t>(read_le32(info + 28));
    plan.height = biHeight;
    plan.bits = biBitCount;
    plan.stride = (std::uint64_t{biBitCount} * static_cast<std::uint64_t>(biWidth) + 31) / 32 * 4;
    // Most writers store only the colours they use and say so in biClrUsed.
    const std::uint32_t full_palette = 1U << biBitCount;
    plan.palette_entries = biClrUsed >= 1 && biClrUsed <= full_palette ? biClrUsed : full_palette;
    plan.palette_offset = FILE_HEADER_BYTES + std::uint64_t{biSize};
    plan.palette_end = plan.palette_offset + PALETTE_ENTRY_BYTES * plan.palette_entries;
    // A bfOffBits inside the headers or the palette cannot be meant.
    plan.pixel_offset = std::max<std::uint64_t>(bfOffBits, plan.palette_end);
    return Refusal::None;
}

// A file too short for its palette and pixel array cannot load, so where the
// length is known it is refused before any memory is asked for; the division
// keeps height x stride from overflowing.
bool too_short(const InputStream& stream, const BmpPlan& plan)
{
    const auto size = stream.size();
    if (!size) {
        return false;
    }
    const auto height = static_cast<std::uint64_t>(plan.height);
    return plan.pixel_offset > *size || height > (*size - plan.pixel_offset) / plan.stride;
}

bool read_palette(InputStream& stream, const BmpPlan& plan, Palette& palette)
{
    stream.seek_absolute(plan.palette_offset);
    for (std::uint32_t k = 0; k < plan.palette_entries; ++k) {
        std::uint8_t entry[PALETTE_ENTRY_BYTES];
        if (!stream.read_block(entry, sizeof entry)) {
            return false;
        }
        palette[k] = Rgb{entry[2], entry[1], entry[0]};
    }
    return true;
}

// Unpacks the first `count` nibbles of a 4-bit row, high nibble first, in
// place: the packed bytes at the row's start become one pixel a byte. From the
// right, so that each pixel lands at or behind the bytes still to be read.
void unpack_nibbles(std::uint8_t* row, std::uint32_t count)
{
    for (std::uint32_t x = count; x-- > 0;) {
        const std::uint8_t byte = row[x / 2];
        row[x] = (x % 2 == 0) ? static_cast<std::uint8_t>(byte >> 4)
                              : static_cast<std::uint8_t>(byte & 15);
    }
}

// Reads the rows, bottom row first, handing the held columns of each to the
// sink; the rest of a row and its padding are skipped, but must be there.
Refusal read_rows(InputStream& stream, const BmpPlan& plan, RowSink& sink)
{
    const std::uint32_t held = row_columns(sink);
    const std::uint32_t held_bytes = plan.bits == 8 ? held : (held + 1) / 2;
    const std::uint64_t skipped = plan.stride - held_bytes;
    const auto height = static_cast<std::uint64_t>(plan.height);
    for (std::uint64_t i = 0; i < height; ++i) {
        std::uint8_t* row = next_row(sink);
        if (row == nullptr) {
            return Refusal::BmpNoMemory;
        }
        if (!stream.read_block(row, held_bytes) || !stream.skip(skipped)) {
            return Refusal::BmpShortPixels;
        }
        if (plan.bits == 4) {
            unpack_nibbles(row, held);
        }
        commit_row(sink);
    }
    return Refusal::None;
}

Refusal read_picture(InputStream& stream, RowSink& sink, Picture& picture)
{
    BmpPlan plan;
    if (const Refusal refusal = read_headers(stream, plan); refusal != Refusal::None) {
        return refusal;
    }
    if (too_short(stream, plan)) {
        return Refusal::BmpTooShortForPixels;
    }
    use_pixel_shape(sink, plan.y_pels_per_meter, plan.x_pels_per_meter);  // <= 0: unknown
    // Where the input's length is known it has been checked to hold every
    // row, and the room for them is made at once.
    if (!begin_rows(sink, plan.width, plan.height, PixelFormat::Indexed, RowOrder::BottomUp,
                    stream.size().has_value())) {
        return Refusal::BmpNoMemory;
    }
    Picture loaded;
    if (!read_palette(stream, plan, loaded.palette)) {
        return Refusal::BmpShortPalette;
    }
    use_palette(sink, loaded.palette);
    if (!stream.skip(plan.pixel_offset - plan.palette_end)) {
        return Refusal::BmpShortPixels;
    }
    if (const Refusal refusal = read_rows(stream, plan, sink); refusal != Refusal::None) {
        return refusal;
    }
    loaded.width = plan.width;
    loaded.height = plan.height;
    loaded.depth = plan.bits;
    if (plan.x_pels_per_meter > 0 && plan.y_pels_per_meter > 0) {
        // More pixels to the metre across than down: narrower pixels.
        loaded.pixel_width = static_cast<std::uint32_t>(plan.y_pels_per_meter);
        loaded.pixel_height = static_cast<std::uint32_t>(plan.x_pels_per_meter);
    }
    const std::uint8_t fill[MAX_PIXEL_BYTES] = {};
    finish_rows(sink, fill, loaded);
    picture = std::move(loaded);
    return Refusal::None;
}

}  // namespace

LoadResult load_bmp_picture(InputStream& stream, RowSink& sink, Picture& picture, Refusal& reason)
{
    reason = read_picture(stream, sink, picture);
    // Bytes that a failing read did not deliver are no end of the file.
    if (stream.failed()) {
        reason = Refusal::ReadError;
    }
    return reason == Refusal::None ? LoadResult::Loaded : LoadResult::Failed;
}

}  // namespace kelvorn
