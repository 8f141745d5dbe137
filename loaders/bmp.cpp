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
#include "loaders/allocation.hpp"
#include "loaders/bmp.hpp"

#include <algorithm>
#include <cstring>

#include "loaders/loaders.hpp"

namespace kelvorn {

namespace {

constexpr std::size_t FILE_HEADER_BYTES = 14;
constexpr std::size_t INFO_HEADER_BYTES = 40;
constexpr std::uint64_t PALETTE_ENTRY_BYTES = 4;
constexpr std::uint16_t BM = 0x4D42;  // "B" then "M", read little-endian

std::uint16_t read_le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t read_le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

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
};

BmpRefusal read_headers(InputStream& stream, BmpPlan& plan)
{
    std::uint8_t file_header[FILE_HEADER_BYTES];
    if (!stream.read_block(file_header, sizeof file_header)) {
        return BmpRefusal::ShortFileHeader;
    }
    if (read_le16(file_header) != BM) {
        return BmpRefusal::NotBm;
    }
    std::uint8_t info[INFO_HEADER_BYTES];
    if (!stream.read_block(info, sizeof info)) {
        return BmpRefusal::ShortInfoHeader;
    }
    const std::uint32_t bfOffBits = read_le32(file_header + 10);
    const std::uint32_t biSize = read_le32(info + 0);
    const auto biWidth = static_cast<std::int32_t>(read_le32(info + 4));
    const auto biHeight = static_cast<std::int32_t>(read_le32(info + 8));
    const std::uint16_t biBitCount = read_le16(info + 14);
    const std::uint32_t biCompression = read_le32(info + 16);
    const std::uint32_t biClrUsed = read_le32(info + 32);
    if (biCompression != 0) {
        return BmpRefusal::Compressed;
    }
    if (biWidth < 1 || biHeight < 1) {
        return BmpRefusal::BadSize;
    }
    if (biBitCount != 4 && biBitCount != 8) {
        return BmpRefusal::BadBitCount;
    }
    plan.width = biWidth;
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
    return BmpRefusal::None;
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

// Unpacks the first `count` nibbles of a 4-bit row, high nibble first.
void unpack_nibbles(const std::uint8_t* packed, std::uint32_t count, std::uint8_t* dst)
{
    for (std::uint32_t x = 0; x < count; ++x) {
        const std::uint8_t byte = packed[x / 2];
        dst[x] = (x % 2 == 0) ? static_cast<std::uint8_t>(byte >> 4)
                              : static_cast<std::uint8_t>(byte & 15);
    }
}

// The held rows of the picture, in file order (bottom row first) while they
// are read. Where the input's length is known it has been checked to hold
// every row, and the store is made whole at once; an input of unknown length
// (a pipe) grows it as rows arrive, so that a header declaring 2^31 - 1 rows
// costs memory only for the rows that come.
struct RowStore {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint64_t row_bytes = 0;  // the held columns
    std::uint64_t rows = 0;       // the rows there is room for
};

// Rows a store of unknown length starts with; it doubles from there.
constexpr std::uint64_t FIRST_ROWS = 1024;

bool make_room_for(RowStore& store, std::uint64_t row, std::uint64_t height)
{
    if (row < store.rows) {
        return true;
    }
    // Room for `row` at least: a known height is made whole at once.
    const std::uint64_t rows = std::min(height, std::max({FIRST_ROWS, store.rows * 2, row + 1}));
    auto bigger = allocate_bytes(rows * store.row_bytes);
    if (!bigger) {
        return false;
    }
    if (store.rows > 0) {
        std::memcpy(bigger.get(), store.bytes.get(), static_cast<std::size_t>(store.rows * store.row_bytes));
    }
    store.bytes = std::move(bigger);
    store.rows = rows;
    return true;
}

// The rows in picture order, top row first.
void turn_over(RowStore& store, std::uint64_t height)
{
    for (std::uint64_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = store.bytes.get() + top * store.row_bytes;
        std::uint8_t* b = store.bytes.get() + bottom * store.row_bytes;
        std::swap_ranges(a, a + store.row_bytes, b);
    }
}

// Reads the rows, bottom row first, keeping the held columns of each; the
// rest of a row and its padding are skipped, but must be there.
BmpRefusal read_rows(InputStream& stream, const BmpPlan& plan, RowStore& store)
{
    const std::uint32_t held = held_columns(plan.width);
    const std::uint32_t held_bytes = plan.bits == 8 ? held : (held + 1) / 2;
    const std::uint64_t skipped = plan.stride - held_bytes;
    const auto height = static_cast<std::uint64_t>(plan.height);
    std::uint8_t packed[MAX_COLUMNS];
    for (std::uint64_t i = 0; i < height; ++i) {
        if (!make_room_for(store, i, height)) {
            return BmpRefusal::NoMemory;
        }
        std::uint8_t* row = store.bytes.get() + i * held;
        if (!stream.read_block(plan.bits == 8 ? row : packed, held_bytes) || !stream.skip(skipped)) {
            return BmpRefusal::ShortPixels;
        }
        if (plan.bits == 4) {
            unpack_nibbles(packed, held, row);
        }
    }
    turn_over(store, height);
    return BmpRefusal::None;
}

BmpRefusal read_picture(InputStream& stream, Picture& picture)
{
    BmpPlan plan;
    if (const BmpRefusal refusal = read_headers(stream, plan); refusal != BmpRefusal::None) {
        return refusal;
    }
    if (too_short(stream, plan)) {
        return BmpRefusal::TooShortForPixels;
    }
    // width and height are below 2^31 and held is at most 80: no overflow.
    const auto height = static_cast<std::uint64_t>(plan.height);
    RowStore store;
    store.row_bytes = held_columns(plan.width);
    if (stream.size() && !make_room_for(store, height - 1, height)) {
        return BmpRefusal::NoMemory;
    }
    Picture loaded;
    if (!read_palette(stream, plan, loaded.palette)) {
        return BmpRefusal::ShortPalette;
    }
    if (!stream.skip(plan.pixel_offset - plan.palette_end)) {
        return BmpRefusal::ShortPixels;
    }
    if (const BmpRefusal refusal = read_rows(stream, plan, store); refusal != BmpRefusal::None) {
        return refusal;
    }
    loaded.width = plan.width;
    loaded.height = plan.height;
    loaded.depth = plan.bits;
    loaded.pixels = std::move(store.bytes);
    picture = std::move(loaded);
    return BmpRefusal::None;
}

}  // namespace

BmpRefusal read_bmp_picture(InputStream& stream, Picture& picture)
{
    const BmpRefusal refusal = read_picture(stream, picture);
    // Bytes that a failing read did not deliver are no end of the file.
    return stream.failed() ? BmpRefusal::ReadError : refusal;
}

LoadResult load_bmp_picture(InputStream& stream, Picture& picture)
{
    return read_bmp_picture(stream, picture) == BmpRefusal::None ? LoadResult::Loaded
                                                                  : LoadResult::Failed;
}

}  // namespace kelvorn
