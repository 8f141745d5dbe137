// The BMP reader on files built as bytes.
#include <gtest/gtest.h>

#include "loaders/loaders.hpp"
#include "support/byte_input.hpp"
#include "support/files.hpp"
#include "support/loaded.hpp"

namespace kelvorn {
namespace {

using test::BmpLayout;
using test::Bytes;
using test::operator+;

using Loaded = test::LoadedBmp;

Loaded load(const Bytes& bytes) { return test::load_bmp(bytes); }

using test::held_pixels;

struct PixelCase {
    const char* name;
    BmpLayout layout;
    Bytes pixel_array;  // as stored in the file
    Bytes expected;            // picture pixels, top row first
};

Bytes with_pixel_array(BmpLayout layout, const Bytes& array)
{
    layout.rows.clear();
    Bytes file = test::bmp_file(layout);
    return file + array;
}

TEST(BmpReader, PixelsRowOrderStridesAndNibbles)
{
    const PixelCase cases[] = {
        // Rows in file order 1 2 3 pad, then 4 5 6 pad: the file's first row is the bottom one.
        {"8-bit width 3", {3, 2, 8, 0, 40, {}, {}}, {1, 2, 3, 0, 4, 5, 6, 0}, {4, 5, 6, 1, 2, 3}},
        {"4-bit width 5 high nibble first", {5, 1, 4, 0, 40, {}, {}}, {0x12, 0x34, 0x56, 0x78}, {1, 2, 3, 4, 5}},
        {"4-bit width 1", {1, 2, 4, 0, 40, {}, {}}, {0xAB, 0, 0, 0, 0xCD, 0, 0, 0}, {0xC, 0xA}},
        {"8-bit width 4 no padding", {4, 1, 8, 0, 40, {}, {}}, {9, 8, 7, 6}, {9, 8, 7, 6}},
        {"108-byte info header", {2, 1, 8, 0, 108, {}, {}}, {7, 9, 0, 0}, {7, 9}},
        {"124-byte info header", {2, 1, 4, 0, 124, {}, {}}, {0xF1, 0, 0, 0}, {15, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded l = load(with_pixel_array(c.layout, c.pixel_array));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(l.picture.width, c.layout.width);
        EXPECT_EQ(l.picture.height, c.layout.height);
        EXPECT_EQ(l.picture.depth, c.layout.bits);
        EXPECT_EQ(held_pixels(l.picture), c.expected);
    }
}

TEST(BmpReader, StrideOfWideFourBitRows)
{
    // 4 bits, width 321: 164 bytes a row. The second row must start at byte
    // 164; the picture holds the 80 drawn columns of each row.
    BmpLayout layout{321, 2, 4, 0, 40, {}, {}};
    layout.rows = {std::vector<std::uint8_t>(321, 3), std::vector<std::uint8_t>(321, 12)};
    const Bytes file = test::bmp_file(layout);
    EXPECT_EQ(file.size(), 14U + 40U + 64U + 2U * 164U);
    const Loaded l = load(file);
    ASSERT_EQ(l.result, LoadResult::Loaded);
    EXPECT_EQ(l.picture.width, 321);
    EXPECT_EQ(held_pixels(l.picture), Bytes(80, 3) + Bytes(80, 12));
}

TEST(BmpReader, PaletteIsBlueGreenRedAndFourBitLeavesTheRestBlack)
{
    BmpLayout layout{1, 1, 4, 0, 40, {}, {{0}}};
    Bytes file = test::bmp_file(layout);
    // Entry 0 stored as the bytes 10, 20, 30, 0; entry 15 as 1, 2, 3, 4.
    const std::size_t palette = 14 + 40;
    file[palette + 0] = 10;
    file[palette + 1] = 20;
    file[palette + 2] = 30;
    file[palette + 60] = 1;
    file[palette + 61] = 2;
    file[palette + 62] = 3;
    file[palette + 63] = 4;
    const Loaded l = load(file);
    ASSERT_EQ(l.result, LoadResult::Loaded);
    EXPECT_EQ(l.picture.palette[0], (Rgb{30, 20, 10}));
    EXPECT_EQ(l.picture.palette[15], (Rgb{3, 2, 1}));
    for (std::size_t k = 16; k < PALETTE_ENTRIES; ++k) {
        EXPECT_EQ(l.picture.palette[k], Rgb{}) << "entry " << k;
    }
}

// 16 distinct colours, entry k = (k, 2k, 3k).
std::vector<Rgb> ramp(std::size_t n)
{
    std::vector<Rgb> colours;
    for (std::size_t k = 0; k < n; ++k) {
        colours.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(2 * k),
                           static_cast<std::uint8_t>(3 * k)});
    }
    return colours;
}

TEST(BmpReader, PaletteHoldsBiClrUsedEntriesWhenThatFits)
{
    const struct {
        const char* name;
        std::uint16_t bits;
        std::uint32_t clr_used;
        std::uint32_t stored;  // entries in the file, the pixels right behind them
        std::uint32_t read;    // entries the reader takes from the file
    } cases[] = {
        {"8-bit, biClrUsed 0: 256", 8, 0, 256, 256},
        {"8-bit, biClrUsed 1", 8, 1, 1, 1},
        {"8-bit, biClrUsed 252", 8, 252, 252, 252},
        {"8-bit, biClrUsed 255", 8, 255, 255, 255},
        {"8-bit, biClrUsed 256", 8, 256, 256, 256},
        {"8-bit, biClrUsed 257: 256", 8, 257, 256, 256},
        {"4-bit, biClrUsed 0: 16", 4, 0, 16, 16},
        {"4-bit, biClrUsed 1", 4, 1, 1, 1},
        {"4-bit, biClrUsed 15", 4, 15, 15, 15},
        {"4-bit, biClrUsed 16", 4, 16, 16, 16},
        {"4-bit, biClrUsed 17: 16", 4, 17, 16, 16},
        {"4-bit, biClrUsed 2^32 - 1: 16", 4, 0xFFFFFFFF, 16, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout{3, 2, c.bits, 0, 40, ramp(c.stored), {{0, 1, 0}, {0, 0, 1}}};
        layout.clr_used = c.clr_used;
        layout.palette_entries = c.stored;
        const Loaded l = load(test::bmp_file(layout));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), (Bytes{0, 1, 0, 0, 0, 1}));
        for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
            const Rgb expected = k < c.read ? ramp(c.read)[k] : Rgb{};
            ASSERT_EQ(l.picture.palette[k], expected) << "entry " << k;
        }
    }
}

