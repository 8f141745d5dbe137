// Colour matching against the text colours, and colour cell encoding.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "picture/allocation.hpp"
#include "render/colour_cell.hpp"
#include "render/colour_match.hpp"
#include "render/render.hpp"
#include "support/files.hpp"

namespace kelvorn {
namespace {

using test::crlf;
using test::sgr;

// Checks how colours are matched to the 16 text colours and how the matches become terminal cells.
// The matching tests compare the nearest entry and the best foreground and background pair with
// fixed rows, recompute the errors with the helpers here, and sweep grids of colours for relations
// that must hold between the searches and between the two tables. The cell tests encode each run
// of cells through one tracker, since what a cell writes depends on the cells before it. The last
// tests render whole pictures and look at the bytes written.
int distance(Rgb a, Rgb b)
{
    // The channels are subtracted as ints, so a difference can go below zero before abs: (0, 170,
    // 170) against entry 6, (0, 85, 170), gives 0 + 85 + 0 = 85.
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Text colour number k; a number out of range fails the test instead of reading past the table.
const Rgb& text_colour(int k)
{
    return TEXT_COLOURS.at(static_cast<std::size_t>(k));
}

// Twice the distance from c to the average of the pair's colours, which avoids halving and keeps
// the sum exact. For (128, 128, 128) and {15, 0} each channel gives |255 + 0 - 256| = 1, so the
// result is 3. One colour paired with itself scores double its distance(): (255, 0, 0) with {1, 1}
// gives 170, from 85.
int pair_distance(ColourPair p, Rgb c)
{
    const Rgb& f = text_colour(p.fg);
    const Rgb& b = text_colour(p.bg);
    return std::abs(f.r + b.r - 2 * c.r) + std::abs(f.g + b.g - 2 * c.g) + std::abs(f.b + b.b - 2 * c.b);
}

TEST(ColourMatch, ClassesAndPairs)
{
    // Some rows pin ties. (170, 85, 0) is 85 away from both entry 1 and entry 3 and must be class
    // 1. For (64, 64, 64) the pair {8, 8} would score 2 * 63 = 126, the same as the expected {7,
    // 0}, so a changed search order can fail here while the errors still agree.
    const struct {
        Rgb colour;
        int colour_class, d;
        ColourPair full;
        int full_e;
        ColourPair dither;
        int dither_e;
    } cases[] = {
        {{0, 0, 0}, 0, 0, {0, 0}, 0, {0, 0}, 0},
        {{128, 128, 128}, 7, 126, {15, 0}, 3, {15, 0}, 3},
        {{127, 127, 127}, 8, 126, {15, 0}, 3, {15, 0}, 3},
        {{255, 0, 0}, 1, 85, {1, 1}, 170, {1, 1}, 170},
        {{0, 170, 170}, 6, 85, {6, 6}, 170, {6, 6}, 170},
        {{170, 85, 0}, 1, 85, {3, 1}, 0, {3, 1}, 0},
        {{170, 255, 255}, 14, 85, {15, 14}, 0, {14, 7}, 255},
        {{255, 255, 255}, 15, 0, {15, 15}, 0, {15, 7}, 255},
        {{64, 64, 64}, 8, 63, {7, 0}, 126, {7, 0}, 126},
        {{149, 213, 170}, 7, 64, {15, 10}, 126, {7, 7}, 128},
    };
    for (const auto& c : cases) {
        std::ostringstream name;
        // The braces turn each channel into an int; a byte would be streamed as a character.
        name << "(" << int{c.colour.r} << ", " << int{c.colour.g} << ", " << int{c.colour.b} << ")";
        SCOPED_TRACE(name.str());
        const int k = nearest_text_colour(c.colour);
        EXPECT_EQ(k, c.colour_class);
        EXPECT_EQ(distance(text_colour(k), c.colour), c.d);
        const ColourPair full = best_colour_pair(c.colour, 16);
        EXPECT_EQ(full, c.full) << full.fg << "," << full.bg;
        EXPECT_EQ(pair_distance(full, c.colour), c.full_e);
        // The count limits the background only: with 8 it must stay below 8, while the foreground
        // may still be 15. White therefore goes from {15, 15}, error 0, to {15, 7}, error 3 * |255
        // + 170 - 510| = 255.
        const ColourPair dither = best_colour_pair(c.colour, 8);
        EXPECT_EQ(dither, c.dither) << dither.fg << "," << dither.bg;
        EXPECT_EQ(pair_distance(dither, c.colour), c.dither_e);
    }
}

TEST(ColourMatch, TableEntriesThreeAndSixAreTheMatchingOnes)
{
    EXPECT_EQ(TEXT_COLOURS[3], (Rgb{170, 170, 0}));
    EXPECT_EQ(TEXT_COLOURS[6], (Rgb{0, 85, 170}));
    // An entry is at distance 0 from itself, so two entries of the same colour would make one of
    // their numbers fail here.
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(nearest_text_colour(text_colour(k)), k);
    }
}

// The relations between the two searches hold for every colour of a coarse grid.
TEST(ColourMatch, PairsHaveFgNotBelowBgAndSingleColourPairsAreTheClass)
{
    // The counters are ints because a byte would wrap after 255 and the loop would not end. A step
    // of 15 reaches 255 exactly, giving 18 values a channel and 5832 colours.
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 15) {
                const Rgb c{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
                const ColourPair full = best_colour_pair(c, 16);
                const ColourPair dither = best_colour_pair(c, 8);
                ASSERT_GE(full.fg, full.bg);
                ASSERT_LT(dither.bg, 8);
                // A pair {k, k} scores twice the distance to k, so when such a pair wins, k must
                // also win the single-colour search, ties included.
                if (full.fg == full.bg) {
                    ASSERT_EQ(full.fg, nearest_text_colour(c)) << r << "," << g << "," << b;
                }
                // A winner among all 16 backgrounds whose background is at most 7 is also a
                // candidate of the narrower search, which must then choose it too. This holds only
                // while both searches break ties alike.
                if (full.bg <= 7) {
                    ASSERT_EQ(dither, full) << r << "," << g << "," << b;
                }
            }
        }
    }
}

