// The IFF container walk on files built as bytes.
#include <gtest/gtest.h>

#include "loaders/loaders.hpp"
#include "support/files.hpp"
#include "support/loaded.hpp"

namespace kelvorn {
namespace {

using test::Bytes;
using test::bmhd_data;
using test::chunk;
using test::chunk_with_size;
using test::iff_file;
using test::operator+;

using test::held_pixels;
using test::load_iff;

// A 2 x 2 BMP of 8 bits whose 3-entry palette puts its pixels at offset 66:
// byte 10 of the file is "B", byte 11 is 0.
Bytes bmp_with_offset_66()
{
    // The pixel offset is the sum of what comes before the pixels: 14 bytes of file header, 40 of
    // info header and 3 palette entries of 4 bytes give 66, which is 0x42, the letter B.
    test::BmpLayout layout{2, 2, 8, 0, 40, {{0, 0, 0}, {255, 255, 255}, {9, 9, 9}}, {{1, 2}, {2, 1}}};
    layout.palette_entries = 3;
    layout.clr_used = 3;
    return test::bmp_file(layout);
}

// A 2 x 1 picture of one plane, raw: pixel 0 from bit 7, pixel 1 from bit 6.
Bytes tiny_bmhd() { return chunk("BMHD", bmhd_data(2, 1, 1, 0)); }
// A row of 2 pixels takes 2 bytes, because plane rows have an even length, so the 0 only fills up
// the row. Bits 0x80 give the pixels {1, 0} and 0x40 gives {0, 1}.
Bytes tiny_body(std::uint8_t bits) { return chunk("BODY", {bits, 0}); }

TEST(IffReader, HeaderAcceptance)
{
    const Bytes chunks = tiny_bmhd() + tiny_body(0x40);
    const Bytes whole = iff_file(chunks);
    // NotThisFormat means the file is not recognised as an IFF picture; Failed means it is, but
    // gives no picture. form_size counts from byte 8, so 12 covers only the 4-byte form type and
    // one 8-byte chunk header, and 13 is the least that lets a chunk be read. That case has no
    // bitmap header and still loads, as a body alone gives a 0 x 0 picture.
    const struct {
        const char* name;
        Bytes file;
        LoadResult expected;
    } cases[] = {
        {"ILBM", iff_file(chunks, "ILBM"), LoadResult::Loaded},
        {"ACBM", iff_file(chunks, "ACBM"), LoadResult::Loaded},
        {"any form type ending in BM", iff_file(chunks, "??BM"), LoadResult::Loaded},
        {"LIST group id", iff_file(chunks, "ILBM", "LIST"), LoadResult::Loaded},
        {"PBM and a space: a PBM, of 1 plane, refused", iff_file(chunks, "PBM "), LoadResult::Failed},
        {"PBM and another character", iff_file(chunks, "PBM!"), LoadResult::NotThisFormat},
        {"B at byte 10 alone", iff_file(chunks, "ILBX"), LoadResult::NotThisFormat},
        {"M at byte 11 alone", iff_file(chunks, "ILXM"), LoadResult::NotThisFormat},
        {"BMP file", test::bmp_file({1, 1, 8, 0, 40, {}, {{0}}}), LoadResult::NotThisFormat},
        {"BMP whose bfOffBits low byte is 66, B", bmp_with_offset_66(), LoadResult::NotThisFormat},
        {"11 bytes", Bytes(whole.begin(), whole.begin() + 11), LoadResult::NotThisFormat},
        {"empty", {}, LoadResult::NotThisFormat},
        {"form_size 12", test::iff_file_with_size(12, chunks), LoadResult::Failed},
        {"form_size 2^31", test::iff_file_with_size(0x80000000U, chunks), LoadResult::Failed},
        {"form_size 0xFFFFFFFF", test::iff_file_with_size(0xFFFFFFFFU, chunks), LoadResult::Failed},
        {"form_size 13 reads one chunk", test::iff_file_with_size(13, tiny_body(0)), LoadResult::Loaded},
        {"no body", iff_file(tiny_bmhd() + chunk("CMAP", Bytes(48, 1))), LoadResult::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load_iff(c.file).result, c.expected);
    }
}

TEST(IffReader, ABmpWithBAtByte10IsLeftToTheBmpReader)
{
    const Bytes bmp = bmp_with_offset_66();
    // These two checks guard the test itself: with another palette length the offset would no
    // longer be 66, and the test would pass without trying the case it is for.
    ASSERT_EQ(bmp[10], 'B');
    ASSERT_EQ(bmp[11], 0);
    const test::LoadedBmp l = test::load_bmp(bmp);
    ASSERT_EQ(l.result, LoadResult::Loaded);
    EXPECT_EQ(held_pixels(l.picture), (Bytes{1, 2, 2, 1}));
}

TEST(IffReader, BitmapHeaderColourMapAndBody)
{
    std::vector<Rgb> colours;
    for (std::uint8_t k = 0; k < 16; ++k) {
        // The three components come from separate ranges, 0 to 15, 100 to 115 and 185 to 200, so
        // swapped components or shifted entries show up. Entry 5, for example, is (5, 105, 195).
        colours.push_back({k, static_cast<std::uint8_t>(k + 100), static_cast<std::uint8_t>(200 - k)});
    }
    // 320 pixels are 40 bytes per plane row, and 40 x 4 planes x 200 rows make the 32,000 bytes.
    // With every bit set, each pixel has all four plane bits, which is index 15.
    const Bytes file = iff_file(chunk("BMHD", bmhd_data(320, 200, 4, 0)) + chunk("CMAP", test::cmap_data(colours)) +
                                chunk("BODY", Bytes(32000, 0xFF)));
    const test::LoadedIff l = load_iff(file);
    ASSERT_EQ(l.result, LoadResult::Loaded);
    EXPECT_EQ(l.picture.width, 320);
    EXPECT_EQ(l.picture.height, 200);
    EXPECT_EQ(l.picture.depth, 4);
    EXPECT_EQ(l.messages, "raw-bw=40");
    for (std::size_t k = 0; k < 256; ++k) {
        EXPECT_EQ(l.picture.palette[k], k < 16 ? colours[k] : Rgb{}) << "entry " << k;
    }
    // Only 80 of the 320 columns are held, so 16,000 pixels are expected and not 64,000.
    EXPECT_EQ(held_pixels(l.picture), Bytes(200 * 80, 15));
}

TEST(IffReader, ColourMaps)
{
    {
        SCOPED_TRACE("odd map: the pad byte becomes entry 3's r");
        // The size says 9 but ten bytes follow. Entry 3 starts at byte 3 x 3 = 9, just where the
        // pad byte lies.
        const Bytes map = chunk_with_size("CMAP", 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x77});
        const test::LoadedIff l = load_iff(iff_file(tiny_bmhd() + map + tiny_body(0)));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(l.picture.palette[2], (Rgb{7, 8, 9}));
        EXPECT_EQ(l.picture.palette[3], (Rgb{0x77, 0, 0}));
    }
    {
        SCOPED_TRACE("a second map overwrites only its own length");
        // 768 bytes fill all 256 entries and the 48 of the second map fill 16, so the border to
        // check lies between entries 15 and 16.
        const Bytes first = chunk("CMAP", Bytes(768, 0xAA));
        const Bytes second = chunk("CMAP", Bytes(48, 0x11));
        const test::LoadedIff l = load_iff(iff_file(tiny_bmhd() + first + second + tiny_body(0)));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(l.picture.palette[15], (Rgb{0x11, 0x11, 0x11}));
        EXPECT_EQ(l.picture.palette[16], (Rgb{0xAA, 0xAA, 0xAA}));
        EXPECT_EQ(l.picture.palette[255], (Rgb{0xAA, 0xAA, 0xAA}));
    }
    {
        SCOPED_TRACE("a map longer than the palette: the rest is skipped to the next chunk");
        // The palette takes 768 bytes, which leaves 39,233 and a pad byte to skip. A skip that is
        // wrong by one byte would miss the BODY header, and the pixels below would not come out.
        Bytes data(40001, 0x22);
        const test::LoadedIff l = load_iff(iff_file(tiny_bmhd() + chunk("CMAP", data) + tiny_body(0x80)));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(l.picture.palette[255], (Rgb{0x22, 0x22, 0x22}));
        EXPECT_EQ(held_pixels(l.picture), (Bytes{1, 0}));
    }
    {
        SCOPED_TRACE("a map cut short by the end of the file fills what it has");
        Bytes file = iff_file(tiny_bmhd() + tiny_body(0x40) + chunk_with_size("CMAP", 30, {9, 9, 9, 9}));
        const test::LoadedIff l = load_iff(file);
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(l.picture.palette[0], (Rgb{9, 9, 9}));
        // The components the file lacks stay 0 here, unlike the missing bytes of a body, which
        // read as 255.
        EXPECT_EQ(l.picture.palette[1], (Rgb{9, 0, 0}));
    }
}

TEST(IffReader, ChunksChosenByTheirLastTwoCharacters)
{
    {
        SCOPED_TRACE("ANHD is read as a bitmap header");
        // There is no BMHD in this file, so the width of 2 can only come from the ANHD chunk.
        const test::LoadedIff l = load_iff(iff_file(chunk("ANHD", bmhd_data(2, 1, 1, 0)) + tiny_body(0x40)));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(l.picture.width, 2);
        EXPECT_EQ(held_pixels(l.picture), (Bytes{0, 1}));
    }
    {
        SCOPED_TRACE("ABIT is a body too (of one plane and one row, laid out as a BODY)");
        const test::LoadedIff l = load_iff(iff_file(tiny_bmhd() + chunk("ABIT", {0x80, 0})));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), (Bytes{1, 0}));
    }
    {
        SCOPED_TRACE("a bitmap header is 20 bytes whatever its size says");
        // All 20 bytes are there although the size says 4. A walk that trusted the size would look
        // for the next chunk header inside the bitmap header.
        const Bytes odd_header = chunk_with_size("BMHD", 4, bmhd_data(2, 1, 1, 0));
        // The content is 4 + 28 + 10 = 42 bytes, so a form_size of 60 cannot end the walk before
        // the body.
        const test::LoadedIff l = load_iff(test::iff_file_with_size(60, odd_header + tiny_body(0x40)));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), (Bytes{0, 1}));
    }
    {
        SCOPED_TRACE("skipped chunks of odd and large size");
        const Bytes skipped = chunk("CAMG", Bytes(40001, 0x80)) + chunk("GRAB", {1, 2, 3});
        const test::LoadedIff l = load_iff(iff_file(tiny_bmhd() + skipped + tiny_body(0x40)));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), (Bytes{0, 1}));
    }
}

