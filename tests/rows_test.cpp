// The drawing sink: rows go to its drawer as they come only where the loader
// says they are final, top row first, under a stage as the stage's colours;
// otherwise it keeps them as the keeping sink does. The size each kind wants
// a picture at, and pixels in any order, which give the picture that rows in
// order give.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "picture/rows.hpp"
#include "support/loaded.hpp"

namespace kelvorn {
namespace {

// The record that the drawer's two callbacks fill. A sink that draws nothing leaves it at these
// defaults, which the test relies on for its undrawn cases.
struct Drawn {
    int firsts = 0;
    PixelFormat format = PixelFormat::Indexed;  // what the drawer was told it is given
    std::vector<std::uint8_t> first_pixels;  // the first pixel of each row handed on
};

// The callbacks capture nothing and reach the record through the state pointer, so drawn has to
// outlive every sink that uses this drawer.
RowDrawer drawer_of(Drawn& drawn)
{
    return RowDrawer{&drawn,
                     [](void* state, const RowSink& sink) {
                         ++static_cast<Drawn*>(state)->firsts;
                         static_cast<Drawn*>(state)->format = sink.format;
                     },
                     [](void* state, const std::uint8_t* pixels) {
                         static_cast<Drawn*>(state)->first_pixels.push_back(pixels[0]);
                     }};
}

// Rows are drawn only if they are final, top-down and have a width; each undrawn case breaks at
// least one of these. The sink is driven in a loader's order: stage, begin_rows, rows_are_final,
// the rows, settle_stage, finish_rows.
TEST(DrawingSink, HandsRowsOnOnlyWhenTheyAreFinal)
{
    // Each value v turns into the colour (10 v, 10 v, 10 v).
    const RowStage stage{[](const RowStage&, const std::uint8_t* values, std::uint32_t count, std::uint8_t* colours) {
                             // Runs over colour bytes, three to a value: bytes 3, 4 and 5 all come
                             // from values[1]. The first pixels 1, 2 and 3 thus turn into 10, 20
                             // and 30.
                             for (std::uint32_t x = 0; x < 3 * count; ++x) {
                                 colours[x] = static_cast<std::uint8_t>(10 * values[x / 3]);
                             }
                         },
                         {},
                         6};
    const struct {
        const char* name;
        bool final;
        RowOrder order;
        bool staged;
        std::int32_t width;
        bool drawn;
    } cases[] = {
        {"final, top-down", true, RowOrder::TopDown, false, 90, true},
        {"not said to be final", false, RowOrder::TopDown, false, 90, false},
        {"final, but bottom-up", true, RowOrder::BottomUp, false, 90, false},
        {"final, under a stage: the stage's colours", true, RowOrder::TopDown, true, 90, true},
        {"not said to be final, under a stage", false, RowOrder::TopDown, true, 90, false},
        {"final, but no width", true, RowOrder::TopDown, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn drawn;
        RowSink sink = drawing_sink(drawer_of(drawn));
        if (c.staged) {
            use_stage(sink, stage);
        }
        ASSERT_TRUE(begin_rows(sink, c.width, 3, PixelFormat::Indexed, c.order, true));
        // Said after begin_rows and before the first row is asked for, so that the sink can hand
        // on every row from the top.
        if (c.final) {
            rows_are_final(sink, 8);
        }
        // A width of 90 is cut to the 80 columns that are drawn.
        EXPECT_EQ(row_columns(sink), c.width == 0 ? 0U : 80U);
        for (std::uint8_t y = 0; y < 3; ++y) {
            std::uint8_t* row = next_row(sink);
            ASSERT_NE(row, nullptr);
            // Without a width, next_row still gives a pointer that is not null, but the row has no
            // column, so row[0] must not be written.
            if (c.width > 0) {
                std::fill_n(row, row_columns(sink), std::uint8_t{0});
                // Numbers the rows 1, 2, 3 in their first pixel, so the record shows a lost,
                // repeated or misplaced row.
                row[0] = static_cast<std::uint8_t>(y + 1);
            }
            commit_row(sink);
        }
        ASSERT_TRUE(settle_stage(sink, RowStage{}));
        Picture picture;
        const std::uint8_t fill[MAX_PIXEL_BYTES] = {};
        finish_rows(sink, fill, picture);
        EXPECT_EQ(rows_drawn(sink), c.drawn);
        EXPECT_EQ(drawn.firsts, c.drawn ? 1 : 0);
        std::vector<std::uint8_t> handed;
        if (c.drawn) {
            handed = c.staged ? std::vector<std::uint8_t>{10, 20, 30} : std::vector<std::uint8_t>{1, 2, 3};
        }
        EXPECT_EQ(drawn.first_pixels, handed);
        // A staged case that is not drawn expects Indexed too, since the drawer was never called
        // and the record keeps its default.
        EXPECT_EQ(drawn.format, c.drawn && c.staged ? PixelFormat::Rgb : PixelFormat::Indexed);
        // The pixels end up in one place only: rows that were drawn leave the picture without any,
        // while rows that were kept are in it, even at width 0.
        EXPECT_EQ(picture.pixels != nullptr, !c.drawn);
    }
}

RowSink sink_of(SinkKind kind, const FitBox& box = {})
{
    RowSink sink;
    sink.kind = kind;
    sink.box = box;
    return sink;
}

// A character cell shows two pixel rows, so --height 10 allows 20 rows, and 20 * 4000 / 3000
// rounds to 27 columns. Under the offset the first line's upper half lies outside the picture,
// which leaves 19 rows and 25 columns. A picture smaller than the box is not enlarged, and the
// keeping and drawing kinds limit the width alone.
TEST(WantedSize, IsTheFitForAFittingSinkAndTheHeldColumnsElse)
{
    const struct {
        const char* name;
        SinkKind kind;
        FitBox box;
        std::int64_t width;
        std::int64_t height;
        FitSize wanted;
    } cases[] = {
        {"fit, 80 columns", SinkKind::Fit, {}, 4000, 3000, {80, 60}},
        {"fit, --width 200", SinkKind::Fit, {200, 0, false}, 4000, 3000, {200, 150}},
        {"fit, --height 10", SinkKind::Fit, {0, 10, false}, 4000, 3000, {27, 20}},
        {"fit, --height 10 under the offset", SinkKind::Fit, {0, 10, true}, 4000, 3000, {25, 19}},
        {"fit, narrower than the box", SinkKind::Fit, {}, 40, 30, {40, 30}},
        {"fit, no width", SinkKind::Fit, {}, 0, 30, {0, 30}},
        {"keep, wide", SinkKind::KeepDrawnColumns, {}, 4000, 3000, {80, 3000}},
        {"keep, narrow", SinkKind::KeepDrawnColumns, {}, 40, 7, {40, 7}},
        {"draw, wide", SinkKind::Draw, {}, 4000, 3000, {80, 3000}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wanted_size(sink_of(c.kind, c.box), c.width, c.height), c.wanted) << c.name;
    }
}

// A picture, its rows given in order, and its pixels given in any order:
// one at a time in a shuffled order, or a row's columns at x0, x0 + dx, ...
// in the passes of an interlaced file.
TEST(PixelsInAnyOrder, GiveThePictureRowsInOrderGive)
{
    // 170 columns are more than any sink here holds, and no whole multiple of 80 or 40, so fitting
    // cannot simply take equal blocks of whole columns. The odd height gives the passes 31 even
    // rows and 30 odd ones.
    const std::int32_t w = 170;
    const std::int32_t h = 61;
    Palette palette{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        // Green, 255 - k, differs for every k, so no two indices share a colour and a mixed-up
        // index shows.
        palette[k] = Rgb{static_cast<std::uint8_t>(k * 7), static_cast<std::uint8_t>(255 - k), static_cast<std::uint8_t>(k * 3)};
    }
    // Computes each byte from its place, so both sinks can be fed the same picture in different
    // orders: x 1, y 2, c 1 gives 31 + 34 + 85 + 2 = 152. The x * y term keeps one row from being
    // another with a constant added.
    const auto value_at = [](std::int64_t x, std::int64_t y, std::uint32_t c) {
        return static_cast<std::uint8_t>((x * 31 + y * 17 + c * 85 + x * y) % 256);
    };
    const struct {
        const char* name;
        // The Draw kind has no drawer here, and its rows are never said to be final, so it must
        // keep them as KeepDrawnColumns does.
        SinkKind kind;
        FitBox box;
    } sinks[] = {
        {"fit", SinkKind::Fit, {}},
        {"fit, --width 40", SinkKind::Fit, {40, 0, false}},
        {"fit, --height 7", SinkKind::Fit, {0, 7, false}},
        {"keep", SinkKind::KeepDrawnColumns, {}},
        {"draw", SinkKind::Draw, {}},
    };
    for (const PixelFormat format : {PixelFormat::Rgb, PixelFormat::Indexed}) {
        const std::uint32_t size = pixel_bytes(format);
        for (const auto& s : sinks) {
            for (const bool passes : {false, true}) {
                SCOPED_TRACE(std::string(s.name) + (format == PixelFormat::Rgb ? ", colours" : ", indices") +
                             (passes ? ", passes" : ", shuffled"));
                RowSink in_order = sink_of(s.kind, s.box);
                use_palette(in_order, palette);
                ASSERT_TRUE(begin_rows(in_order, w, h, format, RowOrder::TopDown, false));
                for (std::int64_t y = 0; y < h; ++y) {
                    std::uint8_t* row = next_row(in_order);
                    ASSERT_NE(row, nullptr);
                    // Writes as many columns as the sink asks for, which may be fewer than w. With
                    // three bytes to a pixel, byte 7 is column 2, channel 1.
                    for (std::uint32_t i = 0; i < row_columns(in_order) * size; ++i) {
                        row[i] = value_at(i / size, y, i % size);
                    }
                    commit_row(in_order);
                }

                RowSink any_order = sink_of(s.kind, s.box);
                ScatteredRows rows;
                // The pixels are gathered in rows, and any_order gets them only at hand_rows_on;
                // unlike in_order, it is not begun here by a call of begin_rows.
                ASSERT_TRUE(begin_scattered_rows(rows, any_order, w, h, format, palette));
                if (passes) {
                    // Rows 0, 2, 4, ... in two passes of the even and the odd columns, then the odd rows at once.
                    for (const auto& [y0, x0, dx] : {std::array<std::int64_t, 3>{0, 0, 2}, {0, 1, 2}, {1, 0, 1}}) {
                        for (std::int64_t y = y0; y < h; y += 2) {
                            std::vector<std::uint8_t> pixels;
                            // Packs the pass's pixels without gaps: x0 1 and dx 2 take columns 1,
                            // 3, ... 169, which are 85 pixels. put_row_pixels spreads them out
                            // again by x0 and dx.
                            for (std::int64_t x = x0; x < w; x += dx) {
                                for (std::uint32_t c = 0; c < size; ++c) {
                                    pixels.push_back(value_at(x, y, c));
                                }
                            }
                            // The count is in pixels, not bytes: 255 bytes of colours are 85
                            // pixels.
                            ASSERT_TRUE(put_row_pixels(rows, y, x0, dx, pixels.data(),
                                                       static_cast<std::uint32_t>(pixels.size() / size)));
                        }
                    }
                } else {
                    std::vector<std::int64_t> order(static_cast<std::size_t>(w) * h);
                    std::iota(order.begin(), order.end(), 0);
                    // Each of the 10370 places occurs once, so every pixel is put exactly once.
                    // The fixed seed repeats the same order on every run with the same library.
                    std::shuffle(order.begin(), order.end(), std::mt19937(7));
                    for (const std::int64_t at : order) {
                        // A place is split by the width: 345 is column 5 of row 2. All three
                        // values are filled in for either format; for indices the first alone is
                        // the pixel.
                        const std::uint8_t pixel[3] = {value_at(at % w, at / w, 0), value_at(at % w, at / w, 1),
                                                       value_at(at % w, at / w, 2)};
                        ASSERT_TRUE(put_pixel(rows, at % w, at / w, pixel));
                    }
                }
                // Comes after the last pixel, since only then is every row complete, and before
                // finish_rows, which makes the picture from what the sink was given.
                ASSERT_TRUE(hand_rows_on(rows, any_order));

                const std::uint8_t fill[MAX_PIXEL_BYTES] = {};
                Picture expected;
                finish_rows(in_order, fill, expected);
                Picture got;
                finish_rows(any_order, fill, got);
                expected.width = got.width = w;  // as the loader sets them
                expected.height = got.height = h;
                EXPECT_EQ(got.format, expected.format);
                EXPECT_EQ(got.fitted_width, expected.fitted_width);
                EXPECT_EQ(got.fitted_height, expected.fitted_height);
                EXPECT_EQ(test::held_pixels(got), test::held_pixels(expected));
            }
        }
    }
}

}  // namespace
}  // namespace kelvorn
