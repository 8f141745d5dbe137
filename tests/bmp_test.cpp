// The BMP reader on files built as bytes.
#include <gtest/gtest.h>

#include "loaders/loaders.hpp"
#include "support/byte_input.hpp"
#include "support/files.hpp"

namespace kelvorn {
namespace {

using test::BmpLayout;
using test::Bytes;
using test::operator+;

struct Loaded {
    LoadResult result;
    Picture picture;
};

Loaded load(const Bytes& bytes)
{
    Loaded l{LoadResult::Failed, {}};
    test::ByteInput input(bytes);
    l.result = load_bmp_picture(input.stream(), l.picture);
    return l;
}

Bytes pixels_of(const Picture& p)
{
    return Bytes(p.pixels.get(), p.pixels.get() + std::size_t{held_columns(p.width)} * static_cast<std::size_t>(p.height));
}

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
        EXPECT_EQ(pixels_of(l.picture), c.expected);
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
    EXPECT_EQ(pixels_of(l.picture), Bytes(80, 3) + Bytes(80, 12));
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

TEST(BmpReader, EightBitAlwaysReadsAllTwoHundredFiftySixEntries)
{
    // A file with only 2 palette entries stored: the pixel bytes are read as palette
    // entries and the pixel array runs past the end.
    const Bytes header = test::bmp_file({1, 1, 8, 0, 40, {}, {}});
    Bytes file(header.begin(), header.begin() + 54);
    file = file + Bytes{1, 2, 3, 0, 4, 5, 6, 0} + Bytes{9, 0, 0, 0};
    EXPECT_EQ(load(file).result, LoadResult::Failed);
}

TEST(BmpReader, GapBeforeThePixelsIsReadAsPixels)
{
    // bfOffBits is not consulted: 4 bytes of gap become the first (bottom) row.
    BmpLayout layout{1, 2, 8, 0, 40, {}, {}};
    const Bytes file = with_pixel_array(layout, Bytes{7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0});
    const Loaded l = load(file);
    ASSERT_EQ(l.result, LoadResult::Loaded);
    EXPECT_EQ(pixels_of(l.picture), (Bytes{8, 7}));
}

Bytes patched(Bytes file, std::size_t at, const Bytes& with)
{
    std::copy(with.begin(), with.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

TEST(BmpReader, RefusedFiles)
{
    const Bytes good = test::bmp_file({3, 2, 8, 0, 40, {}, {{1, 2, 3}, {4, 5, 6}}});
    ASSERT_EQ(load(good).result, LoadResult::Loaded);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"13 bytes", Bytes(good.begin(), good.begin() + 13)},
        {"MB instead of BM", patched(good, 0, test::text_bytes("MB"))},
        {"bm in lower case", patched(good, 0, test::text_bytes("bm"))},
        {"ends inside the info header", Bytes(good.begin(), good.begin() + 53)},
        {"biCompression 1", patched(good, 14 + 16, test::le32(1))},
        {"biCompression 2", patched(good, 14 + 16, test::le32(2))},
        {"biCompression 3", patched(good, 14 + 16, test::le32(3))},
        {"biWidth 0", patched(good, 14 + 4, test::le32(0))},
        {"biHeight 0", patched(good, 14 + 8, test::le32(0))},
        {"biHeight negative (top-down)", patched(good, 14 + 8, test::le32(0xFFFFFFFE))},
        {"biWidth negative", patched(good, 14 + 4, test::le32(0x80000000))},
        {"biBitCount 1", patched(good, 14 + 14, test::le16(1))},
        {"biBitCount 16", patched(good, 14 + 14, test::le16(16))},
        {"biBitCount 24", patched(good, 14 + 14, test::le16(24))},
        {"biBitCount 32", patched(good, 14 + 14, test::le16(32))},
        {"ends inside the palette", Bytes(good.begin(), good.begin() + 54 + 1023)},
        {"ends inside the pixel array", Bytes(good.begin(), good.end() - 1)},
        {"biSize points past the end", patched(good, 14, test::le32(0xFFFFFFF0))},
        {"biWidth 2^31-1", patched(good, 14 + 4, test::le32(0x7FFFFFFF))},
        {"both sizes 2^31-1", patched(patched(good, 14 + 4, test::le32(0x7FFFFFFF)), 14 + 8, test::le32(0x7FFFFFFF))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.file).result, LoadResult::Failed);
    }
}

}  // namespace
}  // namespace kelvorn