std::string rgb_name(Rgb c)
{
    std::ostringstream name;
    name << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
    return name.str();
}

TEST(ColourMatch, TheVgaTableDiffersInEntriesThreeAndSixAlone)
{
    for (std::size_t k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        if (k == 3) {
            EXPECT_EQ(VGA_TEXT_COLOURS[k], (Rgb{170, 85, 0}));
        } else if (k == 6) {
            EXPECT_EQ(VGA_TEXT_COLOURS[k], (Rgb{0, 170, 170}));
        } else {
            EXPECT_EQ(VGA_TEXT_COLOURS[k], TEXT_COLOURS[k]);
        }
    }
    // Addresses are compared, not contents: text_colours must hand out the table itself, and a
    // reference to an equal copy would fail.
    EXPECT_EQ(&text_colours(ColourTable::Text), &TEXT_COLOURS);
    EXPECT_EQ(&text_colours(ColourTable::Vga), &VGA_TEXT_COLOURS);
}

TEST(ColourMatch, VgaColoursAreMatchedByTheVgaTable)
{
    // Navy shows why the table matters. It is 34 + 23 + 24 = 81 from entry 6 of the text table,
    // (0, 85, 170), but 34 + 108 + 24 = 166 from VGA's (0, 170, 170), so by VGA entry 4, (0, 0,
    // 170), wins at 120.
    const struct {
        const char* name;
        Rgb colour;
        ColourTable table;
        int colour_class;
        ColourPair full;
        ColourPair dither;
    } cases[] = {
        // Dithered, navy is a mix of bright blue and black by either table.
        {"navy: teal by the table", {34, 62, 146}, ColourTable::Text, 6, {12, 0}, {12, 0}},
        {"navy: blue by VGA", {34, 62, 146}, ColourTable::Vga, 4, {12, 0}, {12, 0}},
        {"VGA brown: red by the table", {170, 85, 0}, ColourTable::Text, 1, {3, 1}, {3, 1}},
        {"VGA brown: itself by VGA", {170, 85, 0}, ColourTable::Vga, 3, {3, 3}, {3, 3}},
        {"VGA cyan: the table's cyan, 85 away", {0, 170, 170}, ColourTable::Text, 6, {6, 6}, {6, 6}},
        {"VGA cyan: itself by VGA", {0, 170, 170}, ColourTable::Vga, 6, {6, 6}, {6, 6}},
        {"the table's yellow by VGA: brown, 85 away", {170, 170, 0}, ColourTable::Vga, 3, {3, 3}, {3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nearest_text_colour(c.colour, c.table), c.colour_class);
        const ColourPair full = best_colour_pair(c.colour, 16, c.table);
        EXPECT_EQ(full, c.full) << full.fg << "," << full.bg;
        const ColourPair dither = best_colour_pair(c.colour, 8, c.table);
        EXPECT_EQ(dither, c.dither) << dither.fg << "," << dither.bg;
    }
    // These are the two entries that VGA changes, so each must come back as itself through the VGA
    // table.
    for (const Rgb exact : {Rgb{170, 85, 0}, Rgb{0, 170, 170}}) {
        SCOPED_TRACE(rgb_name(exact));
        const int k = nearest_text_colour(exact, ColourTable::Vga);
        EXPECT_EQ(VGA_TEXT_COLOURS.at(static_cast<std::size_t>(k)), exact);
    }
}

bool involves_three_or_six(int k) { return k == 3 || k == 6; }
// A pair counts when either half is 3 or 6, as one changed half is enough to change its average.
bool involves_three_or_six(ColourPair p) { return involves_three_or_six(p.fg) || involves_three_or_six(p.bg); }

// Only entries 3 and 6 differ, so a colour matched to neither by either table is
// matched alike by both, in both searches.
TEST(ColourMatch, VgaChangesOnlyMatchesThatInvolveEntriesThreeOrSix)
{
    // A step of 17 lands on 85, 170 and 255, so the grid holds exact table colours as well as
    // colours between them.
    for (int r = 0; r < 256; r += 17) {
        for (int g = 0; g < 256; g += 17) {
            for (int b = 0; b < 256; b += 17) {
                const Rgb c{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
                const int text = nearest_text_colour(c);
                const int vga = nearest_text_colour(c, ColourTable::Vga);
                // Both results must be free of 3 and 6 before they can be compared: navy is 6 by
                // one table and 4 by the other, and rightly so.
                if (!involves_three_or_six(text) && !involves_three_or_six(vga)) {
                    ASSERT_EQ(vga, text) << rgb_name(c);
                }
                for (const int count : {16, 8}) {
                    const ColourPair text_pair = best_colour_pair(c, count);
                    const ColourPair vga_pair = best_colour_pair(c, count, ColourTable::Vga);
                    if (!involves_three_or_six(text_pair) && !involves_three_or_six(vga_pair)) {
                        ASSERT_EQ(vga_pair, text_pair) << rgb_name(c) << " count " << count;
                    }
                }
            }
        }
    }
}

// One cell of the given colours: its sequence, if any, and its character.
std::string encode_cell(CellTracker& tracker, Rgb upper, Rgb lower, bool dither)
{
    char sequence[SEQUENCE_BYTES];
    char* cursor = sequence;
    // The call moves cursor past the bytes it writes, so it has to finish before the string is
    // built from sequence to cursor. When no sequence is needed cursor stays put and only the
    // character is returned.
    const std::uint8_t character =
        encode_colour_cell(tracker, describe_cell_colour(upper), describe_cell_colour(lower), dither, cursor);
    return std::string(sequence, cursor) + static_cast<char>(character);
}

// A run of cells, each given as its upper and lower colour, from a fresh tracker.
std::string encode_run(std::initializer_list<std::pair<Rgb, Rgb>> cells, bool dither)
{
    // One tracker serves the whole run, which lets a later cell leave out a sequence that still
    // holds; a tracker for each cell would write every sequence again.
    CellTracker tracker;
    std::string art;
    for (const auto& [upper, lower] : cells) {
        art += encode_cell(tracker, upper, lower, dither);
    }
    return art;
}

std::pair<Rgb, Rgb> both(Rgb c) { return {c, c}; }

TEST(ColourCell, CellsAndRuns)
{
    const Rgb red{255, 0, 0}, white{255, 255, 255}, black{0, 0, 0}, grey128{128, 128, 128},
        grey127{127, 127, 127}, grey64{64, 64, 64}, grey170{170, 170, 170}, mint{149, 213, 170};
    // In the expected sequences the first number makes the foreground bright (1) or normal (0), 3x
    // sets the foreground and 4x the background. \xDF and \xDC are the upper and lower half
    // blocks, \xDB the full block, \xB1 the medium shade, and a space shows the background alone.
    // Brightness reaches only the foreground, so black over white needs \xDC with white as the
    // foreground.
    const struct {
        const char* name;
        // The list does not own its pairs: they live as long as this array does, so a list copied
        // out of the test would dangle.
        std::initializer_list<std::pair<Rgb, Rgb>> cells;
        bool dither;
        std::string expected;
    } cases[] = {
        {"plain red twice", {both(red), both(red)}, false, sgr("0;41;30") + "  "},
        {"white over black", {{white, black}}, false, sgr("1;37;40") + "\xDF"},
        {"black over white", {{black, white}}, false, sgr("1;40;37") + "\xDC"},
        {"blue over red", {{{0, 0, 170}, {170, 0, 0}}}, false, sgr("0;44;31") + "\xDC"},
        {"both bright: lower shown normal", {{{85, 85, 255}, {255, 85, 85}}}, false, sgr("1;34;41") + "\xDF"},
        {"grey 128 plain", {both(grey128)}, false, sgr("0;47;30") + " "},
        {"grey 128 dithered", {both(grey128)}, true, sgr("1;37;40") + "\xB1"},
        {"grey 64 plain", {both(grey64)}, false, sgr("1;30;40") + "\xDB"},
        {"grey 64 dithered", {both(grey64)}, true, sgr("0;37;40") + "\xB1"},
        {"mint: shade of one colour", {both(mint)}, true, sgr("0;37;47") + "\xB1"},
        {"pair from the upper colour alone", {{grey128, grey170}}, true, sgr("1;37;40") + "\xB1"},
        {"dithered cells of one pair, other classes", {both(grey128), both(grey127)}, true, sgr("1;37;40") + "\xB1\xB1"},
        {"dithered after plain of the same pair", {both(grey170), both(mint)}, true, sgr("0;47;30") + "  "},
        {"split cells of one classes match", {{white, black}, {white, black}}, false, sgr("1;37;40") + "\xDF\xDF"},
        {"split after plain never matches", {both(white), {white, black}}, false,
         sgr("1;37;40") + "\xDB" + sgr("1;37;40") + "\xDF"},
        {"plain after split never matches", {{white, black}, both(white)}, false,
         sgr("1;37;40") + "\xDF" + sgr("1;37;40") + "\xDB"},
        {"dithered after split never matches", {{grey128, black}, both(grey128)}, true,
         sgr("0;47;30") + "\xDC" + sgr("1;37;40") + "\xB1"},
        // Each cell shows its own colours: a plain cell after a dithered cell of its
        // class writes its own sequence.
        {"plain after dithered of its class", {both(grey128), both(grey170)}, true,
         sgr("1;37;40") + "\xB1" + sgr("0;47;30") + " "},
        {"plain after dithered of its class, then plain", {both(grey128), both(grey170), both(grey170)}, true,
         sgr("1;37;40") + "\xB1" + sgr("0;47;30") + "  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_run(c.cells, c.dither), c.expected);
    }
}

// Defines what an unchanged tracker means for the test below. State added to CellTracker has to be
// compared here too, or a change in it goes unnoticed.
bool operator==(const CellTracker& a, const CellTracker& b)
{
    return a.classes == b.classes && a.pair == b.pair && a.shown == b.shown;
}

// The renderer writes a cell equal to the one before it as that cell's
// character alone; that is right only if the encoder, given the same cell again
// straight after, writes nothing and leaves the tracker as it was. Every kind of
// cell after every kind of predecessor.
TEST(ColourCell, TheSameCellAgainWritesNothingAndChangesNothing)
{
    const Rgb white{255, 255, 255}, black{0, 0, 0}, grey128{128, 128, 128}, grey127{127, 127, 127},
        grey170{170, 170, 170}, mint{149, 213, 170}, blue{0, 0, 170};
    const struct {
        const char* name;
        Rgb upper, lower;
    } cells[] = {
        {"split, bright upper", white, black},
        {"split, bright lower", black, white},
        {"split, both normal", blue, black},
        {"plain, bright", grey127, grey127},
        {"plain or dithered of class 7", grey128, grey128},
        {"plain of class 7", grey170, grey170},
        {"shade of one colour", mint, mint},
        {"dithered pair from the upper colour", grey128, grey170},
    };
    // Two modes, eight predecessors and eight cells give 128 combinations, each starting from a
    // tracker of its own.
    for (const bool dither : {false, true}) {
        for (const auto& before : cells) {
            for (const auto& cell : cells) {
                SCOPED_TRACE(std::string(cell.name) + " after " + before.name + (dither ? ", dithering" : ""));
                CellTracker tracker;
                // The returned text is dropped; the call is made only for the state it leaves in
                // the tracker.
                encode_cell(tracker, before.upper, before.lower, dither);
                const std::string first = encode_cell(tracker, cell.upper, cell.lower, dither);
                const CellTracker after_first = tracker;
                // encode_cell ends its text with exactly one character byte, so the last byte of
                // first is all the repeat may give. White over black first gives its sequence and
                // \xDF, then \xDF alone.
                EXPECT_EQ(encode_cell(tracker, cell.upper, cell.lower, dither), first.substr(first.size() - 1));
                EXPECT_TRUE(tracker == after_first);
            }
        }
    }
}

TEST(ColourCell, NoShadeWithoutDithering)
{
    Picture p;
    p.width = 64;
    p.height = 8;
    p.pixels = allocate_bytes(64 * 8);
    for (int i = 0; i < 64 * 8; ++i) {
        // The 512 pixels run through entries 0 to 255 twice. With 64 pixels a row, each cell joins
        // an entry k with entry k + 64, so many different colour pairs are tried.
        p.pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 256);
    }
    for (std::size_t k = 0; k < 256; ++k) {
        p.palette[k] = Rgb{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                           static_cast<std::uint8_t>(k * 7)};
    }
    test::Capture capture;
    render_picture(p, RenderSettings{}, capture.out());
    EXPECT_EQ(capture.text().find('\xB1'), std::string::npos);
}

// Runs of equal cells take a short way through the renderer; they must write
// what the cell encoder writes: entries A (170, 170, 170) and B (149, 213, 170)
// in the row A A B B A, dithering on.
TEST(ColourCell, RunsOfEqualCellsInAPicture)
{
    Picture p;
    p.width = 5;
    p.height = 2;
    p.pixels = allocate_bytes(10);
    const std::uint8_t row[] = {1, 1, 2, 2, 1};
    // Both rows are the same, so every cell has equal halves and none is drawn as a split cell.
    std::copy(row, row + 5, p.pixels.get());
    std::copy(row, row + 5, p.pixels.get() + 5);
    p.palette[1] = Rgb{170, 170, 170};
    p.palette[2] = Rgb{149, 213, 170};
    test::Capture capture;
    render_picture(p, RenderSettings{true, false, false}, capture.out());
    // B's dither pair (7, 7) is the pair A left: B repeats A's space; A after B
    // writes its own sequence again.
    EXPECT_EQ(capture.text(), sgr("0;47;30") + "    " + sgr("0;47;30") + " " + crlf("\033[40m\n\033[0;40;31m\n"));
}

TEST(ColourCell, EveryLineOfANarrowPictureStartsWithItsSequence)
{
    // 2 x 4, every pixel (0, 0, 170): the second line writes its sequence again
    // instead of showing on the black that "\033[40m" left.
    Picture p;
    p.width = 2;
    p.height = 4;
    p.pixels = allocate_bytes(8);
    std::fill(p.pixels.get(), p.pixels.get() + 8, 1);
    p.palette[1] = Rgb{0, 0, 170};
    test::Capture capture;
    render_picture(p, RenderSettings{}, capture.out());
    // Four rows make two lines of two cells. The second cell of a line repeats the first and adds
    // only its space.
    const std::string line = sgr("0;44;30") + "  " + crlf("\033[40m\n");
    EXPECT_EQ(capture.text(), line + line + crlf("\033[0;40;31m\n"));
}

}  // namespace
}  // namespace kelvorn
