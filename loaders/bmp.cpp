// BMP reader: the Windows layouts of 1, 2, 4, 8, 16, 24 and 32 bits per pixel,
// uncompressed, RLE8, RLE4 or with bit fields, and OS/2 1.x pictures.
//
// Layout, all numbers little-endian:
//   file header (14 bytes)   bfType "BM" at 0, bfSize at 2, bfReserved1/2 at 6
//                            and 8, bfOffBits at 10
//   info header (40 bytes)   biSize at 0, biWidth at 4, biHeight at 8 (both signed),
//                            biPlanes at 12, biBitCount at 14, biCompression at 16,
//                            biSizeImage at 20, biXPelsPerMeter at 24,
//                            biYPelsPerMeter at 28, biClrUsed at 32, biClrImportant at 36;
//                            these 40 bytes are read whatever biSize says, but for
//   core header (12 bytes)   biSize 12 (OS/2 1.x): width and height unsigned 16-bit at
//                            4 and 6, planes at 8, bit count at 10 (1, 4, 8 or 24), no
//                            compression; a file this does not fit (a zero width or
//                            height, another bit count, a palette cut short) has the
//                            40 bytes read as any other
//   masks (bit fields)       red, green, blue (then alpha, which is ignored), 32 bits
//                            each at file offset 54: behind a 40-byte header, or its
//                            bytes 40 on in a longer one
//   palette                  at 14 + biSize, 1 to 8 bits only: k entries of blue,
//                            green, red, reserved (no reserved byte in the core
//                            layout); k = biClrUsed when it is 1..2^biBitCount, else
//                            2^biBitCount, or fewer in the core layout when bfOffBits
//                            leaves room for fewer. A palette at more bits is skipped.
//   pixel array              at bfOffBits when that lies at or past the end of the
//                            palette or masks, else right behind them: rows bottom row
//                            first (top row first for a negative biHeight), each padded
//                            to 32 bits; pixels of fewer than 8 bits packed from the
//                            high bits down, the leftmost pixel first; or the RLE codes
//                            of the whole picture

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "loaders/byte_order.hpp"
#include "loaders/loaders.hpp"
#include "picture/allocation.hpp"
#include "picture/rows.hpp"