TEST(IffReader, Bodies)
{
    {
        SCOPED_TRACE("two bodies: the second one's pixels");
        const test::LoadedIff l = load_iff(iff_file(tiny_bmhd() + tiny_body(0x80) + tiny_body(0x40)));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), (Bytes{0, 1}));
        // One message per body shows that both were decoded, the second replacing the first.
        EXPECT_EQ(l.messages, "raw-bw=2raw-bw=2");
    }
    {
        SCOPED_TRACE("a body used up exactly, then a colour map");
        const test::LoadedIff l = load_iff(iff_file(tiny_bmhd() + tiny_body(0x40) + chunk("CMAP", {1, 2, 3})));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(l.picture.palette[0], (Rgb{1, 2, 3}));
    }
    {
        SCOPED_TRACE("a last empty chunk is not reached");
        const test::LoadedIff l = load_iff(iff_file(tiny_bmhd() + tiny_body(0x40) + chunk("BODY", {})));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), (Bytes{0, 1}));
        EXPECT_EQ(l.messages, "raw-bw=2");
    }
    {
        SCOPED_TRACE("a body before any bitmap header: a 0 x 0 picture");
        // Without a bitmap header the width is 0, so a plane row has 0 bytes and none of the four
        // data bytes becomes a pixel.
        const test::LoadedIff l = load_iff(iff_file(chunk("BODY", {1, 2, 3, 4})));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(l.picture.width, 0);
        EXPECT_EQ(l.picture.height, 0);
        EXPECT_EQ(l.picture.depth, 0);
        EXPECT_EQ(l.messages, "raw-bw=0");
    }
    {
        SCOPED_TRACE("a bitmap header after the body does not resize its pixels");
        const test::LoadedIff l = load_iff(iff_file(tiny_bmhd() + tiny_body(0x40) + chunk("BMHD", bmhd_data(300, 200, 8, 1))));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        // The size must stay that of the body already decoded: only 2 pixels are held, and a
        // picture claiming 300 x 200 would be read far past them.
        EXPECT_EQ(l.picture.width, 2);
        EXPECT_EQ(l.picture.height, 1);
        EXPECT_EQ(l.picture.depth, 1);
        EXPECT_EQ(held_pixels(l.picture), (Bytes{0, 1}));
    }
    {
        SCOPED_TRACE("a body cut short by the end of the file still loads");
        // form_size leaves room for the body the file lacks.
        Bytes file = test::iff_file_with_size(100, tiny_bmhd() + chunk_with_size("BODY", 2, {}));
        const test::LoadedIff l = load_iff(file);
        ASSERT_EQ(l.result, LoadResult::Loaded);
        // Missing bytes read as 255, which sets the bits of both pixels.
        EXPECT_EQ(held_pixels(l.picture), (Bytes{1, 1}));
    }
}

