// Fitting the whole picture into 80 columns: the linear-light table and its
// inverse, the fitted size.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "picture/fit.hpp"

namespace kelvorn {
namespace {

TEST(Fit, LinearTableIsTheFormula)
{
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE("v " + std::to_string(v));
        const double c = v / 255.0;
        const double exact = c <= 0.04045 ? 65535 * c / 12.92 : 65535 * std::pow((c + 0.055) / 1.055, 2.4);
        EXPECT_EQ(LINEAR[static_cast<std::size_t>(v)], std::lround(exact));
        // Far enough from a half that any pow() rounds it the same way.
        EXPECT_GT(std::abs(exact - std::floor(exact) - 0.5), 0.001);
    }
}

TEST(Fit, FromLinearTakesTheNearestValueTheLowerOnATie)
{
    for (std::size_t v = 0; v < 256; ++v) {
        EXPECT_EQ(from_linear(LINEAR[v]), v) << "v " << v;
    }
    int ties = 0;
    for (std::size_t v = 0; v + 1 < 256; ++v) {
        SCOPED_TRACE("between " + std::to_string(v) + " and " + std::to_string(v + 1));
        const std::uint32_t sum = std::uint32_t{LINEAR[v]} + LINEAR[v + 1];
        // The midpoint rounded down is as near to v as to v + 1 or nearer;
        // one more is nearer to v + 1.
        EXPECT_EQ(from_linear(sum / 2), v);
        EXPECT_EQ(from_linear(sum / 2 + 1), v + 1);
        ties += sum % 2 == 0 ? 1 : 0;
    }
    EXPECT_EQ(ties, 122);  // pairs whose midpoint m can be, where the lower v wins
    EXPECT_EQ(from_linear(65536), 255);
}

TEST(Fit, LinearMeanRoundsHalfUp)
{
    const struct {
        std::uint64_t sum, n;
        std::uint32_t mean;
    } cases[] = {
        {0, 1, 0},           {65535, 1, 65535}, {3, 2, 2},     {5, 4, 1},
        {6, 4, 2},           {7, 4, 2},         {65535, 2, 32768},
        {2 * 65535, 4, 32768},  // two black and two white pixels
        {65535ULL << 47, 1ULL << 47, 65535},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linear_mean(c.sum, c.n), c.mean) << c.sum << " / " << c.n;
    }
}

TEST(Fit, FittedSize)
{
    constexpr std::int64_t BIG = 2147483647;
    const struct {
        const char* name;
        std::int64_t width, height, pixel_width, pixel_height;
        FitSize size;
    } cases[] = {
        {"a screen, square pixels", 320, 200, 0, 0, {80, 50}},
        {"a screen, 10:11 pixels", 320, 200, 10, 11, {80, 55}},
        {"the aspect reduced: 20:22", 320, 200, 20, 22, {80, 55}},
        {"1:1 stated", 320, 200, 1, 1, {80, 50}},
        {"one term 0: square", 320, 200, 10, 0, {80, 50}},
        {"negative: square", 320, 200, -10, 11, {80, 50}},
        {"wide pixels, 2:1", 320, 200, 2, 1, {80, 25}},
        {"161 x 101: 50.69 rows, rounded to 50", 161, 101, 1, 1, {80, 50}},
        {"a term above 65535 after reduction: square", 320, 200, 65537, 1, {80, 50}},
        {"reduced to 65537:1 from 131074:2: square", 320, 200, 131074, 2, {80, 50}},
        {"reduced to 32768:1, kept", 80, 65535, 65536, 2, {80, 2}},
        {"65535:1, kept", 80, 131070, 65535, 1, {80, 2}},
        {"never upscaled: tall pixels", 64, 40, 10, 11, {64, 40}},
        {"narrow, square: as it is", 64, 48, 0, 0, {64, 48}},
        {"79 wide", 79, 2, 0, 0, {79, 2}},
        {"at least one row", 8000, 1, 0, 0, {80, 1}},
        {"a big square picture", 8000, 8000, 0, 0, {80, 80}},
        {"one column, 2^31 - 1 rows", 1, BIG, 0, 0, {1, BIG}},
        {"the largest terms", BIG, BIG, 65535, 1, {80, 1}},
        {"the largest terms, tall pixels", BIG, BIG, 1, 65535, {80, 5242800}},
        {"width 0: as it is", 0, 10, 0, 0, {0, 10}},
        {"height 0: as it is", 10, 0, 0, 0, {10, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_size(c.width, c.height, c.pixel_width, c.pixel_height), c.size) << c.name;
    }
}

}  // namespace
}  // namespace kelvorn