namespace kelvorn {

namespace {

constexpr std::size_t FILE_HEADER_BYTES = 14;
constexpr std::size_t CORE_HEADER_BYTES = 12;
constexpr std::size_t INFO_HEADER_BYTES = 40;
constexpr std::uint32_t CORE_HEADER_SIZE = 12;
constexpr std::uint32_t OS2_INFO_HEADER_SIZE = 64;
constexpr std::uint64_t MASKS_OFFSET = FILE_HEADER_BYTES + INFO_HEADER_BYTES;
constexpr std::uint16_t BM = 0x4D42;  // "B" then "M", read little-endian

// biCompression values.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_JPEG = 4;
constexpr std::uint32_t BI_PNG = 5;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

// How the pixel array holds the pixels.
enum class Coding : std::uint8_t {
    Indices,  // 1, 2, 4 or 8 bits a pixel: palette indices
    Bgr,      // 24 bits: blue, green, red bytes
    Fields,   // 16 or 32 bits: the channels picked out by masks
    Rle8,
    Rle4,
};

// One colour channel of a pixel of 16 or 32 bits: the bits of its mask, and
// the 8-bit value of each value they can hold.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t top = 0;  // the largest value, 2^n - 1 for a mask of n bits; 0 for none
    // The 8-bit values of a channel of up to 8 bits, worked out once.
    std::array<std::uint8_t, 256> small{};
};

// Where everything of an accepted file lies, worked out from its headers in
// 64 bits: biBitCount x biWidth alone can pass 32.
struct BmpPlan {
    std::int32_t width = 0;
    std::int32_t height = 0;  // rows, whichever way they are stored
    RowOrder order = RowOrder::BottomUp;
    std::uint16_t bits = 0;
    Coding coding = Coding::Indices;
    std::array<Channel, 3> channels{};  // red, green, blue of Coding::Fields
    std::uint64_t stride = 0;           // bytes of one stored row
    std::uint32_t palette_entries = 0;
    std::uint64_t palette_offset = 0;
    std::uint64_t palette_entry_bytes = 4;
    bool palette_read = false;          // the core layout reads it with the header
    std::uint64_t palette_end = 0;      // the end of the palette, or of the header or masks
    std::uint64_t pixel_offset = 0;
    std::int32_t x_pels_per_meter = 0;
    std::int32_t y_pels_per_meter = 0;
};

bool is_rle(const BmpPlan& plan) { return plan.coding == Coding::Rle8 || plan.coding == Coding::Rle4; }

PixelFormat pixel_format(const BmpPlan& plan)
{
    return plan.coding == Coding::Bgr || plan.coding == Coding::Fields ? PixelFormat::Rgb : PixelFormat::Indexed;
}

std::uint64_t stride_of(std::uint16_t bits, std::int32_t width)
{
    return (std::uint64_t{bits} * static_cast<std::uint64_t>(width) + 31) / 32 * 4;
}

// A bfOffBits inside the headers, the masks or the palette cannot be meant.
void place_pixels(BmpPlan& plan, std::uint32_t bfOffBits)
{
    plan.pixel_offset = std::max<std::uint64_t>(bfOffBits, plan.palette_end);
}

// ---------------------------------------------------------------------------
// Headers

// The palette entries the plan names, blue, green, red (then a reserved byte
// in all but the core layout).
bool read_palette(InputStream& stream, const BmpPlan& plan, Palette& palette)
{
    stream.seek_absolute(plan.palette_offset);
    for (std::uint32_t k = 0; k < plan.palette_entries; ++k) {
        std::uint8_t entry[4];
        if (!stream.read_block(entry, static_cast<std::size_t>(plan.palette_entry_bytes))) {
            return false;
        }
        palette[k] = Rgb{entry[2], entry[1], entry[0]};
    }
    return true;
}

// The OS/2 1.x layout, with its palette. False when the file is none: a zero
// width or height, a bit count that layout lacks, or a palette the file ends
// inside; the caller then reads the file as any other.
bool read_core(InputStream& stream, std::uint32_t bfOffBits, const std::uint8_t* core, BmpPlan& plan,
               Palette& palette)
{
    const std::uint16_t width = read_le16(core + 4);
    const std::uint16_t height = read_le16(core + 6);
    const std::uint16_t bits = read_le16(core + 10);
    if (width == 0 || height == 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) {
        return false;
    }
    constexpr std::uint64_t ENTRY_BYTES = 3;
    const std::uint64_t palette_offset = FILE_HEADER_BYTES + CORE_HEADER_SIZE;
    std::uint32_t entries = bits == 24 ? 0 : 1U << bits;
    if (bfOffBits >= palette_offset) {
        // Writers store only as many entries as bfOffBits leaves room for.
        entries = static_cast<std::uint32_t>(std::min<std::uint64_t>(entries, (bfOffBits - palette_offset) / ENTRY_BYTES));
    }
    plan.width = width;
    plan.height = height;
    plan.bits = bits;
    plan.coding = bits == 24 ? Coding::Bgr : Coding::Indices;
    plan.stride = stride_of(bits, width);
    plan.palette_entries = entries;
    plan.palette_offset = palette_offset;
    plan.palette_entry_bytes = ENTRY_BYTES;
    plan.palette_read = true;
    plan.palette_end = palette_offset + ENTRY_BYTES * entries;
    place_pixels(plan, bfOffBits);
    Palette colours{};
    if (!read_palette(stream, plan, colours)) {
        return false;
    }
    palette = colours;
    return true;
}

Refusal check_compression(std::uint32_t biSize, std::uint32_t biCompression)
{
    if (biSize == OS2_INFO_HEADER_SIZE && biCompression == BI_BITFIELDS) {
        return Refusal::BmpOs2Huffman;
    }
    if (biSize == OS2_INFO_HEADER_SIZE && biCompression == BI_JPEG) {
        return Refusal::BmpOs2Rle24;
    }
    switch (biCompression) {
    case BI_RGB:
    case BI_RLE8:
    case BI_RLE4:
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        return Refusal::None;
    case BI_JPEG:
        return Refusal::BmpHoldsJpeg;
    case BI_PNG:
        return Refusal::BmpHoldsPng;
    default:
        return Refusal::BmpUnknownCompression;
    }
}

Refusal check_depth(std::uint16_t bits, std::uint32_t biCompression)
{
    switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    case 64:
        return Refusal::Bmp64Bits;
    default:
        return Refusal::BmpBadBitCount;
    }
    if ((biCompression == BI_RLE8 && bits != 8) || (biCompression == BI_RLE4 && bits != 4)) {
        return Refusal::BmpRleDepth;
    }
    if ((biCompression == BI_BITFIELDS || biCompression == BI_ALPHABITFIELDS) && bits != 16 && bits != 32) {
        return Refusal::BmpBitFieldsDepth;
    }
    return Refusal::None;
}

