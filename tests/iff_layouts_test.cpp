// PBM, hold-and-modify and deep IFF pictures: the pixels each layout gives,
// and the reason for each refusal of the IFF reader.
#include <gtest/gtest.h>

#include "loaders/loaders.hpp"
#include "support/files.hpp"
#include "support/loaded.hpp"
#include "tools/picture_files.hpp"

namespace kelvorn {
namespace {

namespace pf = picture_files;
using pf::Bytes;
using pf::operator+;

using test::held_pixels;
using test::load_iff;

// Palette entry k is (k, 100 + k, 200 - k).
std::vector<Rgb> palette(std::size_t n)
{
    // The casts keep the low eight bits, so green wraps to 0 at entry 156 and blue to 255 at entry
    // 201. Red is the index itself, which keeps all 256 entries distinct.
    std::vector<Rgb> colours;
    for (std::size_t k = 0; k < n; ++k) {
        colours.push_back({static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(100 + k),
                           static_cast<std::uint8_t>(200 - k)});
    }
    return colours;
}
// Written out by hand, but it must stay equal to entry(0): the HAM expectations take it as the
// colour that stands left of each row.
const Rgb P0{0, 100, 200};
// The table always has 256 entries, so a std::uint8_t index cannot run past its end.
Rgb entry(std::uint8_t k) { return palette(256)[k]; }

// These three mirror a HAM change: one channel is replaced and the other two are held. They return
// a new colour, so a chain of changes can keep each step for later use.
Rgb with_red(Rgb c, std::uint8_t r) { return {r, c.g, c.b}; }
Rgb with_green(Rgb c, std::uint8_t g) { return {c.r, g, c.b}; }
Rgb with_blue(Rgb c, std::uint8_t b) { return {c.r, c.g, b}; }

// The held pixels of a picture of colours.
Bytes colours(const std::vector<Rgb>& pixels)
{
    // Gives three bytes a pixel in the order r, g, b, the same shape as PixelCase::pixels for an
    // Rgb picture.
    Bytes bytes;
    for (const Rgb& c : pixels) {
        bytes.insert(bytes.end(), {c.r, c.g, c.b});
    }
    return bytes;
}

// A deep pixel value: red in planes 0..7, green in 8..15, blue in 16..23.
std::uint32_t deep(Rgb c, std::uint8_t alpha = 0)
{
    // Each channel is widened before its shift, because an alpha of 128 or more shifted by 24 as
    // an int would run into the sign bit. {0x12, 0x34, 0x56} with alpha 0xA5 gives 0xA5563412.
    return c.r | (std::uint32_t{c.g} << 8) | (std::uint32_t{c.b} << 16) | (std::uint32_t{alpha} << 24);
}

// The held pixels of deep values: the colour of each, alpha dropped.
Bytes colours_of(const std::vector<std::uint32_t>& values)
{
    // The inverse of deep(): each cast keeps the low eight bits after the shift, so 0xA5563412
    // gives 0x12, 0x34, 0x56 and its top byte goes nowhere.
    Bytes bytes;
    for (const std::uint32_t v : values) {
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16)});
    }
    return bytes;
}

// The file cut `missing` bytes before its end; the body is its last chunk.
Bytes cut(const Bytes& file, std::size_t missing)
{
    // Only the tail is dropped, so sizes written earlier in the file still state the full length.
    // `missing` must not exceed the file's size.
    return Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(missing));
}

// HAM6, 6 x 2: each channel changed in turn, then a palette entry again; the
// second row starts with a change, of palette entry 0.
const std::vector<std::uint8_t> HAM6_VALUES = {0x01, 0x2A, 0x35, 0x1F, 0x00, 0x3F,
                                               0x1C, 0x2F, 0x02, 0x02, 0x30, 0x10};
