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
#include <cstring>

#include "loaders/bmp.hpp"
#include "loaders/byte_order.hpp"

namespace kelvorn {

namespace {

constexpr std::size_t FILE_HEADER_BYTES = 14;
constexpr std::size_t CORE_HEADER_BYTES = 12;
constexpr std::size_t INFO_HEADER_BYTES = 40;
constexpr std::uint32_t CORE_HEADER_SIZE = 12;
constexpr std::uint32_t OS2_INFO_HEADER_SIZE = 64;
constexpr std::uint16_t BM = 0x4D42;  // "B" then "M", read little-endian

// biCompression values.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_JPEG = 4;
constexpr std::uint32_t BI_PNG = 5;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

std::uint64_t stride_of(std::uint16_t bits, std::int32_t width)
{
    return (std::uint64_t{bits} * static_cast<std::uint64_t>(width) + 31) / 32 * 4;
}

// A bfOffBits inside the headers, the masks or the palette cannot be meant.
void place_pixels(BmpPlan& plan, std::uint32_t bfOffBits)
{
    plan.pixel_offset = std::max<std::uint64_t>(bfOffBits, plan.palette_end);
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
    if (!read_bmp_palette(stream, plan, colours)) {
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
        refusal = read_bmp_masks(stream, biCompression, plan);
    } else if (plan.coding == Coding::Fields) {
        refusal = default_bmp_masks(plan);
    }
    place_pixels(plan, bfOffBits);
    return refusal;
}

}  // namespace

Refusal read_bmp_plan(InputStream& stream, BmpPlan& plan, Palette& palette)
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

bool read_bmp_palette(InputStream& stream, const BmpPlan& plan, Palette& palette)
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

// A file too short for its palette and pixel array cannot load, so where the
// length is known it is refused before any memory is asked for, with the
// reason its data would give read through a pipe: the palette where the file
// ends inside it, else the pixel array. The division keeps height x stride
// from overflowing. RLE data may end early.
Refusal length_refusal(const InputStream& stream, const BmpPlan& plan)
{
    const auto size = stream.size();
    if (!size) {
        return Refusal::None;
    }
    const std::uint64_t palette_bytes = plan.palette_entry_bytes * plan.palette_entries;
    if (!plan.palette_read && plan.palette_entries > 0 && plan.palette_offset + palette_bytes > *size) {
        return Refusal::BmpShortPalette;
    }
    const auto height = static_cast<std::uint64_t>(plan.height);
    const bool rows_missing =
        plan.palette_end > *size || plan.pixel_offset > *size || height > (*size - plan.pixel_offset) / plan.stride;
    return !is_rle(plan) && rows_missing ? Refusal::BmpShortPixels : Refusal::None;
}

}  // namespace kelvorn