Coding coding_of(std::uint16_t bits, std::uint32_t biCompression)
{
    switch (biCompression) {
    case BI_RLE8:
        return Coding::Rle8;
    case BI_RLE4:
        return Coding::Rle4;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS:
        return Coding::Fields;
    default:
        return bits <= 8 ? Coding::Indices : bits == 24 ? Coding::Bgr : Coding::Fields;
    }
}

// A channel of a mask of n bits side by side: value v is
// (v x 255 + (2^n - 1) div 2) div (2^n - 1) in 8 bits. False when the mask's
// 1 bits are not side by side.
bool make_channel(std::uint32_t mask, Channel& channel)
{
    channel = Channel{};
    if (mask == 0) {
        return true;
    }
    const int shift = std::countr_zero(mask);
    const std::uint32_t run = mask >> shift;
    if ((run & (run + 1)) != 0) {  // a run of ones plus one is a single bit
        return false;
    }
    channel.mask = mask;
    channel.shift = shift;
    channel.top = run;
    for (std::size_t v = 0; v <= std::min<std::uint32_t>(run, 255); ++v) {
        channel.small[v] = static_cast<std::uint8_t>((std::uint64_t{v} * 255 + run / 2) / run);
    }
    return true;
}

Refusal make_channels(const std::array<std::uint32_t, 3>& masks, BmpPlan& plan)
{
    for (std::size_t c = 0; c < masks.size(); ++c) {
        if (!make_channel(masks[c], plan.channels[c])) {
            return Refusal::BmpMaskNotOneRun;
        }
    }
    return Refusal::None;
}

// The masks of a picture with bit fields, at file offset 54; the stream
// stands behind the 40 bytes of the info header.
Refusal read_masks(InputStream& stream, std::uint32_t biCompression, BmpPlan& plan)
{
    stream.seek_absolute(MASKS_OFFSET);
    std::uint8_t bytes[12];
    if (!stream.read_block(bytes, sizeof bytes)) {
        return Refusal::BmpMasksMissing;
    }
    const std::uint64_t mask_count = biCompression == BI_ALPHABITFIELDS ? 4 : 3;
    plan.palette_end = std::max(plan.palette_end, MASKS_OFFSET + 4 * mask_count);
    return make_channels({read_le32(bytes), read_le32(bytes + 4), read_le32(bytes + 8)}, plan);
}

// The masks of 16 and 32 bits without bit fields: 5-5-5, and a byte each.
Refusal default_masks(BmpPlan& plan)
{
    return make_channels(plan.bits == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                         : std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF},
                         plan);
}