// Follows HAM6_VALUES by hand. The upper two of the six bits choose: 0 a palette entry, 1 blue, 2
// red, 3 green. The lower four are the data, doubled into a byte, so 0x2A sets red to 0xAA and
// 0x35 sets green to 0x55.
std::vector<Rgb> ham6_colours()
{
    const Rgb red = with_red(entry(1), 0xAA);
    const Rgb green = with_green(red, 0x55);
    const Rgb blue = with_blue(green, 0xFF);
    // Row 2 starts from entry 0, not from the last colour of row 1. 0x1C therefore gives (0, 100,
    // 0xCC); a colour carried over from row 1 would show green 255 instead.
    const Rgb row2 = with_blue(P0, 0xCC);
    const Rgb no_green = with_green(entry(2), 0);
    return {entry(1), red, green, blue, P0, with_green(P0, 0xFF),
            row2, with_red(row2, 0xFF), entry(2), entry(2), no_green, with_blue(no_green, 0)};
}

// Sixteen palette entries are all that four data bits can address. Compression 0 stores the rows
// raw and 1 packs them with ByteRun1; the expected colours are ham6_colours() for both.
pf::IffLayout ham6(pf::IffForm form = pf::IffForm::ilbm, std::uint8_t compression = 0)
{
    return pf::IffLayout{.width = 6, .height = 2, .planes = 6, .compression = compression,
                         .pixels = HAM6_VALUES, .palette = palette(16), .camg = pf::CAMG_HAM, .form = form};
}

// Nine deep pixels, across two plane bytes.
const std::vector<Rgb> DEEP_COLOURS = {{0x12, 0x34, 0x56}, {255, 255, 255}, {0, 0, 0},
                                       {1, 2, 3},          {128, 0, 1},     {0, 255, 0},
                                       {7, 77, 177},       {254, 253, 252}, {0x80, 0x40, 0x20}};
// The same alpha goes into each value, so a test can fill the top byte with a pattern while the
// expected colours stay DEEP_COLOURS.
std::vector<std::uint32_t> deep_values(std::uint8_t alpha = 0)
{
    std::vector<std::uint32_t> values;
    for (const Rgb& c : DEEP_COLOURS) {
        values.push_back(deep(c, alpha));
    }
    return values;
}

// Alpha is 0xA5 rather than 0, so that a reader mixing planes 24 to 31 into a colour would show up
// in the 32-plane cases. Nine pixels need two bytes in each plane row.
pf::IffLayout deep_layout(std::uint8_t planes, pf::IffForm form = pf::IffForm::ilbm, std::uint8_t compression = 0)
{
    return pf::IffLayout{.width = 9, .height = 1, .planes = planes, .compression = compression,
                         .deep_pixels = deep_values(0xA5), .form = form};
}

// Three PBM rows of 3 pixels: odd, so that each row ends in a pad byte.
const std::vector<std::uint8_t> PBM_PIXELS = {1, 2, 3, 200, 201, 202, 255, 0, 17};
// The palette has 32 entries although the pixels go up to 255: the held indices have to come
// through unchanged whether or not the CMAP covers them.
pf::IffLayout pbm(std::uint8_t compression = 0)
{
    return pf::IffLayout{.width = 3, .height = 3, .planes = 8, .compression = compression, .pixels = PBM_PIXELS,
                         .palette = palette(32), .form = pf::IffForm::pbm};
}

// The layout is taken by value and `change` gets a reference to that copy, so a case can alter one
// field without touching the layout it started from.
template <typename Change>
pf::IffLayout with(pf::IffLayout layout, Change change)
{
    change(layout);
    return layout;
}

// One file and everything its load must give. In these cases `messages` holds "raw-bw=" and the
// bytes of a stored row once for each raw body, and is empty for ByteRun1, so it also shows which
// path the reader took.
struct PixelCase {
    const char* name;
    Bytes file;
    PixelFormat format;
    Bytes pixels;  // held_pixels: an index, or r, g, b, a pixel
    std::string messages;
};