TEST(BmpReader, PixelsBeginAtBfOffBitsWhenThatLiesPastThePalette)
{
    // Rows (file order) 7 and 8, of one 8-bit pixel each, padded to 4 bytes.
    const struct {
        const char* name;
        std::uint32_t gap;                     // bytes between palette and rows
        std::optional<std::uint32_t> off_bits; // unset: right behind the gap
        Bytes expected;                        // top row first; empty: Failed
    } cases[] = {
        {"no gap", 0, {}, {8, 7}},
        {"a gap of 6 bytes", 6, {}, {8, 7}},
        {"a gap of 4096 bytes", 4096, {}, {8, 7}},
        {"inside the palette: ignored", 0, 54 + 16, {8, 7}},
        {"inside the headers: ignored", 0, 0, {8, 7}},
        {"past the end", 0, 0xFFFFFF00U, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout{1, 2, 8, 0, 40, {}, {{8}, {7}}};
        layout.clr_used = 16;
        layout.palette_entries = 16;
        layout.gap = c.gap;
        layout.gap_byte = 0xEE;
        layout.off_bits = c.off_bits;
        const Loaded l = load(test::bmp_file(layout));
        if (c.expected.empty()) {
            EXPECT_EQ(l.result, LoadResult::Failed);
            continue;
        }
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), c.expected);
    }
}