// The layout the 40 bytes of the info header describe.
Refusal plan_info(InputStream& stream, std::uint32_t bfOffBits, const std::uint8_t* info, BmpPlan& plan)
{
    const std::uint32_t biSize = read_le32(info + 0);
    const auto biWidth = static_cast<std::int32_t>(read_le32(info + 4));
    const auto biHeight = static_cast<std::int32_t>(read_le32(info + 8));
    const std::uint16_t biBitCount = read_le16(info + 14);
    const std::uint32_t biCompression = read_le32(info + 16);
    const std::uint32_t biClrUsed = read_le32(info + 32);
    if (const Refusal refusal = check_compression(biSize, biCompression); refusal != Refusal::None) {
        return refusal;
    }
    if (biWidth < 1 || biHeight == 0 || biHeight == INT32_MIN) {
        return Refusal::BmpBadSize;
    }
    if (const Refusal refusal = check_depth(biBitCount, biCompression); refusal != Refusal::None) {
        return refusal;
    }
    plan.width = biWidth;
    plan.height = biHeight < 0 ? -biHeight : biHeight;
    plan.order = biHeight < 0 ? RowOrder::TopDown : RowOrder::BottomUp;
    plan.bits = biBitCount;
    plan.coding = coding_of(biBitCount, biCompression);
    if (is_rle(plan) && plan.order == RowOrder::TopDown) {
        return Refusal::BmpTopDownRle;
    }
    plan.x_pels_per_meter = static_cast<std::int32_t>(read_le32(info + 24));
    plan.y_pels_per_meter = static_cast<std::int32_t>(read_le32(info + 28));
    plan.stride = stride_of(biBitCount, biWidth);
    plan.palette_offset = FILE_HEADER_BYTES + std::uint64_t{biSize};
    if (biBitCount <= 8) {
        // Most writers store only the colours they use and say so in biClrUsed.
        const std::uint32_t full_palette = 1U << biBitCount;
        plan.palette_entries = biClrUsed >= 1 && biClrUsed <= full_palette ? biClrUsed : full_palette;
    }
    plan.palette_end = plan.palette_offset + plan.palette_entry_bytes * plan.palette_entries;
    Refusal refusal = Refusal::None;
    if (biCompression == BI_BITFIELDS || biCompression == BI_ALPHABITFIELDS) {
        refusal = read_masks(stream, biCompression, plan);
    } else if (plan.coding == Coding::Fields) {
        refusal = default_masks(plan);
    }
    place_pixels(plan, bfOffBits);
    return refusal;
}

Refusal read_headers(InputStream& stream, BmpPlan& plan, Palette& palette)
{
    // A file that does not begin with "BM" is no BMP, however short it is
    // (an empty file among them); one that does and ends in the header is a
    // BMP cut short.
    std::uint8_t file_header[FILE_HEADER_BYTES] = {};
    const bool whole = stream.read_block(file_header, sizeof file_header);
    if (read_le16(file_header) != BM) {
        return Refusal::NotAPicture;
    }
    if (!whole) {
        return Refusal::BmpShortFileHeader;
    }
    const std::uint32_t bfOffBits = read_le32(file_header + 10);
    std::uint8_t info[INFO_HEADER_BYTES];
    const bool core_there = stream.read_block(info, CORE_HEADER_BYTES);
    if (core_there && read_le32(info) == CORE_HEADER_SIZE && read_core(stream, bfOffBits, info, plan, palette)) {
        return Refusal::None;
    }
    // Every other file, and one that the core layout does not fit, has the
    // 40-byte header.
    stream.seek_absolute(FILE_HEADER_BYTES + CORE_HEADER_BYTES);
    if (!core_there || !stream.read_block(info + CORE_HEADER_BYTES, INFO_HEADER_BYTES - CORE_HEADER_BYTES)) {
        return Refusal::BmpShortInfoHeader;
    }
    return plan_info(stream, bfOffBits, info, plan);
}

// A file too short for its palette and pixel array cannot load, so where the
// length is known it is refused before any memory is asked for; the division
// keeps height x stride from overflowing. RLE data may end early.
bool too_short(const InputStream& stream, const BmpPlan& plan)
{
    const auto size = stream.size();
    if (!size) {
        return false;
    }
    if (plan.palette_end > *size) {
        return true;
    }
    const auto height = static_cast<std::uint64_t>(plan.height);
    return !is_rle(plan) && (plan.pixel_offset > *size || height > (*size - plan.pixel_offset) / plan.stride);
}