// The case's file as loaded, checked against the case: loaded, its pixels'
// format and values, its diagnostics. The picture for the caller's own checks.
Picture expect_pixels(const PixelCase& c)
{
    // The checks are EXPECT rather than ASSERT: a fatal assertion can only stand in a function
    // returning void, and this one has to hand back the picture. After a failed load the caller's
    // own checks still run, on whatever picture there is.
    test::LoadedIff l = load_iff(c.file);
    EXPECT_EQ(l.result, LoadResult::Loaded);
    EXPECT_EQ(l.picture.format, c.format);
    EXPECT_EQ(held_pixels(l.picture), c.pixels);
    EXPECT_EQ(l.messages, c.messages);
    // A member of a local is not moved implicitly on return, so without std::move the picture
    // would be copied.
    return std::move(l.picture);
}

TEST(IffLayouts, PbmPictures)
{
    const Bytes pixels(PBM_PIXELS.begin(), PBM_PIXELS.end());
    // Body and header are kept apart so that cases can put other chunks between and around them,
    // which iff_picture_file does not offer for one layout.
    const Bytes body = pf::body_data(pbm());
    const Bytes header = pf::header_chunks(pbm());
    // The values 0, 3, 6 up to 240 differ in each column and do not wrap, so a row read from the
    // wrong offset cannot match.
    const Bytes wide_row = [] {
        Bytes row;
        for (std::size_t x = 0; x < 81; ++x) {
            row.push_back(static_cast<std::uint8_t>(x * 3));
        }
        return row;
    }();
    // Two equal rows of 81 pixels, each padded to 82 bytes. If the reader did not step over column
    // 80 and the pad byte, row 1 would come out shifted against row 0.
    const pf::IffLayout wide{.width = 81, .height = 2, .planes = 8, .compression = 1, .pixels = wide_row + wide_row,
                             .palette = palette(32), .form = pf::IffForm::pbm};
    const Bytes wide_held(wide_row.begin(), wide_row.begin() + 80);
    // In the cut case the body is 3 rows of 4 bytes and loses 6 of its 12, which leaves row 0 with
    // its pad byte, then 200 and 201. The pixel 202 and the whole of row 2 then read as 255. The
    // repeated body reports its row size twice because both bodies are read, though only the
    // second one's pixels stay.
    const PixelCase cases[] = {
        {"odd width, raw: rows made even", pf::iff_picture_file(pbm()), PixelFormat::Indexed, pixels,
         "raw-bw=4"},
        {"odd width, ByteRun1 over each padded row", pf::iff_picture_file(pbm(1)), PixelFormat::Indexed, pixels, ""},
        {"masking 1 adds no mask rows",
         pf::iff_picture_file(with(pbm(), [](pf::IffLayout& l) { l.masking = pf::MASK_HAS_MASK; })),
         PixelFormat::Indexed, pixels, "raw-bw=4"},
        {"a HAM display mode does not apply",
         pf::iff_picture_file(with(pbm(1), [](pf::IffLayout& l) { l.camg = pf::CAMG_HAM | pf::CAMG_EXTRA_HALFBRITE; })),
         PixelFormat::Indexed, pixels, ""},
        {"repeated bodies: the last one's pixels",
         pf::iff_file(header + pf::chunk("BODY", Bytes(12, 9)) + pf::chunk("BODY", body), "PBM "),
         PixelFormat::Indexed, pixels, "raw-bw=4raw-bw=4"},
        {"an ABIT chunk is skipped, ahead of the BODY and behind it",
         pf::iff_file(header + pf::chunk("ABIT", Bytes(12, 9)) + pf::chunk("BODY", body) +
                          pf::chunk("ABIT", Bytes(12, 7)),
                      "PBM "),
         PixelFormat::Indexed, pixels, "raw-bw=4"},
        {"cut short inside row 1: the rest reads as 255", cut(pf::iff_picture_file(pbm()), 6), PixelFormat::Indexed,
         Bytes{1, 2, 3, 200, 201, 255, 255, 255, 255}, "raw-bw=4"},
        {"81 wide: 80 columns held, the rest of each row stepped over", pf::iff_picture_file(wide),
         PixelFormat::Indexed, wide_held + wide_held, ""},
        {"unknown compression: palette entry 0",
         pf::iff_picture_file(with(pbm(), [](pf::IffLayout& l) { l.compression = 2; })), PixelFormat::Indexed,
         Bytes(9, 0), "\tUnknown Compression Algorithm\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = expect_pixels(c);
        EXPECT_EQ(picture.depth, 8);
        // The CMAP has 32 entries, so entry 40 must stay black. This also covers the case with the
        // Extra Half-Brite bit: halving entry 8, (8, 108, 192), would put (4, 54, 96) there.
        const std::vector<Rgb> stored = palette(32);
        EXPECT_EQ(picture.palette[1], stored[1]);
        EXPECT_EQ(picture.palette[40], Rgb{});
    }
}

TEST(IffLayouts, HoldAndModifyPictures)
{
    const Bytes ham6_pixels = colours(ham6_colours());
    // HAM8: the six data bits become the top of the channel and repeat below.
    const pf::IffLayout ham8{.width = 4, .height = 1, .planes = 8, .pixels = {0x7F, 0xA1, 0xC1, 0x3F},
                             .palette = palette(64), .camg = pf::CAMG_HAM};
    // The top two bits choose and six are data. 0x7F is blue with data 63, and 252 | 3 is 255.
    // 0xA1 is red with data 33, and 132 | 2 is 0x86. 0xC1 is green with data 1, which gives 4.
    // 0x3F is palette entry 63.
    const Rgb blue = with_blue(P0, 0xFF);
    const Rgb red = with_red(blue, 0x86);
    const std::vector<Rgb> ham8_colours = {blue, red, with_green(red, 0x04), entry(63)};
    // Rows the data never reached: all ones, green changed to 255 from entry 0.
    const Rgb ones = with_green(P0, 0xFF);
    // A third row, filled with 0x3F so that `pixels` again matches width times height. The cut
    // case removes this row and the one before it, so its values do not reach the reader.
    const pf::IffLayout tall = with(ham6(), [](pf::IffLayout& l) {
        l.height = 3;
        l.pixels.resize(18, 0x3F);
    });
    // A row of ham6() is 6 plane rows of 2 bytes, so cutting 2 * 6 * 2 bytes from the 3-row
    // picture leaves row 0 alone. Its 6 colours are the first 18 expected bytes, and the other 12
    // pixels are `ones`. With an unknown compression the values are 0 instead, which picks palette
    // entry 0.
    const PixelCase cases[] = {
        {"HAM6: each channel changed in turn, entry 0 left of each row", pf::iff_picture_file(ham6()),
         PixelFormat::Rgb, ham6_pixels, "raw-bw=2"},
        {"HAM6, ByteRun1", pf::iff_picture_file(ham6(pf::IffForm::ilbm, 1)), PixelFormat::Rgb, ham6_pixels, ""},
        {"HAM8: data << 2 | data >> 4", pf::iff_picture_file(ham8), PixelFormat::Rgb, colours(ham8_colours),
         "raw-bw=2"},
        {"HAM wins over Extra Half-Brite",
         pf::iff_picture_file(with(ham6(), [](pf::IffLayout& l) { l.camg = pf::CAMG_HAM | pf::CAMG_EXTRA_HALFBRITE; })),
         PixelFormat::Rgb, ham6_pixels, "raw-bw=2"},
        {"HAM with mask rows", pf::iff_picture_file(with(ham6(), [](pf::IffLayout& l) { l.masking = 1; })),
         PixelFormat::Rgb, ham6_pixels, "raw-bw=2"},
        {"HAM ACBM", pf::iff_picture_file(ham6(pf::IffForm::acbm)), PixelFormat::Rgb, ham6_pixels, "raw-bw=2"},
        {"HAM ACBM, ByteRun1", pf::iff_picture_file(ham6(pf::IffForm::acbm, 1)), PixelFormat::Rgb, ham6_pixels, ""},
        {"HAM in a CAMG after the body: the last CAMG decides",
         pf::iff_file(pf::header_chunks(with(ham6(), [](pf::IffLayout& l) { l.camg.reset(); })) +
                      pf::chunk("BODY", pf::body_data(ham6())) + pf::chunk("CAMG", pf::camg_data(pf::CAMG_HAM))),
         PixelFormat::Rgb, ham6_pixels, "raw-bw=2"},
        {"cut short after row 0: the rest is one colour", cut(pf::iff_picture_file(tall), 2 * 6 * 2),
         PixelFormat::Rgb, Bytes(ham6_pixels.begin(), ham6_pixels.begin() + 18) + colours(std::vector<Rgb>(12, ones)),
         "raw-bw=2"},
        {"unknown compression: palette entry 0 throughout",
         pf::iff_picture_file(with(ham6(), [](pf::IffLayout& l) { l.compression = 2; })), PixelFormat::Rgb,
         colours(std::vector<Rgb>(12, P0)), "\tUnknown Compression Algorithm\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = expect_pixels(c);
        // The CMAP stays the palette: entry 0 is what pixels outside the picture show.
        EXPECT_EQ(picture.palette[0], P0);
        // Entry 15 is the last one of the 16-entry CMAPs, so both ends of the stored palette are
        // checked.
        EXPECT_EQ(picture.palette[15], entry(15));
    }
    {
        SCOPED_TRACE("HAM6 with Extra Half-Brite keeps the CMAP's entries 32 to 63");
        const test::LoadedIff l = load_iff(pf::iff_picture_file(with(ham6(), [](pf::IffLayout& layout) {
            // Both bits are set over a 64-entry CMAP. Were the halves applied, entry 40 would be
            // half of entry 8, (4, 54, 96), instead of the stored (40, 140, 160).
            layout.camg = pf::CAMG_HAM | pf::CAMG_EXTRA_HALFBRITE;
            layout.palette = palette(64);
        })));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), ham6_pixels);
        EXPECT_EQ(l.picture.palette[40], entry(40));
    }
}

