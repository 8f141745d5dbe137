// The drawing sink: rows go to its drawer as they come only where the loader
// says they are final, top row first, under a stage as the stage's colours;
// otherwise it keeps them as the keeping sink does.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "picture/rows.hpp"

namespace kelvorn {
namespace {

struct Drawn {
    int firsts = 0;
    PixelFormat format = PixelFormat::Indexed;  // what the drawer was told it is given
    std::vector<std::uint8_t> first_pixels;  // the first pixel of each row handed on
};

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

TEST(DrawingSink, HandsRowsOnOnlyWhenTheyAreFinal)
{
    // Each value v turns into the colour (10 v, 10 v, 10 v).
    const RowStage stage{[](const RowStage&, const std::uint8_t* values, std::uint32_t count, std::uint8_t* colours) {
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
        if (c.final) {
            rows_are_final(sink, 8);
        }
        EXPECT_EQ(row_columns(sink), c.width == 0 ? 0U : 80U);
        for (std::uint8_t y = 0; y < 3; ++y) {
            std::uint8_t* row = next_row(sink);
            ASSERT_NE(row, nullptr);
            if (c.width > 0) {
                std::fill_n(row, row_columns(sink), std::uint8_t{0});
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
        EXPECT_EQ(drawn.format, c.drawn && c.staged ? PixelFormat::Rgb : PixelFormat::Indexed);
        EXPECT_EQ(picture.pixels != nullptr, !c.drawn);
    }
}

}  // namespace
}  // namespace kelvorn