// ---------------------------------------------------------------------------
// Uncompressed rows

std::uint8_t channel_value(const Channel& channel, std::uint32_t pixel)
{
    const std::uint32_t v = (pixel & channel.mask) >> channel.shift;
    if (channel.top <= 255) {
        return channel.small[v];
    }
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + channel.top / 2) / channel.top);
}

// The first `count` pixels of a stored row, as the sink's pixels.
void decode_row(const BmpPlan& plan, const std::uint8_t* stored, std::uint32_t count, std::uint8_t* row)
{
    switch (plan.coding) {
    case Coding::Indices: {
        const unsigned bits = plan.bits;
        const unsigned value_mask = (1U << bits) - 1U;
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::uint64_t bit = std::uint64_t{x} * bits;
            const unsigned shift = 8U - bits - static_cast<unsigned>(bit % 8);
            row[x] = static_cast<std::uint8_t>((stored[bit / 8] >> shift) & value_mask);
        }
        break;
    }
    case Coding::Bgr:
        for (std::uint32_t x = 0; x < count; ++x, stored += 3, row += 3) {
            row[0] = stored[2];
            row[1] = stored[1];
            row[2] = stored[0];
        }
        break;
    case Coding::Fields:
        for (std::uint32_t x = 0; x < count; ++x, row += 3) {
            const std::uint32_t pixel = plan.bits == 16 ? read_le16(stored + 2 * std::size_t{x})
                                                        : read_le32(stored + 4 * std::size_t{x});
            row[0] = channel_value(plan.channels[0], pixel);
            row[1] = channel_value(plan.channels[1], pixel);
            row[2] = channel_value(plan.channels[2], pixel);
        }
        break;
    case Coding::Rle8:
    case Coding::Rle4:
        break;
    }
}

// The stored bytes of a row, taken in as they come: 64 KiB at first, then
// room for as many again as have come, so that a row the header declares
// 2^31 - 1 pixels wide costs memory only for the bytes that arrive.
struct StoredRow {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint64_t capacity = 0;
};

constexpr std::uint64_t FIRST_ROW_BYTES = 64 * 1024;

enum class RowRead : std::uint8_t {
    Whole,
    Short,  // the data ended first
    NoMemory,
};

RowRead read_stored_row(InputStream& stream, StoredRow& row, std::uint64_t n)
{
    std::uint64_t got = 0;
    while (got < n) {
        const std::uint64_t chunk = std::min(n - got, std::max(FIRST_ROW_BYTES, got));
        if (got + chunk > row.capacity) {
            auto bigger = allocate_bytes(got + chunk);
            if (!bigger) {
                return RowRead::NoMemory;
            }
            if (got > 0) {
                std::memcpy(bigger.get(), row.bytes.get(), static_cast<std::size_t>(got));
            }
            row.bytes = std::move(bigger);
            row.capacity = got + chunk;
        }
        if (!stream.read_block(row.bytes.get() + got, static_cast<std::size_t>(chunk))) {
            return RowRead::Short;
        }
        got += chunk;
    }
    return RowRead::Whole;
}

// Reads the rows in the order the file stores them, handing the columns the
// sink takes of each to it; the rest of a row and its padding are skipped, but
// must be there. Short 8-bit rows go straight into the sink; others are
// decoded from their stored bytes, read before the sink is asked for room, so
// that neither buffer is made before the bytes that fill it have come.
Refusal read_rows(InputStream& stream, const BmpPlan& plan, RowSink& sink)
{
    const std::uint32_t columns = row_columns(sink);
    const std::uint64_t held_bytes = (std::uint64_t{columns} * plan.bits + 7) / 8;
    const std::uint64_t skipped = plan.stride - held_bytes;
    const bool straight = plan.coding == Coding::Indices && plan.bits == 8 && held_bytes <= FIRST_ROW_BYTES;
    StoredRow stored;
    const auto height = static_cast<std::uint64_t>(plan.height);
    for (std::uint64_t i = 0; i < height; ++i) {
        if (straight) {
            std::uint8_t* row = next_row(sink);
            if (row == nullptr) {
                return Refusal::BmpNoMemory;
            }
            if (!stream.read_block(row, static_cast<std::size_t>(held_bytes)) || !stream.skip(skipped)) {
                return Refusal::BmpShortPixels;
            }
        } else {
            const RowRead read = read_stored_row(stream, stored, held_bytes);
            if (read == RowRead::NoMemory) {
                return Refusal::BmpNoMemory;
            }
            if (read == RowRead::Short || !stream.skip(skipped)) {
                return Refusal::BmpShortPixels;
            }
            std::uint8_t* row = next_row(sink);
            if (row == nullptr) {
                return Refusal::BmpNoMemory;
            }
            decode_row(plan, stored.bytes.get(), columns, row);
        }
        commit_row(sink);
    }
    return Refusal::None;
}

