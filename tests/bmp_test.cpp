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

// The tests below read three fields of what comes back: result, the Refusal in reason, and
// picture, whose pixels can be looked at once result is Loaded.
Loaded load(const Bytes& bytes) { return test::load_bmp(bytes); }

using test::held_pixels;

// A case for PixelsRowOrderStridesAndNibbles. The layout carries neither palette nor rows;
// pixel_array is put behind the built headers byte for byte, so it has to include the padding that
// brings a stored row to a multiple of 4 bytes.
struct PixelCase {
    const char* name;
    BmpLayout layout;
    Bytes pixel_array;  // as stored in the file
    // Padding is left out here, and the order of rows is the reverse of pixel_array, because these
    // files are stored bottom row first.
    Bytes expected;            // picture pixels, top row first
};

// Builds a file whose pixel data is exactly the given bytes, for cases where padding, unused bits
// or broken codes matter and bmp_file's own writing of rows would get in the way. Nothing is added
// to the array: a row of 3 pixels at 8 bits must be passed as 4 bytes.
Bytes with_pixel_array(BmpLayout layout, const Bytes& array)
{
    // The array takes the place of the layout's rows; if any were left in, bmp_file would write
    // them first and the array would land behind them. The layout is a copy, so the caller's keeps
    // its rows.
    layout.rows.clear();
    Bytes file = test::bmp_file(layout);
    return file + array;
}

// 16 distinct colours, entry k = (k, 2k, 3k).
std::vector<Rgb> ramp(std::size_t n)
{
    // The casts keep the low 8 bits, so larger entries wrap: entry 200 is (200, 144, 88), from 400
    // - 256 and 600 - 512. Red is k itself, which keeps up to 256 entries distinct, and the
    // unequal factors make swapped channels or a palette shifted by one entry show up in a
    // comparison.
    std::vector<Rgb> colours;
    for (std::size_t k = 0; k < n; ++k) {
        colours.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(2 * k),
                           static_cast<std::uint8_t>(3 * k)});
    }
    return colours;
}

// Loads the bytes from a file and through a pipe; both must give one picture.
Picture expect_the_same_through_a_pipe(const Bytes& bytes)
{
    // The checks in here do not stop the caller's test. A caller that goes on to read the returned
    // picture, which is the one from the pipe, must first test that its pixels are there, as
    // APipeGivesThePictureAFileGives does.
    const Loaded from_file = load(bytes);
    EXPECT_EQ(from_file.result, LoadResult::Loaded);
    test::PipeInput pipe(bytes);
    test::LoadedBmp loaded = test::load_bmp_from(pipe.stream());
    EXPECT_EQ(loaded.reason, Refusal::None);
    Picture from_pipe = std::move(loaded.picture);
    // If either load failed, the EXPECTs above have reported it already, and there may be no
    // pixels to compare.
    if (from_file.result == LoadResult::Loaded && from_pipe.pixels) {
        EXPECT_EQ(held_pixels(from_pipe), held_pixels(from_file.picture));
        EXPECT_EQ(from_pipe.palette, from_file.picture.palette);
    }
    return from_pipe;
}

