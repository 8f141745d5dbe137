// The cell walk, line ends and monochrome shading.
#include <gtest/gtest.h>

#include <cstring>

#include "picture/allocation.hpp"
#include "render/render.hpp"
#include "support/files.hpp"

namespace kelvorn {
namespace {

using test::crlf;

constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb WHITE{255, 255, 255};

// A picture whose every pixel has the given index; palette 0 black, 1 white,
// 2 a grey of level 1.
Picture filled(std::int32_t width, std::int32_t height, std::uint8_t index)
{
    Picture p;
    p.width = width;
    p.height = height;
    const std::size_t held = std::size_t{held_columns(width)} * static_cast<std::size_t>(height);
    p.pixels = allocate_bytes(held);
    std::memset(p.pixels.get(), index, held);
    p.palette[0] = BLACK;
    p.palette[1] = WHITE;
    p.palette[2] = Rgb{60, 60, 60};
    return p;
}

std::string render(const Picture& p, Options options)
{
    test::Capture capture;
    render_picture(p, options, capture.out());
    return capture.text();
}

const Options MONO{false, false, true};
const Options MONO_OFFSET{false, true, true};
const Options COLOUR{};

TEST(Render, BrightnessLevels)
{
    const struct {
        Rgb colour;
        unsigned level;
    } cases[] = {{{51, 51, 51}, 0}, {{52, 0, 0}, 1}, {{0, 103, 0}, 1}, {{0, 0, 104}, 2},
                 {{207, 207, 207}, 3}, {{0, 0, 208}, 4}, {{255, 255, 255}, 4}, {{0, 0, 0}, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(brightness_level(c.colour), c.level)
            << int{c.colour.r} << "," << int{c.colour.g} << "," << int{c.colour.b};
    }
}

TEST(Render, MonoCharacters)
{
    const struct {
        unsigned upper, lower;
        std::uint8_t character;
    } cases[] = {{4, 0, 223}, {0, 4, 220}, {4, 1, 219}, {1, 4, 176}, {0, 3, 32}, {4, 4, 219},
                 {0, 0, 32},  {1, 0, 176}, {2, 4, 177}, {3, 0, 178}, {3, 4, 178}, {2, 2, 177}};
    for (const auto& c : cases) {
        EXPECT_EQ(mono_character(c.upper, c.lower), c.character) << c.upper << " over " << c.lower;
    }
}

TEST(Render, LinesAreCutToEightyCellsWithNoLineEnds)
{
    for (const std::int32_t width : {80, 100}) {
        SCOPED_TRACE(width);
        // A picture holds 80 columns of a wider one: its rows lie 80 bytes apart.
        Picture p = filled(width, 4, 1);
        std::memset(p.pixels.get() + 80, 0, 80);  // row 1 black
        EXPECT_EQ(render(p, MONO), std::string(80, '\xDF') + std::string(80, '\xDB'));
        std::memset(p.pixels.get() + 80, 1, 80);
        // Colour: the closing sequence gives the only line end.
        EXPECT_EQ(render(p, COLOUR), test::sgr("1;37;40") + std::string(160, '\xDB') + crlf("\033[0;40;31m\n"));
    }
}

TEST(Render, NarrowPicturesEndEveryLine)
{
    const Picture p = filled(79, 3, 1);
    const std::string line(79, '\xDB');
    const std::string last(79, '\xDF');  // white over the black below the picture
    EXPECT_EQ(render(p, MONO), crlf(line + "\n" + last + "\n"));
    EXPECT_EQ(render(p, COLOUR), test::sgr("1;37;40") + line + crlf("\033[40m\n") + test::sgr("1;37;40") + last +
                                     crlf("\033[40m\n\033[0;40;31m\n"));
}

TEST(Render, LineCountsAndRowsOutsideThePicture)
{
    const struct {
        const char* name;
        std::int32_t width, height;
        Options options;
        std::string expected;
    } cases[] = {
        {"width 0: each line its line end alone", 0, 3, MONO, crlf("\n\n")},
        {"width 0, colour", 0, 1, COLOUR, crlf("\033[40m\n\033[0;40;31m\n")},
        {"height 1: lower pixels are entry 0", 2, 1, MONO, crlf("\xDF\xDF\n")},
        {"height 1, offset: upper pixels are entry 0", 2, 1, MONO_OFFSET, crlf("\xDC\xDC\n")},
        {"height 2, offset: two lines", 1, 2, MONO_OFFSET, crlf("\xDC\n\xDF\n")},
        {"height 0: nothing", 3, 0, MONO, ""},
        {"height 0, colour: the closing sequence", 3, 0, COLOUR, crlf("\033[0;40;31m\n")},
        {"height 0, offset: one line of entry 0", 2, 0, MONO_OFFSET, crlf("  \n")},
        {"negative height, offset: nothing", 2, -1, MONO_OFFSET, ""},
        {"negative width: line ends only", -5, 2, MONO, crlf("\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p = filled(std::max(c.width, 0), std::max(c.height, 0), 1);
        p.width = c.width;
        p.height = c.height;
        EXPECT_EQ(render(p, c.options), c.expected);
    }
    const struct {
        std::int32_t height;
        bool offset;
        std::size_t lines;
    } counts[] = {{200, false, 100}, {200, true, 101}, {199, false, 100}, {199, true, 100}, {1, false, 1}, {1, true, 1}};
    for (const auto& c : counts) {
        const Picture p = filled(1, c.height, 1);
        const std::string art = render(p, Options{false, c.offset, true});
        EXPECT_EQ(art.size(), c.lines * 3) << "height " << c.height << " offset " << c.offset;
    }
}

TEST(Render, OffsetPairsRowsOneLower)
{
    // Rows white, black, white, black: without the offset every cell is white over
    // black; with it, black (entry 0) over white, then black over white again, and
    // the last line pairs the last row with entry 0.
    Picture p = filled(1, 4, 0);
    p.pixels[0] = 1;
    p.pixels[2] = 1;
    EXPECT_EQ(render(p, MONO), crlf("\xDF\n\xDF\n"));
    EXPECT_EQ(render(p, MONO_OFFSET), crlf("\xDC\n\xDC\n \n"));
}

TEST(Render, MonochromeIgnoresDitherAndWritesNoEscape)
{
    Picture p = filled(81, 5, 2);
    p.palette[2] = Rgb{128, 128, 128};
    const std::string mono = render(p, MONO);
    EXPECT_EQ(render(p, Options{true, false, true}), mono);
    EXPECT_EQ(mono.find('\033'), std::string::npos);
    EXPECT_EQ(mono, std::string(80, '\xB1') + std::string(80, '\xB1') + std::string(80, '\xB1'));
}

// The picture of colours that shows what an indexed picture shows: each pixel
// its palette entry's colour, palette entry 0 kept for the rows outside.
Picture as_colours(const Picture& indexed)
{
    Picture p;
    p.width = indexed.width;
    p.height = indexed.height;
    p.format = PixelFormat::Rgb;
    p.palette[0] = indexed.palette[0];
    const std::size_t count = std::size_t{held_columns(indexed.width)} * static_cast<std::size_t>(indexed.height);
    p.pixels = allocate_bytes(3 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const Rgb c = indexed.palette[indexed.pixels[i]];
        p.pixels[3 * i] = c.r;
        p.pixels[3 * i + 1] = c.g;
        p.pixels[3 * i + 2] = c.b;
    }
    return p;
}

TEST(Render, ColoursDrawAsTheirPaletteEntriesDo)
{
    // A ramp of colours across many classes, pairs and brightness levels, with
    // runs of equal cells and an odd height, in every mode.
    Picture indexed = filled(90, 7, 0);
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        indexed.palette[k] = Rgb{static_cast<std::uint8_t>(k * 7), static_cast<std::uint8_t>(255 - k),
                                 static_cast<std::uint8_t>((k * 37) % 256)};
    }
    indexed.palette[0] = Rgb{40, 90, 200};  // the rows outside show entry 0
    for (std::size_t i = 0; i < std::size_t{80} * 7; ++i) {
        indexed.pixels[i] = static_cast<std::uint8_t>((i / 3) * 11 % 256);
    }
    const Picture colours = as_colours(indexed);
    for (const Options options : {COLOUR, MONO, MONO_OFFSET, Options{true, false, false}, Options{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << "dither " << options.dither << " offset " << options.offset_down
                                        << " mono " << options.mono);
        EXPECT_EQ(render(colours, options), render(indexed, options));
    }
}

TEST(Render, RowsNotStoredShowTheFill)
{
    // Rows 1 and 2 of four are held; rows 0 and 3 are the fill, entry 1 (white).
    Picture p = filled(2, 2, 0);
    p.height = 4;
    p.stored_top = 1;
    p.stored_end = 3;
    p.fill[0] = 1;
    EXPECT_EQ(render(p, MONO), crlf("\xDF\xDF\n\xDC\xDC\n"));
    Picture colours = filled(2, 2, 0);
    colours = as_colours(colours);
    colours.height = 4;
    colours.stored_top = 1;
    colours.stored_end = 3;
    colours.fill[0] = colours.fill[1] = colours.fill[2] = 255;
    EXPECT_EQ(render(colours, MONO), crlf("\xDF\xDF\n\xDC\xDC\n"));
}

}  // namespace
}  // namespace kelvorn