TEST(IffLayouts, DeepPictures)
{
    const Bytes pixels = colours(DEEP_COLOURS);
    const Bytes white = colours(std::vector<Rgb>(9, Rgb{255, 255, 255}));
    // An ACBM of 3 rows cut after plane 9's first row: what is missing reads as ones.
    std::vector<std::uint32_t> three_rows = deep_values();
    // Rows 1 and 2 are black, so each bit set in their expected values comes from missing data and
    // not from the picture.
    three_rows.resize(27, 0);
    const pf::IffLayout acbm_rows{.width = 9, .height = 3, .planes = 24, .deep_pixels = three_rows,
                                  .form = pf::IffForm::acbm};
    std::vector<std::uint32_t> acbm_cut_values;
    for (std::size_t i = 0; i < 27; ++i) {
        // Row 0 still has planes 0 to 9, so its bits from 10 up are ones; rows 1 and 2 have planes
        // 0 to 8, so theirs start at bit 9. A black pixel of row 1 becomes red 0, green 0xFE, blue
        // 0xFF.
        acbm_cut_values.push_back(three_rows[i] | (i < 9 ? ~0U << 10 : ~0U << 9));
    }
    // 2-byte plane rows: 9 of plane 0 to 8, one of plane 9 kept.
    const std::size_t acbm_missing = (24 * 3 - (9 * 3 + 1)) * 2;
    // Cutting 2 bytes from a one-row picture of 24 planes removes just plane 23, the top bit of
    // blue. Blue 0x56 then reads as 0xD6, while red and green stay as they were.
    std::vector<std::uint32_t> blue_top = deep_values();
    for (std::uint32_t& v : blue_top) {
        v |= 1U << 23;
    }
    // The stored values carry alpha 0xA5 but the expected ones have none. The second cut removes
    // 24 * 2 bytes, the entire body, so each bit reads as 1 and the row is white; unknown
    // compression leaves zeros, which are black here since no palette is involved.
    const PixelCase cases[] = {
        {"24 planes: red, green, blue, plane 0 the lowest bit of red", pf::iff_picture_file(deep_layout(24)),
         PixelFormat::Rgb, pixels, "raw-bw=2"},
        {"24 planes, ByteRun1", pf::iff_picture_file(deep_layout(24, pf::IffForm::ilbm, 1)), PixelFormat::Rgb,
         pixels, ""},
        {"32 planes: alpha read and dropped", pf::iff_picture_file(deep_layout(32)), PixelFormat::Rgb, pixels,
         "raw-bw=2"},
        {"32 planes, ByteRun1", pf::iff_picture_file(deep_layout(32, pf::IffForm::ilbm, 1)), PixelFormat::Rgb, pixels,
         ""},
        {"ACBM", pf::iff_picture_file(deep_layout(24, pf::IffForm::acbm)), PixelFormat::Rgb, pixels, "raw-bw=2"},
        {"ACBM of 32 planes, ByteRun1", pf::iff_picture_file(deep_layout(32, pf::IffForm::acbm, 1)),
         PixelFormat::Rgb, pixels, ""},
        {"with mask rows", pf::iff_picture_file(with(deep_layout(24), [](pf::IffLayout& l) { l.masking = 1; })),
         PixelFormat::Rgb, pixels, "raw-bw=2"},
        {"with mask rows, 32 planes, ByteRun1",
         pf::iff_picture_file(with(deep_layout(32, pf::IffForm::ilbm, 1), [](pf::IffLayout& l) { l.masking = 1; })),
         PixelFormat::Rgb, pixels, ""},
        {"a CMAP and Extra Half-Brite are ignored",
         pf::iff_picture_file(with(deep_layout(24), [](pf::IffLayout& l) {
             // A full CMAP goes in on purpose: the loop over the palette below then proves that a
             // deep picture does not take it over.
             l.palette = palette(64);
             l.camg = pf::CAMG_EXTRA_HALFBRITE;
         })),
         PixelFormat::Rgb, pixels, "raw-bw=2"},
        {"a HAM display mode too: the planes are colours",
         pf::iff_picture_file(with(deep_layout(24), [](pf::IffLayout& l) { l.camg = pf::CAMG_HAM; })),
         PixelFormat::Rgb, pixels, "raw-bw=2"},
        {"cut short in plane 23: every bit from there on is 1", cut(pf::iff_picture_file(deep_layout(24)), 2),
         PixelFormat::Rgb, colours_of(blue_top), "raw-bw=2"},
        {"cut before the first row: white", cut(pf::iff_picture_file(deep_layout(24)), 24 * 2), PixelFormat::Rgb,
         white, "raw-bw=2"},
        {"ACBM cut after plane 9's first row", cut(pf::iff_picture_file(acbm_rows), acbm_missing),
         PixelFormat::Rgb, colours_of(acbm_cut_values), "raw-bw=2"},
        {"unknown compression: black",
         pf::iff_picture_file(with(deep_layout(24), [](pf::IffLayout& l) { l.compression = 2; })), PixelFormat::Rgb,
         Bytes(27, 0), "\tUnknown Compression Algorithm\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = expect_pixels(c);
        // No palette: entry 0, shown outside the picture, is black.
        for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
            // ASSERT ends the test at the first wrong entry, so that one bad palette does not
            // print a failure for each index.
            ASSERT_EQ(picture.palette[k], Rgb{}) << "entry " << k;
        }
    }
    // The depth is the file's plane count, not the 24 bits of colour that are held.
    EXPECT_EQ(load_iff(pf::iff_picture_file(deep_layout(32))).picture.depth, 32);
}