TEST(IffReader, DeepBodiesAreSkipped)
{
    // Nine planes are one more than the eight a pixel byte has bits for.
    const Bytes deep_header = chunk("BMHD", bmhd_data(2, 1, 9, 0));
    // Nine plane rows of 2 bytes, with bytes that would read as a chunk header.
    const Bytes deep_body = chunk("BODY", test::text_bytes("CMAP") + Bytes(14, 0x55));
    {
        SCOPED_TRACE("the walk goes on after a deep body");
        const test::LoadedIff l = load_iff(iff_file(deep_header + deep_body + tiny_bmhd() + tiny_body(0x40)));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), (Bytes{0, 1}));
        // Had the walk entered the deep body, its "CMAP" would have been taken for a colour map
        // and entry 0 would hold 0x55 bytes.
        EXPECT_EQ(l.picture.palette[0], Rgb{});
        EXPECT_EQ(l.messages, "raw-bw=2");
    }
    {
        SCOPED_TRACE("a last deep body fails the load, silently");
        // The same parts as above in the other order: the last body decides the result, so the
        // good one before it does not save the load, though its message has already been written.
        const test::LoadedIff l = load_iff(iff_file(tiny_bmhd() + tiny_body(0x40) + deep_header + deep_body));
        EXPECT_EQ(l.result, LoadResult::Failed);
        EXPECT_EQ(l.messages, "raw-bw=2");
    }
}

