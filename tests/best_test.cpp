// --best: the closest cells and their ties, the error diffusion, the
// sequences, monochrome cells and iCE colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "picture/allocation.hpp"
#include "picture/fit.hpp"
#include "render/best_line.hpp"
#include "render/best_looks.hpp"
#include "render/best_space.hpp"
#include "render/colour_match.hpp"
#include "render/render.hpp"
#include "support/files.hpp"

namespace kelvorn {
namespace {

using test::crlf;

constexpr std::uint8_t CHARACTERS[7] = {32, 223, 220, 219, 176, 177, 178};

// The rule of the closest cell, by every look there is: each character, fg
// 0 to 15, bg up to the highest background, each look's cost and tie key
// worked out on its own.
BestCell every_look(bool ice, const Lab& upper, const Lab& lower, ColoursInForce in_force)
{
    const int top_bg = ice ? 15 : 7;
    std::uint64_t best = UINT64_MAX;
    for (int rank = 0; rank < 7; ++rank) {
        const std::uint8_t c = CHARACTERS[rank];
        const bool shows_fg = upper_quarters(c) > 0 || lower_quarters(c) > 0;
        const bool shows_bg = upper_quarters(c) < 4 || lower_quarters(c) < 4;
        for (int fg = 0; fg < 16; ++fg) {
            for (int bg = 0; bg <= top_bg; ++bg) {
                const std::uint32_t cost = distance2(upper, lab_of(mix_linear(fg, bg, upper_quarters(c)))) +
                                           distance2(lower, lab_of(mix_linear(fg, bg, lower_quarters(c))));
                const int fg_written = shows_fg ? fg : (in_force.fg == NO_COLOUR ? 0 : in_force.fg);
                const int bg_written = shows_bg ? bg : (in_force.bg == NO_COLOUR ? 0 : in_force.bg);
                const bool writes = (shows_fg && fg != in_force.fg) || (shows_bg && bg != in_force.bg);
                const std::uint64_t bytes = !writes ? 0 : bg_written >= 8 ? 12 : 10;
                const std::uint64_t key = (std::uint64_t{cost} << 32) | (bytes << 24) |
                                          (static_cast<std::uint64_t>(rank) << 16) |
                                          (static_cast<std::uint64_t>(fg_written) << 8) |
                                          static_cast<std::uint64_t>(bg_written);
                best = std::min(best, key);
            }
        }
    }
    return BestCell{CHARACTERS[(best >> 16) & 255], static_cast<std::uint8_t>((best >> 8) & 255),
                    static_cast<std::uint8_t>(best & 255), ((best >> 24) & 255) != 0};
}

std::string describe(const BestCell& cell)
{
    return std::to_string(cell.character) + " fg " + std::to_string(cell.fg) + " bg " + std::to_string(cell.bg) +
           (cell.writes_sequence ? " writes" : " in force");
}

Lab lab_of_rgb(Rgb c)
{
    return lab_of(LinearRgb{LINEAR[c.r], LINEAR[c.g], LINEAR[c.b]});
}

// A small generator of its own, the same numbers on every platform.
struct Numbers {
    std::uint32_t state = 12345;
    std::uint32_t next(std::uint32_t below)
    {
        state = state * 1103515245U + 12345U;
        return (state >> 8) % below;
    }
};

// The search skips looks by bounds; it must find the very cell the rule
// names among all of them, ties included: pixels of any colour, of the text
// colours and of the shades' own colours (where many looks tie), after every
// kind of colours in force; with the shades searched in the tree (a grid
// whose boxes are not yet met often) and in the parts of the grid.
TEST(BestLooks, TheSearchFindsTheCellOfEveryLook)
{
    for (const auto& run : {std::pair{false, MIX_BOX_SEARCHES}, std::pair{false, 1U},
                            std::pair{true, MIX_BOX_SEARCHES}, std::pair{true, 1U}}) {
        const bool ice = run.first;
        const std::uint32_t searches_before_parting = run.second;
        const BestLooks looks = make_best_looks(ice);
        MixGrid grid = make_mix_grid(searches_before_parting);
        Numbers numbers;
        std::vector<Lab> exact;  // the colours cells show
        for (int fg = 0; fg < 16; ++fg) {
            for (int bg = 0; bg < 16; ++bg) {
                for (int q = 0; q <= 4; q += (fg == bg ? 4 : 1)) {
                    exact.push_back(lab_of(mix_linear(fg, bg, q)));
                }
            }
        }
        const auto any_state = [&] {
            const std::uint32_t k = numbers.next(4);
            return k == 0 ? ColoursInForce{}
                          : ColoursInForce{static_cast<std::uint8_t>(numbers.next(16)),
                                           static_cast<std::uint8_t>(numbers.next(ice ? 16 : 8))};
        };
        for (int i = 0; i < 3000; ++i) {
            const auto channel = [&] { return static_cast<std::uint8_t>(numbers.next(256)); };
            const bool shown = i % 2 == 0;
            const Lab upper = shown ? exact[numbers.next(static_cast<std::uint32_t>(exact.size()))]
                                    : lab_of_rgb(Rgb{channel(), channel(), channel()});
            const Lab lower = i % 3 == 0 ? upper
                              : shown    ? exact[numbers.next(static_cast<std::uint32_t>(exact.size()))]
                                         : lab_of_rgb(Rgb{channel(), channel(), channel()});
            const ColoursInForce in_force = any_state();
            SCOPED_TRACE(testing::Message() << (ice ? "ice " : "") << "parted after " << searches_before_parting
                                            << " searches, case " << i << ": in force " << int{in_force.fg}
                                            << " over " << int{in_force.bg});
            EXPECT_EQ(describe(closest_cell(looks, grid, upper, lower, in_force)),
                      describe(every_look(ice, upper, lower, in_force)));
        }
    }
}

// A picture of colours, one row of cells: the upper and the lower pixel of each.
Picture cells_picture(const std::vector<std::pair<Rgb, Rgb>>& cells)
{
    Picture p;
    p.format = PixelFormat::Rgb;
    p.width = static_cast<std::int32_t>(cells.size());
    p.height = 2;
    const std::size_t row = 3 * cells.size();
    p.pixels = allocate_bytes(2 * row);
    for (std::size_t x = 0; x < cells.size(); ++x) {
        const Rgb u = cells[x].first;
        const Rgb l = cells[x].second;
        std::uint8_t* upper = p.pixels.get() + 3 * x;
        std::uint8_t* lower = upper + row;
        upper[0] = u.r, upper[1] = u.g, upper[2] = u.b;
        lower[0] = l.r, lower[1] = l.g, lower[2] = l.b;
    }
    return p;
}

RenderSettings best_options(bool dither, bool ice = false, bool utf8 = false)
{
    RenderSettings o;
    o.best = true;
    o.dither = dither;
    o.ice = ice;
    o.utf8 = utf8;
    return o;
}

std::string render(const Picture& p, const RenderSettings& options)
{
    test::Capture capture;
    if (options.utf8) {
        capture.out().set_line_end(LineEnd::Lf);
    }
    render_picture(p, options, capture.out());
    return capture.text();
}

const Rgb VGA[16] = {{0, 0, 0},     {170, 0, 0},    {0, 170, 0},     {170, 85, 0},   {0, 0, 170},   {170, 0, 170},
                     {0, 170, 170}, {170, 170, 170}, {85, 85, 85},    {255, 85, 85},  {85, 255, 85}, {255, 255, 85},
                     {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255}};

// Pixels that a cell shows exactly come out as exactly those cells, with or
// without diffusion (nothing is lost, so nothing is carried), and each tie
// takes the form its rule names. A narrower line ends on black, an iCE line
// with a reset; the art closes as always.
TEST(BestLines, CellsThatShowThePixelsExactly)
{
    const std::string end = crlf("\033[40m\n");
    const std::string ice_end = crlf("\033[0m\n");
    const std::string closing = crlf("\033[0;40;31m\n");
    const struct {
        const char* name;
        std::vector<std::pair<Rgb, Rgb>> cells;
        bool ice;
        std::string art;
    } cases[] = {
        {"white over blue: an upper half block", {{VGA[15], VGA[4]}}, false, test::sgr("1;44;37") + "\xDF" + end},
        {"blue over white: the bright colour is the foreground", {{VGA[4], VGA[15]}}, false,
         test::sgr("1;44;37") + "\xDC" + end},
        {"brown: a space, its foreground 0 after the reset", {{VGA[3], VGA[3]}}, false,
         test::sgr("0;43;30") + " " + end},
        {"bright yellow: a full block over background 0", {{VGA[11], VGA[11]}}, false,
         test::sgr("1;40;33") + "\xDB" + end},
        {"dark red, bright red, dark red: the colour in force needs no sequence",
         {{VGA[1], VGA[1]}, {VGA[9], VGA[9]}, {VGA[1], VGA[1]}}, false,
         test::sgr("0;41;30") + " " + test::sgr("1;41;31") + "\xDB" + " " + end},
        {"blue over red, then red over blue: the lower half block in force, not a sequence",
         {{VGA[4], VGA[1]}, {VGA[1], VGA[4]}}, false, test::sgr("0;41;34") + "\xDF\xDC" + end},
        {"the same cell again: its character alone", {{VGA[14], VGA[2]}, {VGA[14], VGA[2]}}, false,
         test::sgr("1;42;36") + "\xDF\xDF" + end},
        {"iCE: bright blue over bright red", {{VGA[12], VGA[9]}}, true, test::sgr("1;5;41;34") + "\xDF" + ice_end},
        {"iCE: bright blue alone is a full block, the shorter sequence", {{VGA[12], VGA[12]}}, true,
         test::sgr("1;40;34") + "\xDB" + ice_end},
        {"iCE: a space on bright blue once bright blue is the background", {{VGA[15], VGA[12]}, {VGA[12], VGA[12]}},
         true, test::sgr("1;5;44;37") + "\xDF " + ice_end},
    };
    for (const auto& c : cases) {
        for (const bool dither : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (dither ? ", /d" : ""));
            EXPECT_EQ(render(cells_picture(c.cells), best_options(dither, c.ice)), c.art + closing);
        }
    }
}

// --best matches against the VGA colours, which is what --vga asks for.
TEST(BestLines, VgaChangesNothing)
{
    RenderSettings vga = best_options(true);
    vga.vga = true;
    const Picture p =
        cells_picture({{{170, 85, 0}, {0, 85, 170}}, {{170, 170, 0}, {0, 170, 170}}, {{90, 60, 30}, {20, 40, 200}}});
    EXPECT_EQ(render(p, vga), render(p, best_options(true)));
}

TEST(BestLines, Utf8SequencesAndLineEnds)
{
    const Picture p = cells_picture({{VGA[12], VGA[9]}, {VGA[3], VGA[3]}});
    // The space's foreground is the one in force.
    EXPECT_EQ(render(p, best_options(true, true, true)), "\033[0;101;94m\xE2\x96\x80\033[0;43;94m \033[0m\n");
    const Picture q = cells_picture({{VGA[12], VGA[1]}, {VGA[3], VGA[3]}});
    EXPECT_EQ(render(q, best_options(true, false, true)), "\033[0;41;94m\xE2\x96\x80\033[0;43;94m \033[0m\n");
}

// What a --best CP437 art of 80-cell lines shows: the linear light of each
// half of every cell, row by row.
std::vector<std::vector<LinearRgb>> shown_halves(const std::string& art)
{
    std::vector<std::vector<LinearRgb>> rows;
    int fg = 7;
    int bg = 0;
    std::size_t cell = 0;
    for (std::size_t i = 0; i < art.size(); ++i) {
        if (art[i] == '\033') {
            const std::size_t m = art.find('m', i);
            std::string parameters = art.substr(i + 2, m - i - 2);
            bool bold = false;
            bool blink = false;
            std::size_t at = 0;
            while (at <= parameters.size()) {
                const std::size_t semicolon = std::min(parameters.find(';', at), parameters.size());
                const int p = std::stoi(parameters.substr(at, semicolon - at));
                bold = bold || p == 1;
                blink = blink || p == 5;
                fg = p >= 30 && p <= 37 ? p - 30 : fg;
                bg = p >= 40 && p <= 47 ? p - 40 : bg;
                at = semicolon + 1;
            }
            fg = fg % 8 + (bold ? 8 : 0);
            bg = bg % 8 + (blink ? 8 : 0);
            i = m;
            continue;
        }
        const auto c = static_cast<std::uint8_t>(art[i]);
        if (c == '\r' || c == '\n') {
            continue;
        }
        const std::size_t line = cell / 80;
        rows.resize(2 * line + 2);
        rows[2 * line].push_back(mix_linear(fg, bg, upper_quarters(c)));
        rows[2 * line + 1].push_back(mix_linear(fg, bg, lower_quarters(c)));
        ++cell;
    }
    return rows;
}

// A horizontal grey ramp, 80 x 64, black to white.
Picture grey_ramp()
{
    Picture p;
    p.format = PixelFormat::Rgb;
    p.width = 80;
    p.height = 64;
    p.pixels = allocate_bytes(80 * 64 * 3);
    for (std::size_t y = 0; y < 64; ++y) {
        for (std::size_t x = 0; x < 80; ++x) {
            std::memset(p.pixels.get() + (y * 80 + x) * 3, static_cast<int>((x * 255 + 39) / 79), 3);
        }
    }
    return p;
}

double lightness(double luminance)
{
    const double t = luminance / 65535;
    return t > 216.0 / 24389 ? 116 * std::cbrt(t) - 16 : t * 24389 / 27;
}

// Diffusion keeps the average: down the columns the ramp's light comes out
// as the ramp has it. Most of a pixel's error goes to the right, so a column
// alone swings by a few L* and its neighbours make up for it: the columns are
// read three at a time, as from a few steps away. Without diffusion each cell
// alone is nearest, so the lightness never falls along the ramp.
TEST(BestLines, AGreyRampKeepsItsLightness)
{
    const Picture ramp = grey_ramp();
    const std::vector<std::vector<LinearRgb>> dithered = shown_halves(render(ramp, best_options(true)));
    ASSERT_EQ(dithered.size(), 64U);
    for (std::size_t x = 0; x < 80; ++x) {
        double shown = 0;
        double wanted = 0;
        const std::size_t first = x == 0 ? 0 : x - 1;
        const std::size_t last = std::min<std::size_t>(x + 1, 79);
        for (std::size_t column = first; column <= last; ++column) {
            for (const auto& row : dithered) {
                shown += luminance_of(row[column]);
            }
            wanted += 64.0 * LINEAR[(column * 255 + 39) / 79];
        }
        SCOPED_TRACE(testing::Message() << "columns " << first << " to " << last);
        EXPECT_NEAR(lightness(shown / (64.0 * double(last - first + 1))),
                    lightness(wanted / (64.0 * double(last - first + 1))), 2.5);
    }
    const std::vector<std::vector<LinearRgb>> plain = shown_halves(render(ramp, best_options(false)));
    for (std::size_t x = 1; x < 80; ++x) {
        SCOPED_TRACE(testing::Message() << "column " << x);
        EXPECT_GE(luminance_of(plain[0][x]) + luminance_of(plain[1][x]),
                  luminance_of(plain[0][x - 1]) + luminance_of(plain[1][x - 1]));
    }
}

// /m: no sequence at all, light grey over black by lightness; it cancels iCE
// colour. A white picture is as light as the art can be: full blocks.
TEST(BestLines, MonochromeCells)
{
    RenderSettings mono = best_options(true, true);
    mono.mono = true;
    const std::string art = render(grey_ramp(), mono);
    EXPECT_EQ(art.find('\033'), std::string::npos);
    EXPECT_EQ(art.size(), 80U * 32U);
    EXPECT_EQ(art.substr(0, 4), "    ");
    EXPECT_EQ(art.substr(art.size() - 4), "\xDB\xDB\xDB\xDB");
    EXPECT_EQ(closest_mono_character(0, 3200), 220);
    EXPECT_EQ(closest_mono_character(3200, 0), 223);
    EXPECT_EQ(closest_mono_character(3200, 3200), 219);
}

// A pixel outside the picture shows the nearest row: a picture of one red row
// is red cells, not red over black, and the row above it under /o is the
// same; a picture of no rows under /o is a line of palette entry 0.
TEST(BestLines, RowsOutsideThePictureShowTheNearestRow)
{
    Picture one_row = cells_picture({{VGA[1], VGA[1]}});
    one_row.height = 1;
    RenderSettings offset = best_options(true);
    offset.offset_down = true;
    const std::string red = test::sgr("0;41;30") + " " + crlf("\033[40m\n");
    const std::string closing = crlf("\033[0;40;31m\n");
    EXPECT_EQ(render(one_row, best_options(true)), red + closing);
    EXPECT_EQ(render(one_row, offset), red + closing);
    Picture no_rows;
    no_rows.width = 2;
    no_rows.palette[0] = VGA[4];
    no_rows.pixels = allocate_bytes(1);
    EXPECT_EQ(render(no_rows, offset), test::sgr("0;44;30") + "  " + crlf("\033[40m\n") + closing);
    EXPECT_EQ(render(no_rows, best_options(true)), closing);
}

// The colour space: the text colours' CIELAB within 1/32 of a unit of the
// formula's, white at L* 100.
TEST(BestSpace, TheTextColoursInCielab)
{
    for (int k = 0; k < 16; ++k) {
        const LinearRgb c = text_colour_linear(k);
        const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
        const double r = c.r / 65535.0;
        const double g = c.g / 65535.0;
        const double b = c.b / 65535.0;
        const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
        const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
        const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
        const Lab lab = lab_of(c);
        SCOPED_TRACE(k);
        EXPECT_NEAR(lab.l / 32.0, 116 * f(y) - 16, 0.1);
        EXPECT_NEAR(lab.a / 32.0, 500 * (f(x) - f(y)), 0.15);
        EXPECT_NEAR(lab.b / 32.0, 200 * (f(y) - f(z)), 0.15);
    }
    EXPECT_EQ(lab_of(LinearRgb{65535, 65535, 65535}), (Lab{3200, 0, 0}));
    EXPECT_EQ(lab_of(LinearRgb{0, 0, 0}), (Lab{0, 0, 0}));
}

}  // namespace
}  // namespace kelvorn
