// The colour line encoders against the cell-by-cell rule, and the colour
// searches against a plain scan of every text colour and every pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "render/characters.hpp"
#include "render/colour_cell.hpp"
#include "render/colour_match.hpp"

namespace kelvorn {
namespace {

// The cell-by-cell rule, kept here as it was first written: a tracker of the
// classes and the pair in force, a key a cell.
struct RuleTracker {
    // Key of the upper and lower classes that the last cell left in force, or NO_KEY before the
    // first cell and after a dithered one.
    int classes = NO_KEY;
    // Key of the foreground and background pair in force. A split cell resets it to NO_KEY, since
    // two classes in one cell leave no single pair to carry on from.
    int pair = NO_KEY;
    // Key of the last sequence written. Cells that write nothing leave it alone, so it can differ
    // from both other keys.
    int shown = NO_KEY;
};

// Whether the cell writes its sequence; brings the tracker up to the cell.
bool rule_cell(RuleTracker& tracker, const CellColour& upper, const CellColour& lower, bool dither)
{
    const int t = upper.colour_class;
    // Dithering is judged on the upper pixel alone, and only where its two full colours differ;
    // with equal ones the cell is treated as plain even when dithering is on.
    const bool dithered = dither && upper.full_fg != upper.full_bg;
    const int dither_pair = pair_key(upper.dither_fg, upper.dither_bg);
    const bool split = upper.colour_class != lower.colour_class;
    const int classes = classes_key(upper.colour_class, lower.colour_class);
    // A split between classes takes precedence over dithering, so a cell whose upper pixel would
    // dither still gets the classes key when the lower pixel is of another class.
    const int key = split ? classes : dithered ? dither_pair : classes_key(t, t);
    // This has to be settled before the tracker is overwritten below. Matching either key is
    // enough: after a plain cell, a dithered one whose dither pair equals that cell's full pair
    // writes nothing.
    const bool in_force = key == tracker.classes || key == tracker.pair;
    tracker.shown = in_force ? tracker.shown : key;
    // The state moves on even when the cell wrote nothing. A dithered cell that passed silently
    // after a plain one still clears the classes, so the next plain cell finds no match there.
    tracker.classes = split ? classes : dithered ? NO_KEY : classes_key(t, t);
    tracker.pair = split ? NO_KEY : dithered ? dither_pair : pair_key(upper.full_fg, upper.full_bg);
    return !in_force;
}

// Colours where dithered, plain and split cells meet: the text colours, greys,
// the edges between the components' levels, and random ones.
std::vector<Rgb> test_colours()
{
    std::vector<Rgb> colours(TEXT_COLOURS.begin(), TEXT_COLOURS.end());
    for (int v = 0; v < 256; v += 8) {
        const auto c = static_cast<std::uint8_t>(v);
        colours.push_back(Rgb{c, c, c});
    }
    // Each level's complement to 255 is in the list too (42 and 213, 43 and 212, 85 and 170, 127
    // and 128), so the blue derived from red below also lands on an edge.
    const std::uint8_t edges[] = {0, 42, 43, 85, 127, 128, 170, 212, 213, 255};
    for (const std::uint8_t r : edges) {
        for (const std::uint8_t g : edges) {
            colours.push_back(Rgb{r, g, static_cast<std::uint8_t>(255 - r)});
        }
    }
    std::mt19937 random(2026);
    while (colours.size() < PALETTE_ENTRIES) {
        // Braces evaluate their items left to right, so the three draws go to red, green and blue
        // in a fixed order. With the fixed seed the colours are the same on every run; function
        // arguments would not promise that.
        colours.push_back(Rgb{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                              static_cast<std::uint8_t>(random())});
    }
    // The loop above only adds colours, so this trims the list should the fixed colours alone ever
    // outnumber the palette. Callers index the result with any palette entry.
    colours.resize(PALETTE_ENTRIES);
    return colours;
}

// What the cell encoder writes for a line of cells, one by one, each
// character as the glyphs write it.
std::string cells_one_by_one(const std::vector<CellColour>& upper, const std::vector<CellColour>& lower, bool dither,
                             const ColourStyle& style, CellTracker& tracker)
{
    std::string art;
    for (std::size_t x = 0; x < upper.size(); ++x) {
        char sequence[SEQUENCE_BYTES];
        char* cursor = sequence;
        // The encoder moves the cursor past what it writes, so a cell whose colours are already in
        // force leaves it at the start of the buffer and the append below adds nothing. The
        // tracker is the caller's, which lets the state run on from line to line.
        const std::uint8_t character = encode_colour_cell(tracker, upper[x], lower[x], dither, cursor, style.bright);
        art.append(sequence, cursor);
        // The glyph set is a template argument, so the style's run-time choice has to be turned
        // into one of two instantiations here.
        const Glyph g = style.glyphs == Glyphs::Utf8 ? glyph<Glyphs::Utf8>(character) : glyph<Glyphs::Cp437>(character);
        art.append(g.bytes, g.length);
    }
    return art;
}

// That a line and the tracker after it are what the cells give one by one.
void expect_cells_one_by_one(const std::string& line, const CellTracker& line_tracker,
                             const std::vector<CellColour>& upper, const std::vector<CellColour>& lower, bool dither,
                             const ColourStyle& style, CellTracker& cell_tracker)
{
    // The comparison also runs the cells and so advances cell_tracker, which is why it must come
    // before the tracker checks. Those checks catch a wrong final state at once, where the text
    // would show it only in some later line.
    ASSERT_EQ(line, cells_one_by_one(upper, lower, dither, style, cell_tracker));
    ASSERT_EQ(line_tracker.classes, cell_tracker.classes);
    ASSERT_EQ(line_tracker.pair, cell_tracker.pair);
    ASSERT_EQ(line_tracker.shown, cell_tracker.shown);
}

// Lines that meet every case of the line encoder: every pair of entries, runs
// of equal cells of every length up to 20 (so that counted repeats end at
// every place within a word), lower pixels of other entries of one class, and
// widths around 8 and 80.
std::vector<std::vector<std::uint8_t>> test_lines(std::size_t rows)
{
    std::vector<std::vector<std::uint8_t>> lines(rows);
    for (std::size_t y = 0; y < rows; ++y) {
        for (std::size_t x = 0; x < PALETTE_ENTRIES; ++x) {
            lines[y].push_back(static_cast<std::uint8_t>(y % 2 == 0 ? y / 2 : x));
        }
    }
    std::mt19937 random(22);
    for (const std::size_t width : {1U, 7U, 8U, 9U, 16U, 17U, 80U, 81U, 300U}) {
        for (int repeat = 0; repeat < 3; ++repeat) {
            std::vector<std::uint8_t> upper;
            std::vector<std::uint8_t> lower;
            while (upper.size() < width) {
                const auto u = static_cast<std::uint8_t>(random());
                // About a third of the runs start with equal upper and lower entries, which gives
                // unsplit cells far more often than two independent draws would.
                const auto l = static_cast<std::uint8_t>(random() % 3 == 0 ? u : random());
                const std::size_t run = 1 + random() % 20;
                // The width check cuts the last run short, so the line comes out at exactly the
                // width asked for.
                for (std::size_t i = 0; i < run && upper.size() < width; ++i) {
                    upper.push_back(u);
                    // Now and then another entry below, often one of the same class.
                    lower.push_back(random() % 7 == 0 ? static_cast<std::uint8_t>(random()) : l);
                }
            }
            lines.push_back(upper);
            lines.push_back(lower);
        }
    }
    return lines;
}

// Runs the encoder and the rule side by side on one cell, with or without a cell before it, and
// compares whether a sequence is written and the tracker left behind. The bytes of the sequence
// are not compared here.
TEST(ColourLine, TheCellEncoderKeepsTheRuleItWasFirstWrittenTo)
{
    const std::vector<Rgb> colours = test_colours();
    for (const ColourTable table : {ColourTable::Text, ColourTable::Vga}) {
        std::vector<CellColour> described;
        for (const Rgb c : colours) {
            described.push_back(describe_cell_colour(c, table));
        }
        for (const bool dither : {false, true}) {
            // Every pair of entries after cells of every kind: none, plain or
            // dithered ones of one entry, and split ones.
            for (const std::size_t before : {0U, 7U, 16U, 40U, 77U, 130U, 255U}) {
                // The remainder wraps the lower entry round the palette: after 255 come 0 and 99.
                // The first choice, the same entry twice, gives a cell that is not split.
                for (const std::size_t before_lower : {before, (before + 1) % 256, (before + 100) % 256}) {
                    for (std::size_t u = 0; u < described.size(); ++u) {
                        // The lower entry goes in steps of three, 0 to 255, which makes 86 lower
                        // entries for each upper one and keeps the number of combinations down.
                        for (std::size_t l = 0; l < described.size(); l += 3) {
                            CellTracker tracker;
                            RuleTracker rule;
                            char sequence[SEQUENCE_BYTES];
                            char* cursor = sequence;
                            // Entry 0 stands for no cell before, so both trackers are then still
                            // in their initial state.
                            if (before != 0) {
                                encode_colour_cell(tracker, described[before], described[before_lower], dither, cursor);
                                rule_cell(rule, described[before], described[before_lower], dither);
                            }
                            // Rewinding drops the earlier cell's sequence. Without it the cursor
                            // test below would count that cell's output, and two sequences would
                            // have to fit in a buffer meant for one.
                            cursor = sequence;
                            encode_colour_cell(tracker, described[u], described[l], dither, cursor);
                            const bool writes = rule_cell(rule, described[u], described[l], dither);
                            // A lambda, because the assertions evaluate their message only on
                            // failure; building these strings for every combination would be
                            // wasted work.
                            const auto where = [&] {
                                return std::to_string(u) + " over " + std::to_string(l) + " after " +
                                       std::to_string(before) + " over " + std::to_string(before_lower) +
                                       (dither ? ", dithering" : "");
                            };
                            ASSERT_EQ(cursor != sequence, writes) << where();
                            ASSERT_EQ(tracker.classes, rule.classes) << where();
                            ASSERT_EQ(tracker.pair, rule.pair) << where();
                            ASSERT_EQ(tracker.shown, rule.shown) << where();
                        }
                    }
                }
            }
        }
    }
}

// Encodes whole lines of palette indices and holds both the text and the tracker against the cell
// encoder fed with the same described entries.
TEST(ColourLine, LinesOfPaletteIndicesWriteWhatTheCellsWriteOneByOne)
{
    const std::vector<Rgb> colours = test_colours();
    Palette palette{};
    std::copy(colours.begin(), colours.end(), palette.begin());
    const auto lines = test_lines(2 * PALETTE_ENTRIES);
    for (const ColourTable table : {ColourTable::Text, ColourTable::Vga}) {
        const DescribedPalette described = describe_palette(palette, table);
        for (const bool dither : {false, true}) {
            // The looks are built for one dither setting, so the line encoder takes none itself,
            // while the cell-by-cell side is told the setting directly.
            const PaletteLooks looks = palette_looks(described, dither);
            // Two styles cover both values of each setting, though not all four combinations.
            for (const ColourStyle style : {ColourStyle{BrightForeground::Bold, Glyphs::Cp437},
                                            ColourStyle{BrightForeground::HighIntensity, Glyphs::Utf8}}) {
                // One tracker through all the lines, as a picture of 80 columns keeps it.
                CellTracker line_tracker;
                // Kept apart from the line encoder's tracker but started afresh with it, so both
                // carry their own state through the same lines.
                CellTracker cell_tracker;
                for (std::size_t y = 0; y + 1 < lines.size(); y += 2) {
                    SCOPED_TRACE("line " + std::to_string(y) + (dither ? ", dithering" : "") +
                                 (style.glyphs == Glyphs::Utf8 ? ", UTF-8" : ""));
                    const std::vector<std::uint8_t>& upper = lines[y];
                    const std::vector<std::uint8_t>& lower = lines[y + 1];
                    std::vector<CellColour> upper_cells;
                    std::vector<CellColour> lower_cells;
                    for (std::size_t x = 0; x < upper.size(); ++x) {
                        upper_cells.push_back(described[upper[x]]);
                        lower_cells.push_back(described[lower[x]]);
                    }
                    const auto columns = static_cast<std::int32_t>(upper.size());
                    // The encoder gets only a pointer to write through, so the room has to be
                    // sized beforehand for this width and glyph set.
                    std::vector<char> room(colour_line_bytes(upper.size(), style.glyphs));
                    char* end = encode_colour_line(upper.data(), lower.data(), columns, looks, style, line_tracker, room.data());
                    // A fatal assertion inside the helper returns only from the helper. This
                    // wrapper ends the test as well, so one mismatch does not set off failures in
                    // all the lines that inherit the tracker.
                    ASSERT_NO_FATAL_FAILURE(expect_cells_one_by_one(std::string(room.data(), end), line_tracker,
                                                                    upper_cells, lower_cells, dither, style,
                                                                    cell_tracker));
                }
            }
        }
    }
}

// Through the colour cache too, with more colours than it holds, so that
// colours are evicted and worked out again.
TEST(ColourLine, LinesOfColoursWriteWhatTheCellsWriteOneByOne)
{
    const std::vector<Rgb> colours = test_colours();
    std::vector<std::vector<std::uint8_t>> lines;
    for (const auto& indices : test_lines(8)) {
        std::vector<std::uint8_t> line;
        for (const std::uint8_t k : indices) {
            // Three bytes a pixel in the order red, green, blue, the layout that is read back
            // below at 3 * x.
            line.insert(line.end(), {colours[k].r, colours[k].g, colours[k].b});
        }
        lines.push_back(line);
    }
    std::mt19937 random(7);
    for (int y = 0; y < 4; ++y) {
        std::vector<std::uint8_t> line;
        // 5000 pixels of random colour a line; the four lines make two upper and lower pairs.
        for (std::size_t x = 0; x < 3 * 5000; ++x) {
            line.push_back(static_cast<std::uint8_t>(random()));
        }
        lines.push_back(line);
    }
    for (const ColourTable table : {ColourTable::Text, ColourTable::Vga}) {
        for (const bool dither : {false, true}) {
            // One cache for each table and dither setting, both set before its first use. The two
            // styles share it, so the second starts with whatever the first left there.
            ColourCache cache;
            cache.table = table;
            cache.dither = dither;
            for (const ColourStyle style : {ColourStyle{BrightForeground::Bold, Glyphs::Cp437},
                                            ColourStyle{BrightForeground::HighIntensity, Glyphs::Utf8}}) {
                CellTracker line_tracker;
                CellTracker cell_tracker;
                for (std::size_t y = 0; y + 1 < lines.size(); y += 2) {
                    SCOPED_TRACE("line " + std::to_string(y) + (dither ? ", dithering" : ""));
                    const std::vector<std::uint8_t>& upper = lines[y];
                    const std::vector<std::uint8_t>& lower = lines[y + 1];
                    std::vector<CellColour> upper_cells;
                    std::vector<CellColour> lower_cells;
                    for (std::size_t x = 0; x < upper.size() / 3; ++x) {
                        const auto described = [&](const std::vector<std::uint8_t>& row) {
                            const Rgb c{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
                            // Without dithering the expected cells are described by class alone.
                            // The trackers are compared after each line, so the kind of
                            // description matters to the pair key as well as to the text.
                            return dither ? describe_cell_colour(c, table) : describe_class_alone(c, table);
                        };
                        upper_cells.push_back(described(upper));
                        lower_cells.push_back(described(lower));
                    }
                    const auto columns = static_cast<std::int32_t>(upper.size() / 3);
                    std::vector<char> room(colour_line_bytes(upper.size() / 3, style.glyphs));
                    char* end = encode_colour_line_rgb(upper.data(), lower.data(), columns, cache, style, line_tracker, room.data());
                    ASSERT_NO_FATAL_FAILURE(expect_cells_one_by_one(std::string(room.data(), end), line_tracker,
                                                                    upper_cells, lower_cells, dither, style,
                                                                    cell_tracker));
                }
            }
        }
    }
}

// The searches as they were first written: every text colour, every pair, in
// order, the first of equals winning.
int scanned_nearest(Rgb c, ColourTable table)
{
    const TextColours& colours = text_colours(table);
    int best = 0;
    // Larger than any possible distance, which is at most 3 * 255 = 765, so the first colour is
    // always taken.
    int best_distance = 1 << 30;
    for (std::size_t k = 0; k < colours.size(); ++k) {
        const Rgb& t = colours[k];
        const int d = std::abs(t.r - c.r) + std::abs(t.g - c.g) + std::abs(t.b - c.b);
        // Strictly less, so of equally near colours the lowest index stays; the search under test
        // must settle ties the same way.
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<int>(k);
        }
    }
    return best;
}

// The count limits the backgrounds only: with 8, backgrounds 0 to 7 are tried, each with all 16
// foregrounds. Of equal pairs the lowest background wins, then the lowest foreground.
ColourPair scanned_pair(Rgb c, int count, ColourTable table)
{
    const TextColours& colours = text_colours(table);
    ColourPair best{};
    int best_distance = 1 << 30;
    for (int bg = 0; bg < std::min(count, 16); ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            const Rgb& f = colours[static_cast<std::size_t>(fg)];
            const Rgb& k = colours[static_cast<std::size_t>(bg)];
            // Twice the distance between the colour and the midpoint of the pair, which keeps
            // halves out of the integers. Levels 255 and 0 against 127 give 255 - 254 = 1, half a
            // level off.
            const int e = std::abs(f.r + k.r - 2 * c.r) + std::abs(f.g + k.g - 2 * c.g) + std::abs(f.b + k.b - 2 * c.b);
            if (e < best_distance) {
                best_distance = e;
                best = ColourPair{fg, bg};
            }
        }
    }
    return best;
}

TEST(ColourMatch, TheSearchesFindWhatAScanOfEveryColourAndPairFinds)
{
    // A grid of every 17th level, and the levels on either side of where the
    // text colours' components lie and halfway between them.
    std::vector<int> levels;
    for (int v = 0; v < 256; v += 17) {
        levels.push_back(v);
    }
    // 85 and 170 are left out because the grid already has them, as 5 * 17 and 10 * 17. With the
    // grid's 16 levels this makes 34, so 39304 colours for each table.
    for (const int v : {1, 41, 42, 43, 44, 84, 86, 126, 127, 128, 129, 169, 171, 211, 212, 213, 214, 254}) {
        levels.push_back(v);
    }
    for (const ColourTable table : {ColourTable::Text, ColourTable::Vga}) {
        for (const int r : levels) {
            for (const int g : levels) {
                for (const int b : levels) {
                    const Rgb c{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                static_cast<std::uint8_t>(b)};
                    ASSERT_EQ(nearest_text_colour(c, table), scanned_nearest(c, table)) << r << "," << g << "," << b;
                    for (const int count : {16, 8}) {
                        ASSERT_EQ(best_colour_pair(c, count, table), scanned_pair(c, count, table))
                            << r << "," << g << "," << b << " count " << count;
                    }
                }
            }
        }
        // Every count is tried only along one line of colours, since the full grid for all 16
        // would take eight times the pair searches above. Level 254, for example, gives the colour
        // 254, 1, 127.
        for (int count = 1; count <= 16; ++count) {
            for (const int v : levels) {
                const Rgb c{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                            static_cast<std::uint8_t>(v / 2)};
                ASSERT_EQ(best_colour_pair(c, count, table), scanned_pair(c, count, table)) << v << " count " << count;
            }
        }
    }
}

}  // namespace
}  // namespace kelvorn
