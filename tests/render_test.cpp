// The cell walk, line ends, monochrome shading and the UTF-8 and VGA modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "picture/allocation.hpp"
#include "render/characters.hpp"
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

std::string render(const Picture& p, RenderSettings options)
{
    test::Capture capture;
    render_picture(p, options, capture.out());
    return capture.text();
}

// The art as standard output carries it under --utf8, where every line ends in LF.
std::string render_lf(const Picture& p, RenderSettings options)
{
    test::Capture capture;
    capture.out().set_line_end(LineEnd::Lf);
    render_picture(p, options, capture.out());
    return capture.text();
}

const RenderSettings MONO{false, false, true};
const RenderSettings MONO_OFFSET{false, true, true};
const RenderSettings COLOUR{};
const RenderSettings UTF8{false, false, false, true};
const RenderSettings UTF8_DITHER{true, false, false, true};
const RenderSettings UTF8_MONO{false, false, true, true};
const RenderSettings UTF8_MONO_OFFSET{false, true, true, true};

// The UTF-8 forms of the art's characters.
const std::string U_SPACE = " ";
const std::string U_LIGHT = "\xE2\x96\x91";   // U+2591
const std::string U_MEDIUM = "\xE2\x96\x92";  // U+2592
const std::string U_DARK = "\xE2\x96\x93";    // U+2593
const std::string U_FULL = "\xE2\x96\x88";    // U+2588
const std::string U_LOWER = "\xE2\x96\x84";   // U+2584
const std::string U_UPPER = "\xE2\x96\x80";   // U+2580
const std::string UTF8_LINE_END = "\033[0m\n";

std::string repeated(const std::string& text, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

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
        RenderSettings options;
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
        const std::string art = render(p, RenderSettings{false, c.offset, true});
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
    EXPECT_EQ(render(p, RenderSettings{true, false, true}), mono);
    EXPECT_EQ(mono.find('\033'), std::string::npos);
    EXPECT_EQ(mono, std::string(80, '\xB1') + std::string(80, '\xB1') + std::string(80, '\xB1'));
}