// Overwrites with.size() bytes from offset at, counted from the start of the file, and leaves the
// length as it was. The patch must lie wholly inside the file, since std::copy checks no bounds.
// The info header begins at 14, so biCompression, for example, is patched at 14 + 16. The file is
// taken by value, which lets one good file serve many cases.
Bytes patched(Bytes file, std::size_t at, const Bytes& with)
{
    std::copy(with.begin(), with.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
}

// A 40-byte info header with no palette or rows given. Compression 0 is plain rows, 1 is RLE8, 2
// is RLE4, 3 is bit fields and 6 is bit fields with alpha.
BmpLayout layout_of(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression = 0)
{
    return BmpLayout{width, height, bits, compression, 40, {}, {}};
}

// The masks go in the order red, green, blue, with alpha as an optional fourth. They have a
// meaning together with compression 3 or 6, which the caller sets through layout_of.
BmpLayout with_masks(BmpLayout layout, std::vector<std::uint32_t> masks)
{
    layout.masks = std::move(masks);
    return layout;
}

// The layout's height stays positive and just the flag changes. The pixel array given with such a
// layout then begins with the top row, so it has the same row order as the expected pixels.
BmpLayout stored_top_down(BmpLayout layout)
{
    layout.top_down = true;
    return layout;
}

// The 12 is the size of the OS/2 1.x header, which puts the palette at 14 + 12 = 26. Its width and
// height are 16-bit fields, so 65535 is the largest size it can hold.
BmpLayout core(std::int32_t width, std::int32_t height, std::uint16_t bits)
{
    return BmpLayout{width, height, bits, 0, 12, {}, {}};
}

// Flattens colours into the order r, g, b that a picture of colours holds, the reverse of the
// blue, green, red bytes stored in a 24-bit file.
Bytes rgb(std::initializer_list<Rgb> colours)
{
    Bytes bytes;
    for (const Rgb& c : colours) {
        bytes.insert(bytes.end(), {c.r, c.g, c.b});
    }
    return bytes;
}

struct LayoutCase {
    const char* name;
    Bytes file;
    PixelFormat format;
    Bytes expected;  // the held pixels, top row first: indices, or r, g, b
};

// Each entry pairs a small file with the pixels it must give, and is loaded from a file and then
// through a pipe. In the 108-byte header the masks are patched in at 14 + 40 = 54, the same offset
// at which they stand behind a 40-byte header.
TEST(BmpReader, PixelsOfEveryLayout)
{
    // bit fields in a 108-byte header: the masks are its bytes 40 to 51.
    const Bytes v4_fields = patched(with_pixel_array(BmpLayout{2, 1, 16, 3, 108, {}, {}}, test::le16(0xF800) + test::le16(0x001F)),
                                    54, test::le32(0xF800) + test::le32(0x07E0) + test::le32(0x001F));
    // A field of n bits is scaled to 0..255 by value * 255 / (2^n - 1), rounded to the nearest. In
    // 0x4210 the three 5-bit fields are 16, and 16 * 255 / 31 = 131.6 gives 132; 0x8001 has blue
    // 1, which gives 8. In 6 bits, 1 gives 4. In 10 bits, 512 gives 127.6, so 128, while 511 gives
    // 127.4, so 127. The 32-bit mask needs arithmetic wider than 32 bits: 0x80000000 comes to just
    // over 127.5 and so to 128.
    const LayoutCase cases[] = {
        {"1 bit, bit 7 the leftmost pixel", with_pixel_array(layout_of(10, 1, 1), {0xB1, 0x40, 0, 0}),
         PixelFormat::Indexed, {1, 0, 1, 1, 0, 0, 0, 1, 0, 1}},
        {"2 bits, bits 7-6 the leftmost pixel", with_pixel_array(layout_of(5, 1, 2), {0x1B, 0xC0, 0, 0}),
         PixelFormat::Indexed, {0, 1, 2, 3, 3}},
        {"2 bits, two rows", with_pixel_array(layout_of(2, 2, 2), {0x40, 0, 0, 0, 0xB0, 0, 0, 0}),
         PixelFormat::Indexed, {2, 3, 1, 0}},
        {"16 bits without bit fields: 5-5-5, the top bit unused",
         with_pixel_array(layout_of(3, 1, 16), test::le16(0x7FFF) + test::le16(0x4210) + test::le16(0x8001) + Bytes{0, 0}),
         PixelFormat::Rgb, rgb({{255, 255, 255}, {132, 132, 132}, {0, 0, 8}})},
        {"16 bits, 5-6-5 bit fields",
         with_pixel_array(with_masks(layout_of(4, 1, 16, 3), {0xF800, 0x07E0, 0x001F}),
                          test::le16(0xF800) + test::le16(0x07E0) + test::le16(0x0020) + test::le16(0x001F)),
         PixelFormat::Rgb, rgb({{255, 0, 0}, {0, 255, 0}, {0, 4, 0}, {0, 0, 255}})},
        {"16 bits, 4-4-4 bit fields, alpha in the top bits",
         with_pixel_array(with_masks(layout_of(1, 1, 16, 3), {0x0F00, 0x00F0, 0x000F}), test::le16(0xF1F8) + Bytes{0, 0}),
         PixelFormat::Rgb, rgb({{17, 255, 136}})},
        {"32 bits, 10-10-10 bit fields",
         with_pixel_array(with_masks(layout_of(2, 1, 32, 3), {0x3FF00000, 0x000FFC00, 0x000003FF}),
                          test::le32((1023U << 20) | (512U << 10) | 1U) + test::le32((0U << 20) | (511U << 10) | 1022U)),
         PixelFormat::Rgb, rgb({{255, 128, 0}, {0, 127, 255}})},
        {"32 bits without bit fields: blue, green, red, unused", with_pixel_array(layout_of(1, 1, 32), {1, 2, 3, 99}),
         PixelFormat::Rgb, rgb({{3, 2, 1}})},
        {"24 bits: blue, green, red; rows bottom first, padded",
         with_pixel_array(layout_of(2, 2, 24), {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}), PixelFormat::Rgb,
         rgb({{9, 8, 7}, {12, 11, 10}, {3, 2, 1}, {6, 5, 4}})},
        {"alpha bit fields: the fourth mask is ignored",
         with_pixel_array(with_masks(layout_of(1, 1, 32, 6), {0xFF0000, 0xFF00, 0xFF, 0xFF000000}),
                          test::le32(0x80102030)),
         PixelFormat::Rgb, rgb({{0x10, 0x20, 0x30}})},
        {"a zero mask gives 0",
         with_pixel_array(with_masks(layout_of(1, 1, 16, 3), {0, 0x07E0, 0x001F}), test::le16(0xFFFF) + Bytes{0, 0}),
         PixelFormat::Rgb, rgb({{0, 255, 255}})},
        {"a mask of 32 bits", with_pixel_array(with_masks(layout_of(1, 1, 32, 3), {0xFFFFFFFF, 0, 0}), test::le32(0x80000000)),
         PixelFormat::Rgb, rgb({{128, 0, 0}})},
        {"bit fields inside a 108-byte header", v4_fields, PixelFormat::Rgb, rgb({{255, 0, 0}, {0, 0, 255}})},
        {"bit fields behind a 40-byte header with a palette stored: skipped",
         [] {
             // The reader has to pass two stored palette entries to reach the single pixel,
             // 0x07E0, which is full green under these masks. The loop below also expects the
             // palette of a picture of colours to stay at its default, so the two entries must not
             // turn up there.
             BmpLayout l = with_masks(layout_of(1, 1, 16, 3), {0xF800, 0x07E0, 0x001F});
             l.palette_entries = 2;
             l.palette = {{1, 2, 3}, {4, 5, 6}};
             return with_pixel_array(l, test::le16(0x07E0) + Bytes{0, 0});
         }(),
         PixelFormat::Rgb, rgb({{0, 255, 0}})},
        {"top-down 8 bits: the first stored row is the top one",
         with_pixel_array(stored_top_down(layout_of(3, 2, 8)), {1, 2, 3, 0, 4, 5, 6, 0}), PixelFormat::Indexed,
         {1, 2, 3, 4, 5, 6}},
        {"top-down 4 bits", with_pixel_array(stored_top_down(layout_of(3, 2, 4)), {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}),
         PixelFormat::Indexed, {1, 2, 3, 4, 5, 6}},
        {"top-down 24 bits", with_pixel_array(stored_top_down(layout_of(1, 2, 24)), {1, 2, 3, 0, 4, 5, 6, 0}),
         PixelFormat::Rgb, rgb({{3, 2, 1}, {6, 5, 4}})},
        {"top-down 16 bits", with_pixel_array(stored_top_down(layout_of(1, 2, 16)), {0x1F, 0, 0, 0, 0, 0x7C, 0, 0}),
         PixelFormat::Rgb, rgb({{0, 0, 255}, {255, 0, 0}})},
        {"OS/2 1.x, 1 bit", with_pixel_array(core(9, 1, 1), {0x80, 0x80, 0, 0}), PixelFormat::Indexed,
         {1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"OS/2 1.x, 4 bits", with_pixel_array(core(3, 2, 4), {0x12, 0x30, 0, 0, 0xAB, 0xC0, 0, 0}), PixelFormat::Indexed,
         {0xA, 0xB, 0xC, 1, 2, 3}},
        {"OS/2 1.x, 8 bits", with_pixel_array(core(2, 1, 8), {7, 200, 0, 0}), PixelFormat::Indexed, {7, 200}},
        {"OS/2 1.x, 24 bits", with_pixel_array(core(1, 1, 24), {1, 2, 3, 0}), PixelFormat::Rgb, rgb({{3, 2, 1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded l = load(c.file);
        // ASSERT rather than EXPECT, because the lines below read the picture. It leaves the whole
        // test, so the cases after a failing one do not run.
        ASSERT_EQ(l.result, LoadResult::Loaded) << describe_refusal(l.reason);
        EXPECT_EQ(l.picture.format, c.format);
        EXPECT_EQ(held_pixels(l.picture), c.expected);
        // For indexed files the held pixels are indices and do not depend on the palette, which
        // these cases leave unchecked; the palette tests further down cover it.
        if (c.format == PixelFormat::Rgb) {
            EXPECT_EQ(l.picture.palette, Palette{}) << "a picture of colours leaves palette entry 0 black";
        }
        expect_the_same_through_a_pipe(c.file);
    }
}

// The pixel arrays are zeros of just the right length, as a shorter one would be refused. A row of
// 300 pixels at 24 bits is 900 bytes, already a multiple of 4; a row of 65535 pixels at 1 bit is
// 8192 bytes. The RLE8 file needs no rows, just the code 0, 1 that ends the bitmap.
TEST(BmpReader, HeaderLineSizesOfNewLayouts)
{
    const struct {
        const char* name;
        Bytes file;
        std::int32_t width, height, depth;
    } cases[] = {
        {"top-down: the height is positive", with_pixel_array(stored_top_down(layout_of(3, 2, 8)), Bytes(8, 0)), 3, 2, 8},
        {"OS/2 1.x: 16-bit sizes", with_pixel_array(core(300, 2, 24), Bytes(2 * 900, 0)), 300, 2, 24},
        {"OS/2 1.x: the largest sizes", with_pixel_array(core(65535, 1, 1), Bytes(8192, 0)), 65535, 1, 1},
        {"bit fields: the depth as stored", with_pixel_array(with_masks(layout_of(1, 1, 32, 3), {0xFF, 0, 0}), Bytes(4, 0)),
         1, 1, 32},
        {"RLE8", with_pixel_array(layout_of(5, 7, 8, 1), {0, 1}), 5, 7, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded l = load(c.file);
        ASSERT_EQ(l.result, LoadResult::Loaded) << describe_refusal(l.reason);
        EXPECT_EQ(l.picture.width, c.width);
        EXPECT_EQ(l.picture.height, c.height);
        EXPECT_EQ(l.picture.depth, c.depth);
    }
}

// The count read is the smaller of 2^bits and (bfOffBits - 26) / 3, where 26 is the end of the
// core header. With 2 entries stored, bfOffBits is 26 + 6 = 32 and 2 are read; with 20 stored at 4
// bits it is 86, which leaves room for 20, and the limit of 16 applies. A bfOffBits of 0 says
// nothing about room, so the full 256 are read.
TEST(BmpReader, OldCorePaletteHasThreeByteEntriesAsManyAsBfOffBitsLeavesRoomFor)
{
    const struct {
        const char* name;
        std::uint16_t bits;
        std::uint32_t stored;                   // entries written, the pixels right behind them
        // Optional because 0 is a value under test: it is written into the file as it stands,
        // while an unset one is filled in by bmp_file.
        std::optional<std::uint32_t> off_bits;  // unset: right behind the stored entries
        std::uint32_t read;                     // entries taken
    } cases[] = {
        {"8 bits, 256 entries", 8, 256, {}, 256},
        {"8 bits, bfOffBits leaves room for 2", 8, 2, {}, 2},
        {"4 bits, bfOffBits leaves room for 16", 4, 16, {}, 16},
        {"4 bits, bfOffBits leaves room for 20: 16", 4, 20, {}, 16},
        {"1 bit, bfOffBits leaves room for 1", 1, 1, {}, 1},
        {"8 bits, bfOffBits 0: 256", 8, 256, 0, 256},
        {"8 bits, bfOffBits 26: none", 8, 0, 26, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout = core(2, 1, c.bits);
        layout.palette = ramp(c.stored);
        layout.palette_entries = c.stored;
        layout.off_bits = c.off_bits;
        layout.rows = {{1, 0}};
        const Loaded l = load(test::bmp_file(layout));
        ASSERT_EQ(l.result, LoadResult::Loaded) << describe_refusal(l.reason);
        // The indices are kept as stored even where the palette is shorter: with 1 entry or none
        // read, index 1 stays 1 and its colour is the black checked below.
        EXPECT_EQ(held_pixels(l.picture), (Bytes{1, 0}));
        for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
            // The ramp is indexed only for k below c.read, its length. Entries past those read
            // must be black, which also catches pixel bytes taken for palette entries.
            const Rgb expected = k < c.read ? ramp(c.read)[k] : Rgb{};
            ASSERT_EQ(l.picture.palette[k], expected) << "entry " << k;
        }
    }
}

TEST(BmpReader, A12ByteHeaderThatTheCoreLayoutDoesNotFitIsReadAsA40ByteOne)
{
    // A 40-byte header whose biSize says 12: as a core header its height (the
    // top half of biWidth) is 0, so the 40 bytes are read, and the palette
    // begins at 26, inside the header: entry 0 is biPlanes and biBitCount.
    const Bytes file = patched(test::bmp_file({3, 2, 8, 0, 40, {}, {{1, 2, 3}, {4, 5, 6}}}), 14, test::le32(12));
    const Loaded l = load(file);
    ASSERT_EQ(l.result, LoadResult::Loaded) << describe_refusal(l.reason);
    EXPECT_EQ(l.picture.width, 3);
    EXPECT_EQ(held_pixels(l.picture), (Bytes{1, 2, 3, 4, 5, 6}));
    // The four bytes from offset 26 are biPlanes 1 and biBitCount 8, stored as 1, 0, 8, 0. Read as
    // blue, green, red and an unused byte, they give red 8, green 0, blue 1. Entries are 4 bytes
    // here, not the 3 of a core palette, because the file is read as having a 40-byte header.
    EXPECT_EQ(l.picture.palette[0], (Rgb{8, 0, 1}));
    expect_the_same_through_a_pipe(file);

    // Cut to 40 bytes, this file ends 14 bytes into the core palette that begins at 26, so the
    // core layout does not fit. A 40-byte header would run to offset 54, which is also past the
    // end, and so the reason given is that of a short info header.
    const Bytes core_file = test::bmp_file(core(1, 1, 8));
    const struct {
        const char* name;
        Bytes file;
        Refusal reason;
    } refused[] = {
        // biWidth reads the core width and height, biHeight its planes and bit
        // count, biBitCount the first bytes behind the core header: 0.
        {"a core bit count of 16", with_pixel_array(core(1, 1, 16), Bytes(40, 0)), Refusal::BmpBadBitCount},
        {"a zero width", with_pixel_array(core(0, 1, 8), Bytes(4, 0)), Refusal::BmpBadBitCount},
        {"the file ends inside the core palette", Bytes(core_file.begin(), core_file.begin() + 40),
         Refusal::BmpShortInfoHeader},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.file).reason, c.reason);
        // The core layout and the 40-byte one are both read from offset 14, and a pipe cannot be
        // sought back, so the second attempt is tested on a pipe as well.
        test::PipeInput pipe(c.file);
        EXPECT_EQ(test::load_bmp_from(pipe.stream()).reason, c.reason) << "through a pipe";
    }
}

// The codes are the compressed stream as it stands, including whatever end it has or lacks, so
// broken streams can be built too.
Bytes rle8(std::int32_t width, std::int32_t height, const Bytes& codes)
{
    return with_pixel_array(layout_of(width, height, 8, 1), codes);
}

// Counts in these codes are pixels, not bytes: a literal of 5 takes 3 bytes, and a pad byte makes
// that even.
Bytes rle4(std::int32_t width, std::int32_t height, const Bytes& codes)
{
    return with_pixel_array(layout_of(width, height, 4, 2), codes);
}

TEST(BmpReader, RleCodes)
{
    // A pair is a count and a value, or 0 and an escape: 0 ends the line, 1 ends the bitmap, 2
    // moves by the two bytes after it, and 3 or more begins a literal of that many pixels. In "a
    // move right and up", 1, 1 sets the bottom left pixel and leaves x at 1; the move by 1 and 1
    // goes to x 2 in the row above, where 1, 8 puts the 8. Codes run from the bottom row up, so
    // that 8 comes first in the expected pixels.
    const struct {
        const char* name;
        Bytes file;
        // Pixels that no code reaches are index 0. What falls past the row's end or the held
        // columns is dropped, but its bytes are still consumed: after the literal 5, 6, 7, of
        // which one pixel fits, the reader must also pass 6, 7 and the pad byte, or it would take
        // them for codes.
        Bytes expected;  // top row first
    } cases[] = {
        {"runs and ends of line, the rows above the data index 0", rle8(4, 3, {2, 5, 0, 0, 3, 7, 0, 1}),
         {0, 0, 0, 0, 7, 7, 7, 0, 5, 5, 0, 0}},
        {"a literal of 3 and its pad byte", rle8(4, 1, {0, 3, 1, 2, 3, 0xEE, 1, 9, 0, 1}), {1, 2, 3, 9}},
        {"a literal of 4 without a pad byte", rle8(5, 1, {0, 4, 1, 2, 3, 4, 1, 9, 0, 1}), {1, 2, 3, 4, 9}},
        {"a move right and up", rle8(4, 2, {1, 1, 0, 2, 1, 1, 1, 8, 0, 1}), {0, 0, 8, 0, 1, 0, 0, 0}},
        {"a move over rows leaves them index 0", rle8(4, 3, {1, 1, 0, 2, 0, 2, 1, 2, 0, 1}),
         {0, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"a move right on the same row", rle8(4, 1, {0, 2, 2, 0, 1, 3, 0, 1}), {0, 0, 3, 0}},
        {"a run past the row's end is dropped", rle8(4, 2, {6, 3, 0, 0, 1, 4, 0, 1}), {4, 0, 0, 0, 3, 3, 3, 3}},
        {"a literal past the row's end is dropped, its bytes read",
         rle8(4, 2, {3, 1, 0, 3, 5, 6, 7, 0, 0, 0, 1, 9, 0, 1}), {9, 0, 0, 0, 1, 1, 1, 5}},
        {"a move right past the row's end drops the row's pixels after it",
         rle8(2, 2, {0, 2, 5, 0, 1, 7, 0, 0, 1, 8, 0, 1}), {8, 0, 0, 0}},
        {"an end of line above the top row ends the picture", rle8(1, 1, {1, 4, 0, 0, 1, 5}), {4}},
        {"a move above the top row ends the picture", rle8(1, 2, {1, 4, 0, 2, 0, 5, 1, 6}), {0, 4}},
        {"codes behind the end of the bitmap are not read", rle8(2, 1, {1, 4, 0, 1, 1, 5}), {4, 0}},
        {"the data ends inside a code", rle8(2, 1, {1, 4, 2}), {4, 0}},
        {"the data ends inside a literal", rle8(4, 1, {0, 5, 1, 2}), {1, 2, 0, 0}},
        {"the data ends inside a literal's pad", rle8(4, 1, {0, 3, 1, 2, 3}), {1, 2, 3, 0}},
        {"the data ends inside a move", rle8(2, 1, {1, 1, 0, 2, 5}), {1, 0}},
        {"the data ends before the end of the bitmap", rle8(2, 2, {2, 3, 0, 0}), {0, 0, 3, 3}},
        {"no data at all", rle8(2, 2, {}), {0, 0, 0, 0}},
        {"wider than 80 columns: the held ones", rle8(100, 1, {100, 5, 0, 1}), Bytes(80, 5)},
        {"a literal right of the held columns", rle8(90, 1, {79, 1, 0, 3, 2, 3, 4, 0, 0, 1}), Bytes(79, 1) + Bytes{2}},
        {"RLE4: a run's nibbles in turn, the high one first", rle4(5, 1, {5, 0x12, 0, 1}), {1, 2, 1, 2, 1}},
        {"RLE4: an odd run, then a run starting again high", rle4(5, 1, {3, 0xAB, 2, 0xCD, 0, 1}), {0xA, 0xB, 0xA, 0xC, 0xD}},
        {"RLE4: a literal of 3 in 2 bytes, no pad", rle4(4, 1, {0, 3, 0x12, 0x30, 1, 0x77, 0, 1}), {1, 2, 3, 7}},
        {"RLE4: a literal of 5 in 3 bytes and a pad", rle4(6, 1, {0, 5, 0x12, 0x34, 0x5F, 0xEE, 1, 0x99, 0, 1}),
         {1, 2, 3, 4, 5, 9}},
        {"RLE4: a literal of 4 in 2 bytes", rle4(5, 1, {0, 4, 0x12, 0x34, 1, 0x99, 0, 1}), {1, 2, 3, 4, 9}},
        {"RLE4: a run past the row's end", rle4(3, 1, {7, 0x12, 0, 1}), {1, 2, 1}},
        {"RLE4: rows and a move", rle4(3, 3, {1, 0x10, 0, 0, 0, 2, 2, 1, 1, 0xF0, 0, 1}), {0, 0, 0xF, 0, 0, 0, 1, 0, 0}},
        {"RLE4: the data ends inside a literal", rle4(4, 1, {0, 4, 0x12}), {1, 2, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded l = load(c.file);
        // Data that stops early, even in the middle of a code, still gives a loaded picture with
        // the pixels read up to then. Uncompressed rows that stop early are refused instead, with
        // BmpShortPixels.
        ASSERT_EQ(l.result, LoadResult::Loaded) << describe_refusal(l.reason);
        EXPECT_EQ(l.picture.format, PixelFormat::Indexed);
        EXPECT_EQ(held_pixels(l.picture), c.expected);
        expect_the_same_through_a_pipe(c.file);
    }
}

TEST(BmpReader, RlePixelsAreIndicesOfThePalette)
{
    BmpLayout layout = layout_of(3, 2, 8, 1);
    layout.palette = ramp(4);
    layout.palette_entries = 4;
    // This must agree with the number of entries stored. With 0 the reader would take the palette
    // to have 256 entries and read past the 4 that are there.
    layout.clr_used = 4;
    // Here the rows are given as pixel values, top row first, and bmp_file writes them as codes.
    layout.rows = {{3, 3, 1}, {0, 2, 2}};
    const Loaded l = load(test::bmp_file(layout));
    ASSERT_EQ(l.result, LoadResult::Loaded) << describe_refusal(l.reason);
    EXPECT_EQ(held_pixels(l.picture), (Bytes{3, 3, 1, 0, 2, 2}));
    EXPECT_EQ(l.picture.palette[3], ramp(4)[3]);
    EXPECT_EQ(l.picture.palette[4], Rgb{});
}

// 2^31 - 1 rows declared, a few bytes of data: the rows the data reaches are
// held, the rows above them are the fill, and nothing follows the declared size.
void expect_rows_0_to_256_held(const Loaded& l)
{
    // An ASSERT in this helper leaves the helper alone, so after a failure on the file the caller
    // still goes on to try the pipe.
    ASSERT_EQ(l.result, LoadResult::Loaded) << describe_refusal(l.reason);
    const Picture& p = l.picture;
    EXPECT_EQ(p.height, INT32_MAX);
    ASSERT_EQ(p.stored_end, INT32_MAX);
    // The picture's memory covers rows stored_top up to but not including stored_end: 257 rows,
    // counted from the top, of the 2^31 - 1 declared. Rows above stored_top have no memory of
    // their own and show fill.
    ASSERT_EQ(p.stored_top, INT32_MAX - 257);
    EXPECT_EQ(p.fill[0], 0);
    const auto row = [&](std::size_t from_top) {
        // Offsets into pixels count from the first stored row, not from the top of the picture, so
        // row(256) is the picture's bottom row. A row is 80 bytes: 80 columns of one index each.
        const std::uint8_t* start = p.pixels.get() + from_top * 80;
        return Bytes(start, start + 80);
    };
    EXPECT_EQ(row(256), Bytes(80, 5)) << "the bottom row";
    EXPECT_EQ(row(255), Bytes(80, 6));
    for (std::size_t k = 1; k < 255; ++k) {
        ASSERT_EQ(row(k), Bytes(80, 0)) << "a row the move passed over: " << k;
    }
    EXPECT_EQ(row(0), Bytes({0, 0, 0, 7}) + Bytes(76, 0)) << "the row the move reached";
}

TEST(BmpReader, RleDataReachesOnlyAFewOfTheRowsDeclared)
{
    // Counting rows from the bottom, the codes fill row 0 with 5 and row 1 with 6, and the second
    // end of line leads to row 2. The move by 3 and 254 then reaches column 3 of row 256, where
    // the single 7 goes. The highest row touched is thus 256, which makes 257 rows to hold.
    const Bytes file = rle8(80, INT32_MAX, {80, 5, 0, 0, 80, 6, 0, 0, 0, 2, 3, 254, 1, 7, 0, 1});
    {
        // The block ends this trace before the pipe is tried, so a failure there does not carry
        // both labels.
        SCOPED_TRACE("from a file");
        expect_rows_0_to_256_held(load(file));
    }
    SCOPED_TRACE("through a pipe");
    test::PipeInput pipe(file);
    expect_rows_0_to_256_held(test::load_bmp_from(pipe.stream()));
}

TEST(BmpReader, PixelsRowOrderStridesAndNibbles)
{
    // At 4 bits and width 1, the byte 0xAB holds one pixel, its high nibble A, and the B is
    // ignored. That row is first in the file and so the bottom one, which is why the result is C,
    // then A. At width 5 the row uses two and a half bytes: the 6 of 0x56 and the whole of 0x78
    // are padding.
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
    // Rows are given top first, so bmp_file stores the row of 12s before the row of 3s. A row is
    // 321 * 4 = 1284 bits, which is 161 bytes, padded to 164; a stride worked out from the 80 held
    // columns would be 40 and would read both rows from the 12s.
    layout.rows = {std::vector<std::uint8_t>(321, 3), std::vector<std::uint8_t>(321, 12)};
    const Bytes file = test::bmp_file(layout);
    // Checks the built file before the reader: 64 bytes are the 16 palette entries of 4 bytes, and
    // the two rows take 164 bytes each.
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
    // The palette begins behind the 14-byte file header and the 40-byte info header, 4 bytes an
    // entry, so entry 15 lies at palette + 60. Its fourth byte is set to 4 to show that it takes
    // no part in the colour.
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

// biClrUsed counts when it is between 1 and 2^bits; 0 or anything larger means 2^bits. So 257 at 8
// bits reads 256 entries, and 2^32 - 1 at 4 bits reads 16. The value must be limited before it is
// multiplied by the entry size, or the largest one would overflow 32 bits.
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
        // Kept apart from biClrUsed, since the two differ where the declared count is 0 or too
        // large: 257 is declared but 256 are stored.
        layout.palette_entries = c.stored;
        const Loaded l = load(test::bmp_file(layout));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        // This also checks where the pixels begin. With 1 entry they start at 14 + 40 + 4 = 58; a
        // reader that went by a full palette of 256 would look for them at 1078, past the end of
        // the file.
        EXPECT_EQ(held_pixels(l.picture), (Bytes{0, 1, 0, 0, 0, 1}));
        for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
            const Rgb expected = k < c.read ? ramp(c.read)[k] : Rgb{};
            ASSERT_EQ(l.picture.palette[k], expected) << "entry " << k;
        }
    }
}

// The palette of 16 entries ends at 54 + 64 = 118. An offset below that, such as 70 or 0, is
// ignored and the rows are read from 118; a larger one is followed, such as 124 for the gap of 6
// bytes. An offset past the end of the file makes the load fail.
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
        // The filler is 238, unlike the pixels 7 and 8, so a gap byte taken for a pixel fails the
        // comparison.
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


// The file with a 64-byte info header (OS/2 2.x) of the compression.
Bytes os2_header(const Bytes& file, std::uint32_t compression)
{
    // Only the two fields change; the bytes behind them stay those of the 40-byte file. The size
    // decides what a compression number means: at 40 bytes, 3 is bit fields and 4 is JPEG, while
    // at 64 they are Huffman and RLE24. The refusals for the same numbers in both kinds of header
    // are compared below.
    return patched(patched(file, 14, test::le32(64)), 14 + 16, test::le32(compression));
}

TEST(BmpReader, RefusedFilesAndWhy)
{
    // The unpatched file has to load first, so that a refusal further down comes from the patch
    // and not from the file under it. It is 14 + 40 + 1024 + 8 = 1086 bytes long.
    const Bytes good = test::bmp_file({3, 2, 8, 0, 40, {}, {{1, 2, 3}, {4, 5, 6}}});
    ASSERT_EQ(load(good).result, LoadResult::Loaded);
    BmpLayout fields_layout{3, 2, 16, 3, 40, {}, {Bytes(6, 1), Bytes(6, 2)}};
    // The masks lie at 54, 58 and 62, 4 bytes each, up to 66. A file cut at 65 therefore lacks the
    // last byte of the blue mask, and the cases that damage the red and the blue mask patch 54 and
    // 62.
    fields_layout.masks = {0xF800, 0x07E0, 0x001F};
    const Bytes bit_fields = test::bmp_file(fields_layout);
    ASSERT_EQ(load(bit_fields).result, LoadResult::Loaded);
    BmpLayout top_down_layout{3, 2, 8, 0, 40, {}, {{1, 2, 3}, {4, 5, 6}}};
    top_down_layout.top_down = true;
    const Bytes top_down = test::bmp_file(top_down_layout);
    ASSERT_EQ(load(top_down).result, LoadResult::Loaded);
    // Where the file's length is known, a file too short for what its headers
    // declare is refused before the palette is read; through a pipe it runs
    // into the end of its data. Either way it gives the same reason.
    const struct {
        const char* name;
        Bytes file;
        // The reason depends on how far the reader gets. Thirteen bytes that begin with BM count
        // as a BMP with a short file header, while a lone B or a wrong signature is not a picture
        // at all.
        Refusal reason;
    } cases[] = {
        {"empty file", {}, Refusal::NotAPicture},
        {"a short line of text", test::text_bytes("hello\n"), Refusal::NotAPicture},
        {"\"B\" alone", Bytes{'B'}, Refusal::NotAPicture},
        {"13 bytes", Bytes(good.begin(), good.begin() + 13), Refusal::BmpShortFileHeader},
        {"MB instead of BM", patched(good, 0, test::text_bytes("MB")), Refusal::NotAPicture},
        {"bm in lower case", patched(good, 0, test::text_bytes("bm")), Refusal::NotAPicture},
        {"ends inside the info header", Bytes(good.begin(), good.begin() + 53), Refusal::BmpShortInfoHeader},
        {"biCompression 2 (RLE4) at 8 bits", patched(good, 14 + 16, test::le32(2)), Refusal::BmpRleDepth},
        {"biCompression 3 (bit fields) at 8 bits", patched(good, 14 + 16, test::le32(3)), Refusal::BmpBitFieldsDepth},
        {"biWidth 0", patched(good, 14 + 4, test::le32(0)), Refusal::BmpBadSize},
        {"biHeight 0", patched(good, 14 + 8, test::le32(0)), Refusal::BmpBadSize},
        {"biHeight -2^31", patched(good, 14 + 8, test::le32(0x80000000)), Refusal::BmpBadSize},
        {"biWidth negative", patched(good, 14 + 4, test::le32(0x80000000)), Refusal::BmpBadSize},
        {"biBitCount 0", patched(good, 14 + 14, test::le16(0)), Refusal::BmpBadBitCount},
        {"biBitCount 3", patched(good, 14 + 14, test::le16(3)), Refusal::BmpBadBitCount},
        {"biBitCount 48", patched(good, 14 + 14, test::le16(48)), Refusal::BmpBadBitCount},
        // Rows of 8, 12 and 16 bytes at 16, 24 and 32 bits: more than the 8 bytes stored.
        {"biBitCount 16", patched(good, 14 + 14, test::le16(16)), Refusal::BmpShortPixels},
        {"biBitCount 24", patched(good, 14 + 14, test::le16(24)), Refusal::BmpShortPixels},
        {"biBitCount 32", patched(good, 14 + 14, test::le16(32)), Refusal::BmpShortPixels},
        {"ends inside the palette", Bytes(good.begin(), good.begin() + 54 + 1023), Refusal::BmpShortPalette},
        {"ends inside the pixel array", Bytes(good.begin(), good.end() - 1), Refusal::BmpShortPixels},
        {"biSize points past the end", patched(good, 14, test::le32(0xFFFFFFF0)), Refusal::BmpShortPalette},
        {"biWidth 2^31-1", patched(good, 14 + 4, test::le32(0x7FFFFFFF)), Refusal::BmpShortPixels},
        // 80 columns of 2^31 - 1 rows would be 160 GiB: through a pipe the
        // picture grows with the rows that come, and runs out of rows, not
        // of memory.
        {"both sizes 2^31-1", patched(patched(good, 14 + 4, test::le32(0x7FFFFFFF)), 14 + 8, test::le32(0x7FFFFFFF)),
         Refusal::BmpShortPixels},
        {"biCompression 4: JPEG inside", patched(good, 14 + 16, test::le32(4)), Refusal::BmpHoldsJpeg},
        {"biCompression 5: PNG inside", patched(good, 14 + 16, test::le32(5)), Refusal::BmpHoldsPng},
        {"biCompression 7", patched(good, 14 + 16, test::le32(7)), Refusal::BmpUnknownCompression},
        {"biCompression 2^32-1", patched(good, 14 + 16, test::le32(0xFFFFFFFF)), Refusal::BmpUnknownCompression},
        {"OS/2 2.x header (biSize 64) with compression 3: Huffman", os2_header(good, 3), Refusal::BmpOs2Huffman},
        {"OS/2 2.x header (biSize 64) with compression 4: RLE24", os2_header(good, 4), Refusal::BmpOs2Rle24},
        {"biBitCount 64", patched(good, 14 + 14, test::le16(64)), Refusal::Bmp64Bits},
        {"RLE8 at 4 bits", patched(patched(good, 14 + 14, test::le16(4)), 14 + 16, test::le32(1)),
         Refusal::BmpRleDepth},
        {"RLE4 at 1 bit", patched(patched(good, 14 + 14, test::le16(1)), 14 + 16, test::le32(2)),
         Refusal::BmpRleDepth},
        {"bit fields at 24 bits", patched(patched(good, 14 + 14, test::le16(24)), 14 + 16, test::le32(3)),
         Refusal::BmpBitFieldsDepth},
        {"alpha bit fields at 8 bits", patched(good, 14 + 16, test::le32(6)), Refusal::BmpBitFieldsDepth},
        {"RLE8 stored top-down", patched(patched(good, 14 + 16, test::le32(1)), 14 + 8, test::le32(0xFFFFFFFE)),
         Refusal::BmpTopDownRle},
        {"bit fields, the file ends inside the masks", Bytes(bit_fields.begin(), bit_fields.begin() + 65),
         Refusal::BmpMasksMissing},
        {"bit fields, the file ends behind the info header", Bytes(bit_fields.begin(), bit_fields.begin() + 54),
         Refusal::BmpMasksMissing},
        {"a red mask of two runs", patched(bit_fields, 54, test::le32(0xF0F0)), Refusal::BmpMaskNotOneRun},
        {"a blue mask with a gap", patched(bit_fields, 62, test::le32(0x80000001)), Refusal::BmpMaskNotOneRun},
        {"bit fields, the file ends inside the rows", Bytes(bit_fields.begin(), bit_fields.end() - 1),
         Refusal::BmpShortPixels},
        {"top-down, the file ends inside the rows", Bytes(top_down.begin(), top_down.end() - 1),
         Refusal::BmpShortPixels},
        // Refused at once: no row is there to read, whatever the header declares.
        {"65535 x 65535 pixels of 24 bits, no pixel array", test::bmp_file({65535, 65535, 24, 0, 40, {}, {}}),
         Refusal::BmpShortPixels},
    };
    // The checks here are EXPECTs, so one wrong reason does not keep the remaining cases from
    // running.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ByteInput file(c.file);
        EXPECT_EQ(test::load_bmp_from(file.stream()).reason, c.reason);
        test::PipeInput pipe(c.file);
        EXPECT_EQ(test::load_bmp_from(pipe.stream()).reason, c.reason);
    }
}

// Two things are particular to a pipe: the number of rows that will come is not known from a file
// length, and bytes already taken cannot be read from the source again. The tall picture tests the
// first, and the palette that lies inside the header tests the second.
TEST(BmpReader, APipeGivesThePictureAFileGives)
{
    {
        // 3000 rows: more than a pipe's picture holds at first, so it grows.
        SCOPED_TRACE("3000 rows of 90 pixels");
        BmpLayout tall{90, 3000, 8, 0, 40, ramp(200), {}};
        for (std::size_t y = 0; y < 3000; ++y) {
            // The values repeat every 199 rows, so a row that ends up in the wrong place while the
            // picture grows differs from the expected one unless it moved by a multiple of 199.
            // They stay below 199, within the 200 palette entries.
            tall.rows.push_back(std::vector<std::uint8_t>(90, static_cast<std::uint8_t>(y % 199)));
        }
        const Picture from_pipe = expect_the_same_through_a_pipe(test::bmp_file(tall));
        // The helper may return a picture without pixels after a failed load, and the next line
        // would then read through null.
        ASSERT_TRUE(from_pipe.pixels);
        EXPECT_EQ(from_pipe.pixels[80 * 2999], 2999 % 199);  // the bottom row, last in the picture
    }
    // A biSize of 24 puts the palette at 38, behind bytes already read: the
    // pipe's held bytes serve the seek back. A gap before the pixels is read
    // and dropped.
    BmpLayout layout{5, 3, 4, 0, 24, ramp(16), {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}}};
    // A 40-byte info header ends at 54, 16 bytes past the start of this palette at 38. The same
    // layout is used without a gap and with a long one, so that reading back and skipping ahead
    // are tested together.
    for (const std::uint32_t gap : {0U, 70000U}) {
        SCOPED_TRACE(gap);
        layout.gap = gap;
        expect_the_same_through_a_pipe(test::bmp_file(layout));
    }
}

}  // namespace
}  // namespace kelvorn