Bytes patched(Bytes file, std::size_t at, const Bytes& with)
{
    std::copy(with.begin(), with.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

// The file with a 64-byte info header (OS/2 2.x) of the compression.
Bytes os2_header(const Bytes& file, std::uint32_t compression)
{
    return patched(patched(file, 14, test::le32(64)), 14 + 16, test::le32(compression));
}

TEST(BmpReader, RefusedFilesAndWhy)
{
    const Bytes good = test::bmp_file({3, 2, 8, 0, 40, {}, {{1, 2, 3}, {4, 5, 6}}});
    ASSERT_EQ(load(good).result, LoadResult::Loaded);
    BmpLayout fields_layout{3, 2, 16, 3, 40, {}, {Bytes(6, 1), Bytes(6, 2)}};
    fields_layout.masks = {0xF800, 0x07E0, 0x001F};
    const Bytes bit_fields = test::bmp_file(fields_layout);
    ASSERT_EQ(load(bit_fields).result, LoadResult::Loaded);
    BmpLayout top_down_layout{3, 2, 8, 0, 40, {}, {{1, 2, 3}, {4, 5, 6}}};
    top_down_layout.top_down = true;
    const Bytes top_down = test::bmp_file(top_down_layout);
    ASSERT_EQ(load(top_down).result, LoadResult::Loaded);
    // Where the file's length is known, a file too short for what its headers
    // declare is refused before the palette is read; through a pipe it runs
    // into the end of its data.
    const struct {
        const char* name;
        Bytes file;
        Refusal from_file;
        Refusal from_pipe;
    } cases[] = {
        {"empty file", {}, Refusal::BmpShortFileHeader, Refusal::BmpShortFileHeader},
        {"13 bytes", Bytes(good.begin(), good.begin() + 13), Refusal::BmpShortFileHeader, Refusal::BmpShortFileHeader},
        {"MB instead of BM", patched(good, 0, test::text_bytes("MB")), Refusal::NotAPicture, Refusal::NotAPicture},
        {"bm in lower case", patched(good, 0, test::text_bytes("bm")), Refusal::NotAPicture, Refusal::NotAPicture},
        {"ends inside the info header", Bytes(good.begin(), good.begin() + 53), Refusal::BmpShortInfoHeader,
         Refusal::BmpShortInfoHeader},
        {"biCompression 2 (RLE4) at 8 bits", patched(good, 14 + 16, test::le32(2)), Refusal::BmpRleDepth,
         Refusal::BmpRleDepth},
        {"biCompression 3 (bit fields) at 8 bits", patched(good, 14 + 16, test::le32(3)), Refusal::BmpBitFieldsDepth,
         Refusal::BmpBitFieldsDepth},
        {"biWidth 0", patched(good, 14 + 4, test::le32(0)), Refusal::BmpBadSize, Refusal::BmpBadSize},
        {"biHeight 0", patched(good, 14 + 8, test::le32(0)), Refusal::BmpBadSize, Refusal::BmpBadSize},
        {"biHeight -2^31", patched(good, 14 + 8, test::le32(0x80000000)), Refusal::BmpBadSize, Refusal::BmpBadSize},
        {"biWidth negative", patched(good, 14 + 4, test::le32(0x80000000)), Refusal::BmpBadSize, Refusal::BmpBadSize},
        {"biBitCount 0", patched(good, 14 + 14, test::le16(0)), Refusal::BmpBadBitCount, Refusal::BmpBadBitCount},
        {"biBitCount 3", patched(good, 14 + 14, test::le16(3)), Refusal::BmpBadBitCount, Refusal::BmpBadBitCount},
        {"biBitCount 48", patched(good, 14 + 14, test::le16(48)), Refusal::BmpBadBitCount, Refusal::BmpBadBitCount},
        // Rows of 8, 12 and 16 bytes at 16, 24 and 32 bits: more than the 8 bytes stored.
        {"biBitCount 16", patched(good, 14 + 14, test::le16(16)), Refusal::BmpTooShortForPixels,
         Refusal::BmpShortPixels},
        {"biBitCount 24", patched(good, 14 + 14, test::le16(24)), Refusal::BmpTooShortForPixels,
         Refusal::BmpShortPixels},
        {"biBitCount 32", patched(good, 14 + 14, test::le16(32)), Refusal::BmpTooShortForPixels,
         Refusal::BmpShortPixels},
        {"ends inside the palette", Bytes(good.begin(), good.begin() + 54 + 1023), Refusal::BmpTooShortForPixels,
         Refusal::BmpShortPalette},
        {"ends inside the pixel array", Bytes(good.begin(), good.end() - 1), Refusal::BmpTooShortForPixels,
         Refusal::BmpShortPixels},
        {"biSize points past the end", patched(good, 14, test::le32(0xFFFFFFF0)), Refusal::BmpTooShortForPixels,
         Refusal::BmpShortPalette},
        {"biWidth 2^31-1", patched(good, 14 + 4, test::le32(0x7FFFFFFF)), Refusal::BmpTooShortForPixels,
         Refusal::BmpShortPixels},
        // 80 columns of 2^31 - 1 rows would be 160 GiB: through a pipe the
        // picture grows with the rows that come, and runs out of rows, not
        // of memory.
        {"both sizes 2^31-1", patched(patched(good, 14 + 4, test::le32(0x7FFFFFFF)), 14 + 8, test::le32(0x7FFFFFFF)),
         Refusal::BmpTooShortForPixels, Refusal::BmpShortPixels},
        {"biCompression 4: JPEG inside", patched(good, 14 + 16, test::le32(4)), Refusal::BmpHoldsJpeg,
         Refusal::BmpHoldsJpeg},
        {"biCompression 5: PNG inside", patched(good, 14 + 16, test::le32(5)), Refusal::BmpHoldsPng,
         Refusal::BmpHoldsPng},
        {"biCompression 7", patched(good, 14 + 16, test::le32(7)), Refusal::BmpUnknownCompression,
         Refusal::BmpUnknownCompression},
        {"biCompression 2^32-1", patched(good, 14 + 16, test::le32(0xFFFFFFFF)), Refusal::BmpUnknownCompression,
         Refusal::BmpUnknownCompression},
        {"OS/2 2.x header (biSize 64) with compression 3: Huffman", os2_header(good, 3), Refusal::BmpOs2Huffman,
         Refusal::BmpOs2Huffman},
        {"OS/2 2.x header (biSize 64) with compression 4: RLE24", os2_header(good, 4), Refusal::BmpOs2Rle24,
         Refusal::BmpOs2Rle24},
        {"biBitCount 64", patched(good, 14 + 14, test::le16(64)), Refusal::Bmp64Bits, Refusal::Bmp64Bits},
        {"RLE8 at 4 bits", patched(patched(good, 14 + 14, test::le16(4)), 14 + 16, test::le32(1)),
         Refusal::BmpRleDepth, Refusal::BmpRleDepth},
        {"RLE4 at 1 bit", patched(patched(good, 14 + 14, test::le16(1)), 14 + 16, test::le32(2)),
         Refusal::BmpRleDepth, Refusal::BmpRleDepth},
        {"bit fields at 24 bits", patched(patched(good, 14 + 14, test::le16(24)), 14 + 16, test::le32(3)),
         Refusal::BmpBitFieldsDepth, Refusal::BmpBitFieldsDepth},
        {"alpha bit fields at 8 bits", patched(good, 14 + 16, test::le32(6)), Refusal::BmpBitFieldsDepth,
         Refusal::BmpBitFieldsDepth},
        {"RLE8 stored top-down", patched(patched(good, 14 + 16, test::le32(1)), 14 + 8, test::le32(0xFFFFFFFE)),
         Refusal::BmpTopDownRle, Refusal::BmpTopDownRle},
        {"bit fields, the file ends inside the masks", Bytes(bit_fields.begin(), bit_fields.begin() + 65),
         Refusal::BmpMasksMissing, Refusal::BmpMasksMissing},
        {"bit fields, the file ends behind the info header", Bytes(bit_fields.begin(), bit_fields.begin() + 54),
         Refusal::BmpMasksMissing, Refusal::BmpMasksMissing},
        {"a red mask of two runs", patched(bit_fields, 54, test::le32(0xF0F0)), Refusal::BmpMaskNotOneRun,
         Refusal::BmpMaskNotOneRun},
        {"a blue mask with a gap", patched(bit_fields, 62, test::le32(0x80000001)), Refusal::BmpMaskNotOneRun,
         Refusal::BmpMaskNotOneRun},
        {"bit fields, the file ends inside the rows", Bytes(bit_fields.begin(), bit_fields.end() - 1),
         Refusal::BmpTooShortForPixels, Refusal::BmpShortPixels},
        {"top-down, the file ends inside the rows", Bytes(top_down.begin(), top_down.end() - 1),
         Refusal::BmpTooShortForPixels, Refusal::BmpShortPixels},
        // Refused at once: no row is there to read, whatever the header declares.
        {"65535 x 65535 pixels of 24 bits, no pixel array", test::bmp_file({65535, 65535, 24, 0, 40, {}, {}}),
         Refusal::BmpTooShortForPixels, Refusal::BmpShortPixels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteInput file(c.file);
        EXPECT_EQ(test::load_bmp_from(file.stream()).reason, c.from_file);
        test::PipeInput pipe(c.file);
        EXPECT_EQ(test::load_bmp_from(pipe.stream()).reason, c.from_pipe);
    }
}

// Loads the bytes from a file and through a pipe; both must give one picture.
Picture expect_the_same_through_a_pipe(const Bytes& bytes)
{
    const Loaded from_file = load(bytes);
    EXPECT_EQ(from_file.result, LoadResult::Loaded);
    test::PipeInput pipe(bytes);
    test::LoadedBmp loaded = test::load_bmp_from(pipe.stream());
    EXPECT_EQ(loaded.reason, Refusal::None);
    Picture from_pipe = std::move(loaded.picture);
    if (from_file.result == LoadResult::Loaded && from_pipe.pixels) {
        EXPECT_EQ(held_pixels(from_pipe), held_pixels(from_file.picture));
        EXPECT_EQ(from_pipe.palette, from_file.picture.palette);
    }
    return from_pipe;
}

TEST(BmpReader, APipeGivesThePictureAFileGives)
{
    {
        // 3000 rows: more than a pipe's picture holds at first, so it grows.
        SCOPED_TRACE("3000 rows of 90 pixels");
        BmpLayout tall{90, 3000, 8, 0, 40, ramp(200), {}};
        for (std::size_t y = 0; y < 3000; ++y) {
            tall.rows.push_back(std::vector<std::uint8_t>(90, static_cast<std::uint8_t>(y % 199)));
        }
        const Picture from_pipe = expect_the_same_through_a_pipe(test::bmp_file(tall));
        ASSERT_TRUE(from_pipe.pixels);
        EXPECT_EQ(from_pipe.pixels[80 * 2999], 2999 % 199);  // the bottom row, last in the picture
    }
    // A biSize of 24 puts the palette at 38, behind bytes already read: the
    // pipe's held bytes serve the seek back. A gap before the pixels is read
    // and dropped.
    BmpLayout layout{5, 3, 4, 0, 24, ramp(16), {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}}};
    for (const std::uint32_t gap : {0U, 70000U}) {
        SCOPED_TRACE(gap);
        layout.gap = gap;
        expect_the_same_through_a_pipe(test::bmp_file(layout));
    }
}

}  // namespace
}  // namespace kelvorn