// A palette whose entries step through many classes, pairs and brightness levels.
Palette ramp_palette()
{
    Palette palette{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        palette[k] = Rgb{static_cast<std::uint8_t>(k * 7), static_cast<std::uint8_t>(255 - k),
                         static_cast<std::uint8_t>((k * 37) % 256)};
    }
    return palette;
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
    indexed.palette = ramp_palette();
    indexed.palette[0] = Rgb{40, 90, 200};  // the rows outside show entry 0
    for (std::size_t i = 0; i < std::size_t{80} * 7; ++i) {
        indexed.pixels[i] = static_cast<std::uint8_t>((i / 3) * 11 % 256);
    }
    const Picture colours = as_colours(indexed);
    for (const RenderSettings options : {COLOUR, MONO, MONO_OFFSET, RenderSettings{true, false, false}, RenderSettings{true, true, false},
                                  UTF8, UTF8_DITHER, UTF8_MONO, RenderSettings{true, false, false, false, true},
                                  RenderSettings{true, true, false, true, true}}) {
        SCOPED_TRACE(testing::Message() << "dither " << options.dither << " offset " << options.offset_down
                                        << " mono " << options.mono << " utf8 " << options.utf8 << " vga "
                                        << options.vga);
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

TEST(RenderUtf8, EachCharacterInUtf8)
{
    const struct {
        std::uint8_t code;
        std::string bytes;
    } cases[] = {{32, U_SPACE}, {176, U_LIGHT}, {177, U_MEDIUM}, {178, U_DARK},
                 {219, U_FULL},  {220, U_LOWER}, {223, U_UPPER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.code});
        const Glyph written = glyph<Glyphs::Utf8>(c.code);
        EXPECT_EQ(std::string(written.bytes, written.length), c.bytes);
    }
    // Every character in one line of monochrome art: levels 4 over 0, 0 over 4,
    // 4 over 4, then 1, 2, 3 and 0 over 0. Palette entry k has level k.
    Picture p = filled(7, 2, 0);
    const std::uint8_t upper[] = {4, 0, 4, 1, 2, 3, 0};
    const std::uint8_t lower[] = {0, 4, 4, 0, 0, 0, 0};
    std::copy(upper, upper + 7, p.pixels.get());
    std::copy(lower, lower + 7, p.pixels.get() + 7);
    for (std::uint8_t k = 0; k <= 4; ++k) {
        const auto v = static_cast<std::uint8_t>(k * 52);
        p.palette[k] = Rgb{v, v, v};
    }
    EXPECT_EQ(render_lf(p, UTF8_MONO), U_UPPER + U_LOWER + U_FULL + U_LIGHT + U_MEDIUM + U_DARK + U_SPACE + "\n");
}

TEST(RenderUtf8, EveryLineEndsAndNothingCloses)
{
    const std::string white = test::sgr("0;97;40");
    const struct {
        const char* name;
        std::int32_t width, height;
        RenderSettings options;
        std::string expected;
    } cases[] = {
        {"80 cells, colour: the line end resets, the next line sets its colours again", 80, 4, UTF8,
         repeated(white + repeated(U_FULL, 80) + UTF8_LINE_END, 2)},
        {"81 columns: cut to 80 cells", 81, 2, UTF8, white + repeated(U_FULL, 80) + UTF8_LINE_END},
        {"79 cells, colour", 79, 2, UTF8, white + repeated(U_FULL, 79) + UTF8_LINE_END},
        {"80 cells, mono: LF alone", 80, 4, UTF8_MONO, repeated(repeated(U_FULL, 80) + "\n", 2)},
        {"79 cells, mono", 79, 2, UTF8_MONO, repeated(U_FULL, 79) + "\n"},
        {"width 0, colour: each line its line end alone", 0, 3, UTF8, repeated(UTF8_LINE_END, 2)},
        {"width 0, mono", 0, 3, UTF8_MONO, "\n\n"},
        {"height 0, colour: nothing at all", 3, 0, UTF8, ""},
        {"height 0, offset: one line of entry 0", 2, 0, UTF8_MONO_OFFSET, "  \n"},
        {"odd height: the last line's lower pixels are entry 0", 2, 1, UTF8,
         white + U_UPPER + U_UPPER + UTF8_LINE_END},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture p = filled(c.width, c.height, 1);
        EXPECT_EQ(render_lf(p, c.options), c.expected);
    }
}

// A picture of one cell: the upper and the lower colour.
Picture one_cell(Rgb upper, Rgb lower)
{
    Picture p = filled(1, 2, 1);
    p.pixels[1] = 2;
    p.palette[1] = upper;
    p.palette[2] = lower;
    return p;
}

TEST(RenderUtf8, BrightForegroundsAreHighIntensityColours)
{
    const Rgb white{255, 255, 255}, black{0, 0, 0}, grey64{64, 64, 64}, grey128{128, 128, 128};
    const struct {
        const char* name;
        Rgb upper, lower;
        RenderSettings options;
        std::string code_page_437, utf8;  // the cell's sequence in each mode
        std::string character;
    } cases[] = {
        {"bright upper", white, black, COLOUR, "1;37;40", "0;97;40", U_UPPER},
        {"bright lower", black, white, COLOUR, "1;40;37", "0;40;97", U_LOWER},
        // A bright lower class under a bright upper one is shown at normal
        // intensity as background, as in code page 437: no bright background.
        {"both bright", {85, 85, 255}, {255, 85, 85}, COLOUR, "1;34;41", "0;94;41", U_UPPER},
        {"bright plain", grey64, grey64, COLOUR, "1;30;40", "0;90;40", U_FULL},
        {"bright dithered", grey128, grey128, RenderSettings{true}, "1;37;40", "0;97;40", U_MEDIUM},
        {"normal colours stay", {0, 0, 170}, {170, 0, 0}, COLOUR, "0;44;31", "0;44;31", U_LOWER},
        {"normal dithered", grey64, grey64, RenderSettings{true}, "0;37;40", "0;37;40", U_MEDIUM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = one_cell(c.upper, c.lower);
        RenderSettings utf8 = c.options;
        utf8.utf8 = true;
        EXPECT_EQ(render_lf(p, utf8), test::sgr(c.utf8) + c.character + UTF8_LINE_END);
        EXPECT_EQ(render(p, c.options).substr(0, 10), test::sgr(c.code_page_437));
    }
}

// Code page 437 art of a picture narrower than 80 columns, rewritten as the
// UTF-8 mode differs from it: characters in UTF-8, bright foregrounds as
// "0;" and 90 + k, the narrow line end "ESC[40m" CR LF as "ESC[0m" LF, CR LF
// as LF, and no closing sequence.
std::string as_utf8_art(const std::string& cp437)
{
    const std::string closing = crlf("\033[0;40;31m\n");
    std::string art = cp437;
    if (art.size() >= closing.size() && art.compare(art.size() - closing.size(), closing.size(), closing) == 0) {
        art.erase(art.size() - closing.size());
    }
    std::string out;
    for (std::size_t i = 0; i < art.size(); ++i) {
        const auto c = static_cast<unsigned char>(art[i]);
        if (art.compare(i, 7, "\033[40m\r\n") == 0) {
            out += UTF8_LINE_END;
            i += 6;
        } else if (c == '\033') {
            // "ESC[a;kv;kvm": with a bright foreground, a is 1 and its k is 3.
            std::string sequence = art.substr(i, 10);
            if (sequence[2] == '1') {
                sequence[2] = '0';
                const std::size_t fg = sequence[4] == '3' ? 4 : 7;
                sequence[fg] = '9';
            }
            out += sequence;
            i += 9;
        } else if (c == '\r') {
        } else {
            const Glyph written = glyph<Glyphs::Utf8>(c);
            out += c == '\n' ? std::string("\n") : std::string(written.bytes, written.length);
        }
    }
    return out;
}

TEST(RenderUtf8, NarrowArtIsTheCodePage437ArtForTerminals)
{
    // A ramp across many classes, pairs and brightness levels, with runs of
    // equal cells and an odd height, 60 columns wide.
    Picture p = filled(60, 9, 0);
    p.palette = ramp_palette();
    for (std::size_t i = 0; i < std::size_t{60} * 9; ++i) {
        p.pixels[i] = static_cast<std::uint8_t>((i / 3) * 11 % 256);
    }
    for (const RenderSettings options : {COLOUR, MONO, MONO_OFFSET, RenderSettings{true}, RenderSettings{true, true}}) {
        SCOPED_TRACE(testing::Message() << "dither " << options.dither << " offset " << options.offset_down
                                        << " mono " << options.mono);
        RenderSettings utf8 = options;
        utf8.utf8 = true;
        EXPECT_EQ(render_lf(p, utf8), as_utf8_art(render(p, options)));
    }
}

// The longest line of each colour mode: every cell writes its sequence and the
// longest character, so the line fills the room the mode reserves for it.
TEST(Render, LongestLinesFillTheirRoom)
{
    // Grey (128, 128, 128) and mint (149, 213, 170) by turns, both dithered, in
    // pairs that differ.
    Picture p = filled(80, 2, 1);
    for (std::size_t x = 1; x < 80; x += 2) {
        p.pixels[x] = 2;
        p.pixels[80 + x] = 2;
    }
    p.palette[1] = Rgb{128, 128, 128};
    p.palette[2] = Rgb{149, 213, 170};
    const std::string grey = test::sgr("1;37;40"), mint = test::sgr("0;37;47");
    EXPECT_EQ(render(p, RenderSettings{true}),
              repeated(grey + "\xB1" + mint + "\xB1", 40) + crlf("\033[0;40;31m\n"));
    EXPECT_EQ(render_lf(p, UTF8_DITHER), repeated(test::sgr("0;97;40") + U_MEDIUM + mint + U_MEDIUM, 40) + UTF8_LINE_END);
    EXPECT_EQ(render(p, UTF8_DITHER), repeated(test::sgr("0;97;40") + U_MEDIUM + mint + U_MEDIUM, 40) +
                                          "\033[0m\r\n");
}

TEST(Render, VgaColoursReachPalettesAndPicturesOfColours)
{
    // Navy (34, 62, 146): teal (6) by the table, blue (4) as VGA shows colours.
    Picture navy = filled(2, 2, 1);
    navy.palette[1] = Rgb{34, 62, 146};
    const Picture colours = as_colours(navy);
    const std::string teal = test::sgr("0;46;30") + "  " + crlf("\033[40m\n\033[0;40;31m\n");
    const std::string blue = test::sgr("0;44;30") + "  " + crlf("\033[40m\n\033[0;40;31m\n");
    const RenderSettings vga{false, false, false, false, true};
    EXPECT_EQ(render(navy, COLOUR), teal);
    EXPECT_EQ(render(navy, vga), blue);
    EXPECT_EQ(render(colours, COLOUR), teal);
    EXPECT_EQ(render(colours, vga), blue);
}

}  // namespace
}  // namespace kelvorn