// ---------------------------------------------------------------------------
// RLE8 and RLE4
//
// Codes of two bytes: (n > 0, v) n pixels of v (RLE4: v's two nibbles in
// turn, the high one first); (0, 0) the end of a line; (0, 1) the end of the
// bitmap; (0, 2) then dx, dy: dx pixels right and dy rows up; (0, n >= 3) n
// pixels as they are, in bytes padded to an even count. Rows are counted as
// they are stored, from the bottom.
//
// The rows are handed on as the codes reach them: a row once a pixel is
// written on it, after index-0 rows for the rows skipped below it (a move
// costs 4 bytes for at most 255 rows, so these follow the bytes read). Rows
// above the last one written are never handed on and stay the fill, index 0.
// A row is gathered only as far as its pixels reach, and handed on as that
// start of a row of index 0: a row of 2^31 - 1 pixels costs what its data
// writes, however wide the sink takes its rows.

struct RleState {
    RowSink& sink;
    std::uint32_t columns = 0;     // the pixels of a row the sink takes
    std::uint64_t height = 0;
    std::uint64_t handed = 0;      // rows handed to the sink
    std::uint64_t y = 0;           // the row being decoded
    std::uint64_t x = 0;           // the column of the next pixel
    bool written = false;          // a pixel of row y has been written
    std::vector<std::uint8_t> row{}; // row y's pixels as far as they are written
};

// Hands on the index-0 rows below row y that no pixel reached.
bool hand_on_rows_below(RleState& s)
{
    for (; s.handed < s.y; ++s.handed) {
        if (!take_row_start(s.sink, nullptr, 0)) {
            return false;
        }
    }
    return true;
}

bool close_row(RleState& s)
{
    if (!s.written) {
        return true;
    }
    s.written = false;
    const bool taken = take_row_start(s.sink, s.row.data(), s.row.size());
    s.row.clear();
    ++s.handed;
    return taken;
}

// Writes n pixels, alternately first and second, at the column reached;
// pixels right of the sink's columns are dropped.
bool put_pixels(RleState& s, std::uint32_t n, std::uint8_t first, std::uint8_t second)
{
    if (s.x < s.columns) {
        if (!s.written && !hand_on_rows_below(s)) {
            return false;
        }
        s.written = true;
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, s.columns - s.x));
        try {
            s.row.resize(static_cast<std::size_t>(std::max<std::uint64_t>(s.row.size(), s.x + count)), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            s.row[static_cast<std::size_t>(s.x) + i] = i % 2 == 0 ? first : second;
        }
    }
    s.x += n;
    return true;
}

enum class RleStep : std::uint8_t {
    More,       // the next code follows
    Done,       // the end of the bitmap, the top row passed, or the data's end
    NoMemory,
};

// Moves dx pixels right and dy rows up; Done once that passes the top row.
RleStep move(RleState& s, std::uint64_t dx, std::uint64_t dy)
{
    if (dy > 0) {
        if (!close_row(s)) {
            return RleStep::NoMemory;
        }
        s.y += dy;
    }
    s.x += dx;
    return s.y < s.height ? RleStep::More : RleStep::Done;
}