TEST(IffReader, WalkEndsWithTheFile)
{
    {
        SCOPED_TRACE("nine odd chunks run the walk past the end");
        Bytes chunks = tiny_bmhd() + tiny_body(0x40);
        // Nine pad bytes are more than an 8-byte chunk header. A walk that leaves pads out of its
        // count against form_size therefore still expects a chunk when the file is used up.
        for (int i = 0; i < 9; ++i) {
            chunks = chunks + chunk("TEXT", {1});
        }
        const test::LoadedIff l = load_iff(iff_file(chunks));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), (Bytes{0, 1}));
    }
    {
        SCOPED_TRACE("a chunk size of 0xFFFFFFF0 skips past the end");
        // Added in 32 bits, this size would wrap and move the walk 16 bytes back, into chunks it
        // has already read.
        const Bytes chunks = tiny_bmhd() + tiny_body(0x40) + chunk_with_size("JUNK", 0xFFFFFFF0U, {1, 2});
        // This is the largest form_size accepted, as 2^31 is refused, so only the end of the file
        // can stop the walk.
        const test::LoadedIff l = load_iff(test::iff_file_with_size(0x7FFFFFFF, chunks));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), (Bytes{0, 1}));
    }
    {
        SCOPED_TRACE("a chunk header cut short ends the walk");
        Bytes file = iff_file(tiny_bmhd() + tiny_body(0x40));
        file = file + Bytes{'C', 'M', 'A'};
        // Byte 7 is the low byte of the big-endian form_size. Going from 42 to 45 needs no carry,
        // and the size then covers the three stray bytes.
        file[7] = static_cast<std::uint8_t>(file[7] + 3);
        EXPECT_EQ(load_iff(file).result, LoadResult::Loaded);
    }
}

}  // namespace
}  // namespace kelvorn