TEST(IffLayouts, ManyColumnsOfDeepAndHamPictures)
{
    // 100 columns: 80 held; the rest of each row is stepped over.
    std::vector<std::uint32_t> values;
    // The largest deep value, 199 * 0x010305, still fits in 24 bits, so no bits are lost in 24
    // planes.
    std::vector<std::uint8_t> ham;
    for (std::uint32_t x = 0; x < 200; ++x) {
        values.push_back(x * 0x010305U);
        // Every seventh value is a palette entry from 0 to 15; the others run from 0x10 to 0x3F
        // and change one channel. Row 1 starts at x = 100 with 0x10 + 500 % 48 = 0x24, a change of
        // red to 0x44, so the row must begin again from entry 0.
        ham.push_back(static_cast<std::uint8_t>(x % 7 == 0 ? x % 16 : 0x10 + x * 5 % 48));
    }
    const test::LoadedIff d = load_iff(pf::iff_picture_file(
        {.width = 100, .height = 2, .planes = 24, .compression = 1, .deep_pixels = values}));
    const test::LoadedIff h = load_iff(pf::iff_picture_file(
        {.width = 100, .height = 2, .planes = 6, .compression = 1, .pixels = ham, .palette = palette(16),
         .camg = pf::CAMG_HAM}));
    ASSERT_EQ(d.result, LoadResult::Loaded);
    ASSERT_EQ(h.result, LoadResult::Loaded);
    // Columns 0 to 79 of each row: indices 0 to 79, then 100 to 179. Indices 80 to 99 are read
    // past, and a reader that stopped short of them would take them for the start of row 1.
    std::vector<std::uint32_t> held_values(values.begin(), values.begin() + 80);
    held_values.insert(held_values.end(), values.begin() + 100, values.begin() + 180);
    EXPECT_EQ(held_pixels(d.picture), colours_of(held_values));
    // Each held colour follows from the values left of it, all of them held.
    Bytes ham_expected;
    for (std::uint32_t y = 0; y < 2; ++y) {
        // Set inside the row loop, because a HAM colour does not carry over from one row to the
        // next.
        Rgb c = P0;
        for (std::uint32_t x = 0; x < 80; ++x) {
            const std::uint8_t v = ham[100 * y + x];
            // Multiplying by 17 repeats the four bits in both halves of the byte: 0xA becomes
            // 0xAA, and 15 becomes 255.
            const auto data = static_cast<std::uint8_t>((v & 15U) * 17U);
            // The values stay below 0x40, so the selector is 0 to 3 and `default` stands for 3,
            // green.
            switch (v >> 4) {
            case 0:
                c = entry(v & 15U);
                break;
            case 1:
                c.b = data;
                break;
            case 2:
                c.r = data;
                break;
            default:
                c.g = data;
                break;
            }
            ham_expected.insert(ham_expected.end(), {c.r, c.g, c.b});
        }
    }
    EXPECT_EQ(held_pixels(h.picture), ham_expected);
}