// n pixels as they are, in n bytes (RLE8) or (n + 1) div 2 (RLE4), then a pad
// byte when that count is odd.
RleStep read_literal(InputStream& stream, RleState& s, bool rle4, std::uint32_t n)
{
    const std::uint32_t bytes = rle4 ? (n + 1) / 2 : n;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        std::uint8_t b = 0;
        if (!stream.read_block(&b, 1)) {
            return RleStep::Done;
        }
        const bool written = rle4 ? put_pixels(s, std::min<std::uint32_t>(2, n - 2 * i), static_cast<std::uint8_t>(b >> 4),
                                               static_cast<std::uint8_t>(b & 15))
                                  : put_pixels(s, 1, b, b);
        if (!written) {
            return RleStep::NoMemory;
        }
    }
    if (bytes % 2 == 1) {
        std::uint8_t pad = 0;
        if (!stream.read_block(&pad, 1)) {
            return RleStep::Done;
        }
    }
    return RleStep::More;
}

RleStep read_code(InputStream& stream, RleState& s, bool rle4)
{
    std::uint8_t code[2];
    if (!stream.read_block(code, sizeof code)) {
        return RleStep::Done;
    }
    if (code[0] > 0) {
        const auto high = static_cast<std::uint8_t>(rle4 ? code[1] >> 4 : code[1]);
        const auto low = static_cast<std::uint8_t>(rle4 ? code[1] & 15 : code[1]);
        return put_pixels(s, code[0], high, low) ? RleStep::More : RleStep::NoMemory;
    }
    switch (code[1]) {
    case 0:  // end of line
        s.x = 0;
        return move(s, 0, 1);
    case 1:  // end of bitmap
        return RleStep::Done;
    case 2: {
        std::uint8_t delta[2];
        if (!stream.read_block(delta, sizeof delta)) {
            return RleStep::Done;
        }
        return move(s, delta[0], delta[1]);
    }
    default:
        return read_literal(stream, s, rle4, code[1]);
    }
}

Refusal read_rle(InputStream& stream, const BmpPlan& plan, RowSink& sink)
{
    RleState s{.sink = sink, .columns = row_columns(sink), .height = static_cast<std::uint64_t>(plan.height)};
    const bool rle4 = plan.coding == Coding::Rle4;
    RleStep step = RleStep::More;
    while (step == RleStep::More) {
        step = read_code(stream, s, rle4);
    }
    if (step == RleStep::NoMemory || !close_row(s)) {
        return Refusal::BmpNoMemory;
    }
    return Refusal::None;
}

// ---------------------------------------------------------------------------

Refusal read_picture(InputStream& stream, RowSink& sink, Picture& picture)
{
    BmpPlan plan;
    Picture loaded;
    if (const Refusal refusal = read_headers(stream, plan, loaded.palette); refusal != Refusal::None) {
        return refusal;
    }
    if (too_short(stream, plan)) {
        return Refusal::BmpTooShortForPixels;
    }
    use_pixel_shape(sink, plan.y_pels_per_meter, plan.x_pels_per_meter);  // <= 0: unknown
    // Where the input's length is known it has been checked to hold every
    // row, and the room for them is made at once; RLE rows come as the data
    // reaches them.
    if (!begin_rows(sink, plan.width, plan.height, pixel_format(plan), plan.order,
                    stream.size().has_value() && !is_rle(plan))) {
        return Refusal::BmpNoMemory;
    }
    if (!plan.palette_read && !read_palette(stream, plan, loaded.palette)) {
        return Refusal::BmpShortPalette;
    }
    use_palette(sink, loaded.palette);
    stream.seek_absolute(plan.palette_end);
    const bool at_pixels = stream.skip(plan.pixel_offset - plan.palette_end);
    if (is_rle(plan)) {
        // RLE data that ends early, even before its first code, leaves index 0.
        if (const Refusal refusal = at_pixels ? read_rle(stream, plan, sink) : Refusal::None;
            refusal != Refusal::None) {
            return refusal;
        }
    } else if (!at_pixels) {
        return Refusal::BmpShortPixels;
    } else if (const Refusal refusal = read_rows(stream, plan, sink); refusal != Refusal::None) {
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