TEST(IffLayouts, EveryRefusalHasItsReason)
{
    const Bytes tiny_body = pf::chunk("BODY", Bytes(2, 0));
    // Leaving `camg` out writes a layout without a display mode. The layouts have no pixels
    // either, since these refusals rest on the plane count, together with the HAM mode where it is
    // given.
    auto with_planes = [](std::uint8_t planes, std::optional<std::uint32_t> camg = {}) {
        return pf::iff_picture_file(pf::IffLayout{.width = 2, .height = 1, .planes = planes, .camg = camg});
    };
    // `words` is the whole text shown to the user. For the plane refusals it includes the count
    // found, so those cases check the detail of the failure as well as its reason.
    const struct {
        const char* name;
        Bytes file;
        LoadResult result;
        Refusal reason;
        std::string words;
    } cases[] = {
        {"no IFF picture", test::text_bytes("FORM") + Bytes{0, 0, 0, 4} + test::text_bytes("ILBX"),
         LoadResult::NotThisFormat, Refusal::NotAPicture,
         "neither an IFF picture (ILBM, ACBM, PBM), a BMP, a PNG, a JPEG nor a GIF"},
        {"form_size 12", pf::iff_file_with_size(12, tiny_body), LoadResult::Failed, Refusal::IffEmptyForm,
         "the IFF form is empty: its size leaves no room for a chunk"},
        {"no body", pf::iff_file(pf::chunk("BMHD", pf::bmhd_data(2, 1, 1, 0))), LoadResult::Failed,
         Refusal::IffNoBody, "the IFF picture has no BODY chunk with pixels"},
        {"12 planes", with_planes(12), LoadResult::Failed, Refusal::IffDeepPlanes,
         "deep ILBMs need 24 or 32 bitplanes and this picture has 12"},
        {"9 planes", with_planes(9), LoadResult::Failed, Refusal::IffDeepPlanes,
         "deep ILBMs need 24 or 32 bitplanes and this picture has 9"},
        {"33 planes", with_planes(33), LoadResult::Failed, Refusal::IffDeepPlanes,
         "deep ILBMs need 24 or 32 bitplanes and this picture has 33"},
        {"HAM of 7 planes", with_planes(7, pf::CAMG_HAM), LoadResult::Failed, Refusal::IffHamPlanes,
         "HAM needs 6 or 8 bitplanes and this picture has 7"},
        {"HAM of 5 planes", with_planes(5, pf::CAMG_HAM), LoadResult::Failed, Refusal::IffHamPlanes,
         "HAM needs 6 or 8 bitplanes and this picture has 5"},
        {"HAM of 4 planes", with_planes(4, pf::CAMG_HAM), LoadResult::Failed, Refusal::IffHamPlanes,
         "HAM needs 6 or 8 bitplanes and this picture has 4"},
        {"PBM with an ABIT and no BODY: the ABIT is skipped",
         pf::iff_file(pf::header_chunks(pf::IffLayout{.width = 2, .height = 1, .planes = 8, .form = pf::IffForm::pbm}) +
                          pf::chunk("ABIT", Bytes{1, 2}),
                      "PBM "),
         LoadResult::Failed, Refusal::IffNoBody, "the IFF picture has no BODY chunk with pixels"},
        {"PBM of 4 planes",
         pf::iff_picture_file(pf::IffLayout{.width = 2, .height = 1, .planes = 4, .form = pf::IffForm::pbm}),
         LoadResult::Failed, Refusal::IffPbmPlanes, "PBM pictures need 8 bitplanes"},
        {"PBM of 24 planes",
         pf::iff_picture_file(pf::IffLayout{.width = 2, .height = 1, .planes = 24, .form = pf::IffForm::pbm}),
         LoadResult::Failed, Refusal::IffPbmPlanes, "PBM pictures need 8 bitplanes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::LoadedIff l = load_iff(c.file);
        EXPECT_EQ(l.result, c.result);
        EXPECT_EQ(l.reason, c.reason);
        // The text is built from the load's own reason and detail, not from the case's, so a wrong
        // plane count in `detail` shows up here.
        EXPECT_EQ(describe_failure(LoadFailure{l.reason, l.detail}), c.words);
    }
}

TEST(IffLayouts, TheLastBodyDecidesTheRefusal)
{
    // Each body has its own BMHD ahead of it, so the two halves can be joined in either order. A
    // row 2 pixels wide takes 2 bytes a plane: 2 bytes for one plane, 24 for twelve.
    const Bytes readable = pf::chunk("BMHD", pf::bmhd_data(2, 1, 1, 0)) + pf::chunk("BODY", Bytes(2, 0));
    const Bytes deep12 = pf::chunk("BMHD", pf::bmhd_data(2, 1, 12, 0)) + pf::chunk("BODY", Bytes(24, 0));
    {
        SCOPED_TRACE("a readable body after one of 12 planes loads");
        // The refusal of the first body must not stick: the walk has to go on and let the later,
        // readable body win.
        EXPECT_EQ(load_iff(pf::iff_file(deep12 + readable)).result, LoadResult::Loaded);
    }
    {
        SCOPED_TRACE("a body of 12 planes after a readable one refuses with its depth");
        const test::LoadedIff l = load_iff(pf::iff_file(readable + deep12));
        EXPECT_EQ(l.reason, Refusal::IffDeepPlanes);
        // The detail must be the refused body's depth, not the 1 plane of the readable one, since
        // it becomes the number in the message.
        EXPECT_EQ(l.detail, 12);
    }
}

}  // namespace
}  // namespace kelvorn
