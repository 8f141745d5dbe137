// Fitting the whole picture into 80 columns: the linear-light table and its
// inverse, the fitted size, and the Fit sink as every loader feeds it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "picture/fit.hpp"
#include "picture/fit_sums.hpp"
#include "picture/rows.hpp"
#include "support/byte_input.hpp"
#include "support/files.hpp"
#include "support/loaded.hpp"

namespace kelvorn {
namespace {

using test::BmpLayout;
using test::Bytes;
using test::operator+;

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

// The box of --width and --height, or of a terminal's window.
TEST(Fit, FittedSizeInABox)
{
    constexpr std::int64_t BIG = 2147483647;
    const struct {
        const char* name;
        std::int64_t width, height, pixel_width, pixel_height;
        FitBox box;
        FitSize size;
    } cases[] = {
        {"no box: 80 columns", 320, 200, 0, 0, {}, {80, 50}},
        {"40 columns", 320, 200, 0, 0, {40, 0, false}, {40, 25}},
        {"a box of 10 lines: 20 rows, and the width that keeps the shape", 320, 200, 0, 0, {80, 10, false}, {32, 20}},
        {"the offset: 19 rows", 320, 200, 0, 0, {80, 10, true}, {30, 19}},
        {"a portrait in 40 x 20", 100, 400, 0, 0, {40, 20, false}, {10, 40}},
        {"a portrait, no box width: 80", 100, 400, 0, 0, {0, 20, false}, {10, 40}},
        {"tall pixels in 80 x 20", 320, 200, 10, 11, {80, 20, false}, {58, 40}},
        {"shorter than the box: as the columns say", 320, 200, 0, 0, {80, 25, false}, {80, 50}},
        {"one row more than the box", 320, 202, 0, 0, {80, 25, false}, {79, 50}},
        {"never enlarged", 10, 10, 0, 0, {40, 20, false}, {10, 10}},
        {"wider than 80 columns", 320, 200, 0, 0, {200, 0, false}, {200, 125}},
        {"65535 columns: never enlarged", 1000, 10, 0, 0, {65535, 0, false}, {1000, 10}},
        {"the widest line", 100000, 2, 0, 0, {65535, 0, false}, {65535, 1}},
        {"one line under the offset: one row", 320, 200, 0, 0, {80, 1, true}, {2, 1}},
        {"one line: at least one column", 8, 8000, 0, 0, {80, 1, false}, {1, 2}},
        {"the largest terms in the smallest box", BIG, BIG, 1, 65535, {1, 1, false}, {1, 2}},
        {"the largest terms in the largest box", BIG, BIG, 1, 65535, {80, 65535, false}, {2, 131070}},
        {"a box of 65535 lines, 2^31 - 1 rows", 80, BIG, 0, 0, {80, 65535, false}, {1, 131070}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_size(c.width, c.height, c.pixel_width, c.pixel_height, c.box), c.size) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The Fit sink behind the loaders

// A picture of palette indices, as a loader's file is made of it.
struct Source {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width x height, top row first
    std::uint8_t x_aspect = 1;         // the pixel shape, width to height
    std::uint8_t y_aspect = 1;
};

// 16 colours, none of them grey, so that every channel is averaged apart.
std::vector<Rgb> colours16()
{
    std::vector<Rgb> colours;
    for (int k = 0; k < 16; ++k) {
        colours.push_back({static_cast<std::uint8_t>(k * 17), static_cast<std::uint8_t>(255 - k * 13),
                           static_cast<std::uint8_t>((k * 101) % 256)});
    }
    return colours;
}

Palette palette_of(const std::vector<Rgb>& colours)
{
    Palette palette{};
    std::copy(colours.begin(), colours.end(), palette.begin());
    return palette;
}

// Indices 0..15 in a pattern that changes at every pixel, never repeating
// along a span.
Source patterned(std::int32_t width, std::int32_t height, std::uint8_t x_aspect = 1, std::uint8_t y_aspect = 1)
{
    Source s{width, height, {}, x_aspect, y_aspect};
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            s.pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 3 + (x * y) % 5) % 16));
        }
    }
    return s;
}

// The colour of every pixel of a picture, top row first.
using Colours = std::vector<Rgb>;

Colours palette_colours(const Source& s, const Palette& palette)
{
    Colours colours;
    for (const std::uint8_t index : s.pixels) {
        colours.push_back(palette[index]);
    }
    return colours;
}

// The fitted picture worked out directly from the rule, pixel by pixel, from
// the colour of each pixel of the source.
Bytes reference_fit_of(const Source& s, const Colours& pixels, const FitBox& box = {})
{
    const FitSize size = fit_size(s.width, s.height, s.x_aspect, s.y_aspect, box);
    Bytes colours;
    for (std::int64_t ty = 0; ty < size.height; ++ty) {
        for (std::int64_t tx = 0; tx < size.width; ++tx) {
            std::uint64_t sum[3] = {};
            std::uint64_t n = 0;
            for (std::int64_t y = ty * s.height / size.height; y < (ty + 1) * s.height / size.height; ++y) {
                for (std::int64_t x = tx * s.width / size.width; x < (tx + 1) * s.width / size.width; ++x) {
                    const Rgb c = pixels[static_cast<std::size_t>(y * s.width + x)];
                    sum[0] += LINEAR[c.r];
                    sum[1] += LINEAR[c.g];
                    sum[2] += LINEAR[c.b];
                    ++n;
                }
            }
            for (const std::uint64_t channel : sum) {
                colours.push_back(from_linear(static_cast<std::uint32_t>((channel + n / 2) / n)));
            }
        }
    }
    return colours;
}

// The same for a picture of palette indices.
Bytes reference_fit(const Source& s, const Palette& palette)
{
    return reference_fit_of(s, palette_colours(s, palette));
}

// Hold-and-modify values of the picture: its indices as palette entries
// (mode 0) or, with `changes`, at two pixels of every three a change of
// blue, red or green (modes 1 to 3) to data that varies with the index.
Source ham_values(Source s, int planes, bool changes)
{
    const int data_bits = planes - 2;
    for (std::int32_t y = 0; y < s.height; ++y) {
        for (std::int32_t x = 0; x < s.width; ++x) {
            std::uint8_t& v = s.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) +
                                       static_cast<std::size_t>(x)];
            if (changes && (x + y) % 3 != 0) {
                const int mode = 1 + (x + 2 * y) % 3;
                const int data = (v * 5 + x) % (1 << data_bits);
                v = static_cast<std::uint8_t>((mode << data_bits) | data);
            }
        }
    }
    return s;
}

// The colours hold-and-modify values stand for, worked out pixel by pixel:
// palette entry 0 left of each row; mode 0 takes the entry the data names, 1
// sets blue, 2 red, 3 green to the data widened to 8 bits (HAM6: 17 times the
// 4 bits; HAM8: the 6 bits, then their top 2 again).
Colours ham_colours(const Source& values, int planes, const Palette& palette)
{
    const int data_bits = planes - 2;
    Colours colours;
    for (std::int32_t y = 0; y < values.height; ++y) {
        Rgb c = palette[0];
        for (std::int32_t x = 0; x < values.width; ++x) {
            const unsigned v = values.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(values.width) +
                                             static_cast<std::size_t>(x)];
            const unsigned data = v & ((1U << data_bits) - 1);
            const auto widened = static_cast<std::uint8_t>(planes == 6 ? data * 17 : data * 4 + data / 16);
            switch (v >> data_bits) {
            case 0:
                c = palette[data];
                break;
            case 1:
                c.b = widened;
                break;
            case 2:
                c.r = widened;
                break;
            default:
                c.g = widened;
                break;
            }
            colours.push_back(c);
        }
    }
    return colours;
}

std::vector<std::vector<std::uint8_t>> rows_of(const Source& s)
{
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::int32_t y = 0; y < s.height; ++y) {
        const auto start = s.pixels.begin() + static_cast<std::ptrdiff_t>(y) * s.width;
        rows.emplace_back(start, start + s.width);
    }
    return rows;
}

Bytes bmp_of(const Source& s, std::uint16_t bits, bool top_down = false)
{
    test::BmpLayout layout{s.width, s.height, bits, 0, 40, colours16(), rows_of(s)};
    // biYPelsPerMeter : biXPelsPerMeter is the pixel shape.
    layout.pixels_per_metre = 1000 * s.y_aspect;
    layout.y_pixels_per_metre = 1000 * s.x_aspect;
    layout.top_down = top_down;
    return test::bmp_file(layout);
}

// The same picture with each pixel stored as its colour: blue, green, red.
Bytes bmp24_of(const Source& s, bool top_down = false)
{
    const std::vector<Rgb> palette = colours16();
    std::vector<std::vector<std::uint8_t>> rows;
    for (const std::vector<std::uint8_t>& indices : rows_of(s)) {
        std::vector<std::uint8_t> row;
        for (const std::uint8_t index : indices) {
            const Rgb c = palette[index];
            row.insert(row.end(), {c.b, c.g, c.r});
        }
        rows.push_back(row);
    }
    test::BmpLayout layout{s.width, s.height, 24, 0, 40, {}, rows};
    layout.pixels_per_metre = 1000 * s.y_aspect;
    layout.y_pixels_per_metre = 1000 * s.x_aspect;
    layout.top_down = top_down;
    return test::bmp_file(layout);
}

test::IffLayout iff_layout_of(const Source& s, test::IffForm form, std::uint8_t compression, std::uint8_t masking,
                              std::uint8_t planes = 4)
{
    return test::IffLayout{.width = static_cast<std::uint16_t>(s.width),
                           .height = static_cast<std::uint16_t>(s.height),
                           .planes = planes,
                           .compression = compression,
                           .masking = masking,
                           .pixels = s.pixels,
                           .palette = colours16(),
                           .form = form,
                           .x_aspect = s.x_aspect,
                           .y_aspect = s.y_aspect};
}

// A HAM picture of the source's values (ham_values) under CAMG 0x800.
Bytes ham_file_of(const Source& s, int planes, bool changes, test::IffForm form, std::uint8_t compression,
                  std::uint8_t masking = 0)
{
    test::IffLayout layout =
        iff_layout_of(ham_values(s, planes, changes), form, compression, masking, static_cast<std::uint8_t>(planes));
    layout.camg = test::CAMG_HAM;
    return test::iff_picture_file(layout);
}

// A deep picture of the source's colours: red, green, blue, and with 32
// planes an alpha that changes from pixel to pixel.
Bytes deep_file_of(const Source& s, std::uint8_t planes, test::IffForm form, std::uint8_t compression,
                   std::uint8_t masking = 0)
{
    test::IffLayout layout = iff_layout_of(s, form, compression, masking, planes);
    layout.pixels.clear();
    layout.palette.clear();
    const std::vector<Rgb> palette = colours16();
    for (std::size_t i = 0; i < s.pixels.size(); ++i) {
        const Rgb c = palette[s.pixels[i]];
        const std::uint32_t alpha = planes == 32 ? static_cast<std::uint32_t>(i * 37 % 256) : 0;
        layout.deep_pixels.push_back(c.r | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | alpha << 24);
    }
    return test::iff_picture_file(layout);
}

struct Loaded {
    LoadResult result = LoadResult::Failed;
    Picture picture;
};

Loaded loaded_bmp(const Bytes& file, SinkKind kind)
{
    test::LoadedBmp l = test::load_bmp(file, kind);
    return {l.result, std::move(l.picture)};
}

Loaded loaded_iff(const Bytes& file, SinkKind kind)
{
    test::LoadedIff l = test::load_iff(file, kind);
    return {l.result, std::move(l.picture)};
}

// Each kind of file that the loaders read, made from the same picture. New
// kinds add a row.
struct LoaderKind {
    const char* name;
    std::function<Bytes(const Source&)> file;
    std::function<Loaded(const Bytes&, SinkKind)> load;
    bool uses_palette = true;  // false: its pixels are colours, and its palette stays black
    // The colours the file's pixels stand for: the palette's, unless its
    // values make colours of their own.
    std::function<Colours(const Source&, const Palette&)> colours = palette_colours;
};

// The colours of a HAM file of the source whose values change channels.
std::function<Colours(const Source&, const Palette&)> changed_ham_colours(int planes)
{
    return [planes](const Source& s, const Palette& palette) {
        return ham_colours(ham_values(s, planes, true), planes, palette);
    };
}

const std::vector<LoaderKind>& loader_kinds()
{
    using test::IffForm;
    static const std::vector<LoaderKind> kinds = {
        {"8-bit BMP", [](const Source& s) { return bmp_of(s, 8); }, loaded_bmp},
        {"4-bit BMP", [](const Source& s) { return bmp_of(s, 4); }, loaded_bmp},
        {"24-bit BMP", [](const Source& s) { return bmp24_of(s); }, loaded_bmp, false},
        {"8-bit BMP, top row first",
         [](const Source& s) {
             test::BmpLayout layout{s.width, s.height, 8, 0, 40, colours16(), rows_of(s)};
             layout.top_down = true;
             layout.pixels_per_metre = 1000 * s.y_aspect;
             layout.y_pixels_per_metre = 1000 * s.x_aspect;
             return test::bmp_file(layout);
         },
         loaded_bmp},
        {"RLE8 BMP",
         [](const Source& s) {
             test::BmpLayout layout{s.width, s.height, 8, 1, 40, colours16(), rows_of(s)};
             layout.pixels_per_metre = 1000 * s.y_aspect;
             layout.y_pixels_per_metre = 1000 * s.x_aspect;
             return test::bmp_file(layout);
         },
         loaded_bmp},
        {"ILBM", [](const Source& s) { return test::iff_picture_file(iff_layout_of(s, IffForm::ilbm, 0, 0)); },
         loaded_iff},
        {"ILBM, ByteRun1",
         [](const Source& s) { return test::iff_picture_file(iff_layout_of(s, IffForm::ilbm, 1, 0)); }, loaded_iff},
        {"ILBM with a mask plane",
         [](const Source& s) {
             return test::iff_picture_file(iff_layout_of(s, IffForm::ilbm, 1, test::MASK_HAS_MASK));
         },
         loaded_iff},
        {"ACBM", [](const Source& s) { return test::iff_picture_file(iff_layout_of(s, IffForm::acbm, 0, 0)); },
         loaded_iff},
        {"ACBM, ByteRun1",
         [](const Source& s) { return test::iff_picture_file(iff_layout_of(s, IffForm::acbm, 1, 0)); }, loaded_iff},
        {"PBM", [](const Source& s) { return test::iff_picture_file(iff_layout_of(s, IffForm::pbm, 0, 0, 8)); },
         loaded_iff},
        {"PBM, ByteRun1",
         [](const Source& s) { return test::iff_picture_file(iff_layout_of(s, IffForm::pbm, 1, 0, 8)); },
         loaded_iff},
        {"HAM6, palette entries alone", [](const Source& s) { return ham_file_of(s, 6, false, IffForm::ilbm, 0); },
         loaded_iff},
        {"HAM6, channels changed, ByteRun1",
         [](const Source& s) { return ham_file_of(s, 6, true, IffForm::ilbm, 1); }, loaded_iff, true,
         changed_ham_colours(6)},
        {"HAM6 ACBM, channels changed", [](const Source& s) { return ham_file_of(s, 6, true, IffForm::acbm, 0); },
         loaded_iff, true, changed_ham_colours(6)},
        {"HAM8, palette entries alone, ByteRun1",
         [](const Source& s) { return ham_file_of(s, 8, false, IffForm::ilbm, 1); }, loaded_iff},
        {"HAM8, channels changed, with a mask plane",
         [](const Source& s) { return ham_file_of(s, 8, true, IffForm::ilbm, 0, test::MASK_HAS_MASK); },
         loaded_iff, true, changed_ham_colours(8)},
        {"HAM8 ACBM, channels changed, ByteRun1",
         [](const Source& s) { return ham_file_of(s, 8, true, IffForm::acbm, 1); }, loaded_iff, true,
         changed_ham_colours(8)},
        {"deep ILBM, 24 planes", [](const Source& s) { return deep_file_of(s, 24, IffForm::ilbm, 0); }, loaded_iff,
         false},
        {"deep ILBM, 24 planes, ByteRun1", [](const Source& s) { return deep_file_of(s, 24, IffForm::ilbm, 1); },
         loaded_iff, false},
        {"deep ACBM, 24 planes, ByteRun1", [](const Source& s) { return deep_file_of(s, 24, IffForm::acbm, 1); },
         loaded_iff, false},
        {"deep ILBM, 32 planes, ByteRun1, with a mask plane",
         [](const Source& s) { return deep_file_of(s, 32, IffForm::ilbm, 1, test::MASK_HAS_MASK); }, loaded_iff,
         false},
        {"deep ACBM, 32 planes", [](const Source& s) { return deep_file_of(s, 32, IffForm::acbm, 0); }, loaded_iff,
         false},
    };
    return kinds;
}

TEST(FitSink, EveryLoaderGivesTheAveragesOfTheRule)
{
    const struct {
        const char* name;
        Source source;
    } pictures[] = {
        {"320 x 200, square pixels", patterned(320, 200)},
        {"320 x 200, 10:11 pixels", patterned(320, 200, 10, 11)},
        {"spans of uneven lengths", patterned(161, 101)},
        {"wide pixels: rows in pairs", patterned(80, 100, 2, 1)},
        {"narrow: every pixel as it is", patterned(64, 48)},
        {"one row", patterned(1000, 1)},
        {"one column, wide pixels", patterned(1, 300, 3, 1)},
        {"two columns of 2^16 - 1", patterned(65535, 2, 8, 1)},
    };
    const Palette palette = palette_of(colours16());
    for (const auto& kind : loader_kinds()) {
        for (const auto& p : pictures) {
            SCOPED_TRACE(std::string(kind.name) + ", " + p.name);
            const Loaded l = kind.load(kind.file(p.source), SinkKind::Fit);
            ASSERT_EQ(l.result, LoadResult::Loaded);
            const FitSize size = fit_size(p.source.width, p.source.height, p.source.x_aspect, p.source.y_aspect);
            EXPECT_EQ(l.picture.format, PixelFormat::Rgb);
            EXPECT_EQ(l.picture.width, p.source.width);  // the file's, for the header line
            EXPECT_EQ(l.picture.height, p.source.height);
            EXPECT_EQ(l.picture.fitted_width, size.width);
            EXPECT_EQ(l.picture.fitted_height, size.height);
            EXPECT_EQ(l.picture.palette, kind.uses_palette ? palette : Palette{});
            EXPECT_EQ(test::held_pixels(l.picture), reference_fit_of(p.source, kind.colours(p.source, palette)));
        }
    }
}

// Wide BMPs whose target rows hold enough pixels to be read and summed on
// several threads, each reading rows of its own: the rows fall to the threads
// in blocks that do not line up with the target rows, widths are odd and no
// multiple of 8 or 32, and the last target rows, too few for the threads, are
// summed on the loader's. From a file and through a pipe (read on one thread),
// each gives the averages of the rule.
TEST(FitSink, WideRowsSummedOnSeveralThreadsGiveTheAveragesOfTheRule)
{
    const struct {
        const char* name;
        Source source;
        FitBox box;
    } pictures[] = {
        {"7001 x 200: two target rows of 100", patterned(7001, 200), {}},
        {"3001 x 401 in one line: target rows of 200 and 201", patterned(3001, 401), {80, 1, false}},
        {"4099 x 333, wide pixels, 7 columns", patterned(4099, 333, 3, 1), {7, 0, false}},
        {"2501 x 2100: 67 target rows, 64 of them at once", patterned(2501, 2100), {}},
    };
    const struct {
        const char* name;
        std::function<Bytes(const Source&)> file;
        bool uses_palette;
    } kinds[] = {
        {"8-bit BMP", [](const Source& s) { return bmp_of(s, 8); }, true},
        {"8-bit BMP, top row first", [](const Source& s) { return bmp_of(s, 8, true); }, true},
        {"24-bit BMP", [](const Source& s) { return bmp24_of(s); }, false},
        {"24-bit BMP, top row first", [](const Source& s) { return bmp24_of(s, true); }, false},
    };
    const Palette palette = palette_of(colours16());
    const auto fitted = [](InputStream& stream, const FitBox& box) {
        RowSink sink;
        sink.kind = SinkKind::Fit;
        sink.box = box;
        test::LoadedBmp loaded;
        loaded.result = load_bmp_picture(stream, sink, loaded.picture, loaded.reason, {});
        return loaded;
    };
    for (const auto& kind : kinds) {
        for (const auto& p : pictures) {
            const Bytes file = kind.file(p.source);
            const Bytes expected = reference_fit_of(p.source, palette_colours(p.source, palette), p.box);
            test::ByteInput seekable(file);
            test::PipeInput pipe(file);
            for (InputStream* stream : {&seekable.stream(), &pipe.stream()}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + p.name + (stream == &seekable.stream() ? "" : ", piped"));
                const test::LoadedBmp l = fitted(*stream, p.box);
                ASSERT_EQ(l.result, LoadResult::Loaded);
                const FitSize size =
                    fit_size(p.source.width, p.source.height, p.source.x_aspect, p.source.y_aspect, p.box);
                EXPECT_EQ(l.picture.fitted_width, size.width);
                EXPECT_EQ(l.picture.fitted_height, size.height);
                EXPECT_EQ(l.picture.palette, kind.uses_palette ? palette : Palette{});
                EXPECT_EQ(test::held_pixels(l.picture), expected);
            }
        }
    }
}

TEST(FitSink, AveragesInLinearLight)
{
    // Black and white pixels in a checkerboard: each target pixel averages
    // two of each, as bright as 188, where the stored values give 128.
    BmpLayout layout{160, 2, 8, 0, 40, {{0, 0, 0}, {255, 255, 255}}, {}};
    for (int y = 0; y < 2; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < 160; ++x) {
            row.push_back(static_cast<std::uint8_t>((x + y) % 2));
        }
        layout.rows.push_back(row);
    }
    const test::LoadedBmp l = test::load_bmp(test::bmp_file(layout), SinkKind::Fit);
    ASSERT_EQ(l.result, LoadResult::Loaded);
    EXPECT_EQ(l.picture.fitted_width, 80);
    EXPECT_EQ(l.picture.fitted_height, 1);
    EXPECT_EQ(test::held_pixels(l.picture), Bytes(80 * 3, 188));
}

TEST(FitSink, PixelShapeFromTheFile)
{
    const struct {
        const char* name;
        Bytes file;
        std::int32_t fitted_height;
    } cases[] = {
        {"BMHD 10:11", test::iff_picture_file(iff_layout_of(patterned(320, 200, 10, 11), test::IffForm::ilbm, 0, 0)),
         55},
        {"BMHD 1:1", test::iff_picture_file(iff_layout_of(patterned(320, 200), test::IffForm::ilbm, 0, 0)), 50},
        {"BMHD 0:0, no shape", test::iff_picture_file(iff_layout_of(patterned(320, 200, 0, 0), test::IffForm::ilbm, 0, 0)),
         50},
        {"BMP, 11 pixels per metre across and 10 down", bmp_of(patterned(320, 200, 10, 11), 8), 55},
        {"BMP, 72 dpi both ways", bmp_of(patterned(320, 200), 8), 50},
        {"BMP, no pixels per metre", [] {
             BmpLayout layout{320, 200, 8, 0, 40, colours16(), rows_of(patterned(320, 200))};
             layout.pixels_per_metre = 0;
             layout.y_pixels_per_metre = 2835;
             return test::bmp_file(layout);
         }(), 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded l = c.file[0] == 'B' ? loaded_bmp(c.file, SinkKind::Fit) : loaded_iff(c.file, SinkKind::Fit);
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(l.picture.fitted_width, 80);
        EXPECT_EQ(l.picture.fitted_height, c.fitted_height);
    }
}

// The picture that a body cut short stands for: at the end of the data every
// bit reads as 1. An interleaved body cut after y rows: every pixel from row y
// on is all ones.
Source cut_after_rows(Source s, int planes, std::int32_t y)
{
    for (std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width); i < s.pixels.size(); ++i) {
        s.pixels[i] = static_cast<std::uint8_t>((1U << planes) - 1);
    }
    return s;
}

// An ACBM body cut at row y of plane k: the bits of plane k from row y on,
// and of every later plane in every row, are 1.
Source cut_at(Source s, int planes, int k, std::int32_t y)
{
    for (std::int32_t r = 0; r < s.height; ++r) {
        for (std::int32_t x = 0; x < s.width; ++x) {
            std::uint8_t& pixel = s.pixels[static_cast<std::size_t>(r * s.width + x)];
            for (int j = 0; j < planes; ++j) {
                if (j > k || (j == k && r >= y)) {
                    pixel = static_cast<std::uint8_t>(pixel | (1U << j));
                }
            }
        }
    }
    return s;
}

// The IFF file of the layout with its body's data cut after `kept` bytes.
Bytes with_body_cut(const test::IffLayout& layout, std::size_t kept)
{
    const Bytes body = test::body_data(layout);
    const bool acbm = layout.form == test::IffForm::acbm;
    const Bytes cut(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(kept));
    return test::iff_file_with_size(
        0x7FFFFFFF, test::header_chunks(layout) +
                        test::chunk_with_size(acbm ? "ABIT" : "BODY", static_cast<std::uint32_t>(body.size()), cut));
}

TEST(FitSink, RowsTheDataNeverReachedAreFill)
{
    using test::IffForm;
    const Source wide = patterned(161, 101);
    const std::size_t plane_row = test::ilbm_row_bytes(161);
    const auto layout = [&](IffForm form, std::uint8_t compression) {
        return iff_layout_of(wide, form, compression, 0);
    };
    // Interleaved rows packed with ByteRun1 each on its own: the first rows of
    // a shorter picture are the first rows' bytes.
    Source first_rows = wide;
    first_rows.height = 37;
    first_rows.pixels.resize(161 * 37);
    const std::size_t packed_37_rows = test::body_data(iff_layout_of(first_rows, IffForm::ilbm, 1, 0)).size();
    const struct {
        const char* name;
        Bytes file;
        Source seen;
    } cases[] = {
        {"ILBM cut after 37 rows", with_body_cut(layout(IffForm::ilbm, 0), 37 * 4 * plane_row),
         cut_after_rows(wide, 4, 37)},
        {"ILBM, ByteRun1, cut after 37 rows", with_body_cut(layout(IffForm::ilbm, 1), packed_37_rows),
         cut_after_rows(wide, 4, 37)},
        {"ILBM cut after its first row", with_body_cut(layout(IffForm::ilbm, 0), 4 * plane_row),
         cut_after_rows(wide, 4, 1)},
        {"ILBM with no data", with_body_cut(layout(IffForm::ilbm, 0), 0), cut_after_rows(wide, 4, 0)},
        {"ACBM cut in plane 0", with_body_cut(layout(IffForm::acbm, 0), 50 * plane_row), cut_at(wide, 4, 0, 50)},
        {"ACBM cut in plane 2", with_body_cut(layout(IffForm::acbm, 0), (2 * 101 + 7) * plane_row),
         cut_at(wide, 4, 2, 7)},
        {"ACBM cut in its last plane", with_body_cut(layout(IffForm::acbm, 0), (3 * 101 + 60) * plane_row),
         cut_at(wide, 4, 3, 60)},
        {"ACBM with no data", with_body_cut(layout(IffForm::acbm, 0), 0), cut_at(wide, 4, 0, 0)},
    };
    const Palette palette = palette_of(colours16());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::LoadedIff l = test::load_iff(c.file, SinkKind::Fit);
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(test::held_pixels(l.picture), reference_fit(c.seen, palette));
    }
}

TEST(FitSink, UnknownCompressionIsColourZeroThroughout)
{
    test::IffLayout layout = iff_layout_of(patterned(320, 200), test::IffForm::ilbm, 0, 0);
    layout.compression = 2;
    const test::LoadedIff l = test::load_iff(test::iff_picture_file(layout), SinkKind::Fit);
    ASSERT_EQ(l.result, LoadResult::Loaded);
    const Rgb zero = colours16()[0];
    Bytes expected;
    for (int i = 0; i < 80 * 50; ++i) {
        expected.insert(expected.end(), {zero.r, zero.g, zero.b});
    }
    EXPECT_EQ(test::held_pixels(l.picture), expected);
}

TEST(FitSink, PicturesOfNoWidthOrHeightAreKeptAsTheyAre)
{
    for (const auto& [w, h] : {std::pair{0, 10}, std::pair{100, 0}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const Bytes file = test::iff_file(test::chunk("BMHD", test::bmhd_data(static_cast<std::uint16_t>(w),
                                                                                  static_cast<std::uint16_t>(h), 4, 0)) +
                                          test::chunk("BODY", Bytes(64, 0xFF)));
        const test::LoadedIff kept = test::load_iff(file);
        const test::LoadedIff fitted = test::load_iff(file, SinkKind::Fit);
        ASSERT_EQ(fitted.result, LoadResult::Loaded);
        EXPECT_EQ(fitted.picture.format, PixelFormat::Indexed);
        EXPECT_EQ(fitted.picture.fitted_width, 0);
        EXPECT_EQ(fitted.picture.fitted_height, 0);
        EXPECT_EQ(test::held_pixels(fitted.picture), test::held_pixels(kept.picture));
    }
}

TEST(FitSink, ALaterBodyReplacesTheFirst)
{
    const Source first = patterned(161, 101);
    const Source second = patterned(300, 30, 2, 1);
    const test::IffLayout a = iff_layout_of(first, test::IffForm::ilbm, 1, 0);
    const test::IffLayout b = iff_layout_of(second, test::IffForm::ilbm, 0, 0);
    const Bytes file = test::iff_file(test::header_chunks(a) + test::chunk("BODY", test::body_data(a)) +
                                      test::header_chunks(b) + test::chunk("BODY", test::body_data(b)));
    const test::LoadedIff l = test::load_iff(file, SinkKind::Fit);
    ASSERT_EQ(l.result, LoadResult::Loaded);
    EXPECT_EQ(l.picture.width, 300);
    EXPECT_EQ(test::held_pixels(l.picture), reference_fit(second, palette_of(colours16())));
}

TEST(FitSink, TheColoursAreThoseOfTheMapAheadOfTheBody)
{
    // A CMAP behind the BODY still makes the palette, and so entry 0 for the
    // pixels outside the picture, but the body's colours were averaged before.
    const Source s = patterned(320, 200);
    const test::IffLayout layout = iff_layout_of(s, test::IffForm::ilbm, 0, 0);
    const std::vector<Rgb> later(16, Rgb{1, 2, 3});
    const Bytes file = test::iff_file(test::header_chunks(layout) + test::chunk("BODY", test::body_data(layout)) +
                                      test::chunk("CMAP", test::cmap_data(later)));
    const test::LoadedIff l = test::load_iff(file, SinkKind::Fit);
    ASSERT_EQ(l.result, LoadResult::Loaded);
    EXPECT_EQ(l.picture.palette[0], (Rgb{1, 2, 3}));
    EXPECT_EQ(test::held_pixels(l.picture), reference_fit(s, palette_of(colours16())));
}

TEST(FitSink, HamColoursFollowTheModeAheadOfTheBodyAndTheLastCamg)
{
    // Row by row, the colours of HAM values need the display mode and the
    // palette as they stand at the body's start; the last CAMG still says
    // whether they are HAM or palette indices.
    const Source s = patterned(320, 200);
    const Source values = ham_values(s, 6, true);
    const test::IffLayout plain = iff_layout_of(values, test::IffForm::ilbm, 1, 0, 6);
    const Bytes body = test::chunk("BODY", test::body_data(plain));
    const Bytes ham_camg = test::chunk("CAMG", test::camg_data(test::CAMG_HAM));
    const Palette palette = palette_of(colours16());
    // Extra Half-Brite: entries 32 to 63 are the halves of 0 to 31.
    Palette half_brite = palette;
    for (std::size_t k = 0; k < 32; ++k) {
        const Rgb c = palette[k];
        half_brite[32 + k] = Rgb{static_cast<std::uint8_t>(c.r / 2), static_cast<std::uint8_t>(c.g / 2),
                                 static_cast<std::uint8_t>(c.b / 2)};
    }
    const std::vector<Rgb> later(16, Rgb{1, 2, 3});
    const struct {
        const char* name;
        Bytes file;
        Bytes fitted;
        Rgb entry0;  // palette entry 0, which pixels outside the picture show
    } cases[] = {
        {"CAMG HAM ahead of the body", test::iff_file(test::header_chunks(plain) + ham_camg + body),
         reference_fit_of(s, ham_colours(values, 6, palette)), palette[0]},
        {"CAMG HAM, the body, CAMG 0: palette indices, as before HAM was read",
         test::iff_file(test::header_chunks(plain) + ham_camg + body +
                        test::chunk("CAMG", test::camg_data(0))),
         reference_fit(values, palette), palette[0]},
        {"CAMG HAM and Extra Half-Brite, the body, CAMG Extra Half-Brite: the halves",
         test::iff_file(test::header_chunks(plain) +
                        test::chunk("CAMG", test::camg_data(test::CAMG_HAM | test::CAMG_EXTRA_HALFBRITE)) + body +
                        test::chunk("CAMG", test::camg_data(test::CAMG_EXTRA_HALFBRITE))),
         reference_fit(values, half_brite), palette[0]},
        {"CAMG HAM behind the body: too late for the colours, palette indices",
         test::iff_file(test::header_chunks(plain) + body + ham_camg), reference_fit(values, palette), palette[0]},
        {"a CMAP behind the body: the colours of the one ahead of it",
         test::iff_file(test::header_chunks(plain) + ham_camg + body + test::chunk("CMAP", test::cmap_data(later))),
         reference_fit_of(s, ham_colours(values, 6, palette)), later[0]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::LoadedIff l = test::load_iff(c.file, SinkKind::Fit);
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(l.picture.fitted_width, 80);
        EXPECT_EQ(l.picture.fitted_height, 50);
        EXPECT_EQ(test::held_pixels(l.picture), c.fitted);
        EXPECT_EQ(l.picture.palette[0], c.entry0);
    }
}

TEST(FitSink, HamRowsTheDataNeverReachedAreTheColourOfAllOnes)
{
    // Every bit from the end of the data on reads as 1: a value of all ones,
    // green set to 255, from palette entry 0 on in a row the data never reached.
    using test::IffForm;
    const Source values = ham_values(patterned(161, 101), 6, true);
    const std::size_t plane_row = test::ilbm_row_bytes(161);
    const auto layout = [&](IffForm form) {
        test::IffLayout l = iff_layout_of(values, form, 0, 0, 6);
        l.camg = test::CAMG_HAM;
        return l;
    };
    const struct {
        const char* name;
        Bytes file;
        Source seen;  // the values as the data gives them
    } cases[] = {
        {"ILBM cut after 37 rows", with_body_cut(layout(IffForm::ilbm), 37 * 6 * plane_row),
         cut_after_rows(values, 6, 37)},
        {"ILBM with no data", with_body_cut(layout(IffForm::ilbm), 0), cut_after_rows(values, 6, 0)},
        {"ACBM cut in plane 0", with_body_cut(layout(IffForm::acbm), 50 * plane_row), cut_at(values, 6, 0, 50)},
        {"ACBM cut in plane 4", with_body_cut(layout(IffForm::acbm), (4 * 101 + 7) * plane_row),
         cut_at(values, 6, 4, 7)},
        {"ACBM cut in its last plane", with_body_cut(layout(IffForm::acbm), (5 * 101 + 60) * plane_row),
         cut_at(values, 6, 5, 60)},
    };
    const Palette palette = palette_of(colours16());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::LoadedIff l = test::load_iff(c.file, SinkKind::Fit);
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(test::held_pixels(l.picture), reference_fit_of(c.seen, ham_colours(c.seen, 6, palette)));
    }
}

TEST(FitSink, NarrowPicturesOfColoursAreTheColoursTheKeepingSinkHolds)
{
    // Up to 80 columns of square pixels, fitting keeps every pixel as it is:
    // the fitted colours are the kept pixels' colours, however the file is
    // laid out and wherever its data ends.
    using test::IffForm;
    const Source s = patterned(77, 45, 1, 1);
    const auto cut = [](const Bytes& file, std::size_t missing) {
        return Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(missing));
    };
    const Bytes deep24 = deep_file_of(s, 24, IffForm::ilbm, 0);
    const Bytes deep32_acbm = deep_file_of(s, 32, IffForm::acbm, 0);
    const Bytes ham8_acbm = ham_file_of(s, 8, true, IffForm::acbm, 0);
    const Bytes pbm = test::iff_picture_file(iff_layout_of(s, IffForm::pbm, 0, 0, 8));
    const std::size_t plane_row = test::ilbm_row_bytes(77);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"HAM6", ham_file_of(s, 6, true, IffForm::ilbm, 1)},
        {"HAM8 with a mask plane", ham_file_of(s, 8, true, IffForm::ilbm, 1, test::MASK_HAS_MASK)},
        {"HAM8 ACBM", ham8_acbm},
        {"HAM8 ACBM cut in plane 3", cut(ham8_acbm, (5 * 45 - 10) * plane_row)},
        {"deep 24", deep24},
        {"deep 24 cut in row 19", cut(deep24, (25 * 24 + 3) * plane_row)},
        {"deep 32 ACBM", deep32_acbm},
        {"deep 32 ACBM cut in plane 9", cut(deep32_acbm, (22 * 45 + 30) * plane_row)},
        {"deep 32 ACBM cut in an alpha plane", cut(deep32_acbm, (5 * 45 + 1) * plane_row)},
        {"PBM cut in row 29", cut(pbm, 15 * 78 + 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::LoadedIff kept = test::load_iff(c.file);
        const test::LoadedIff fitted = test::load_iff(c.file, SinkKind::Fit);
        ASSERT_EQ(kept.result, LoadResult::Loaded);
        ASSERT_EQ(fitted.result, LoadResult::Loaded);
        ASSERT_EQ(fitted.picture.fitted_width, 77);
        ASSERT_EQ(fitted.picture.fitted_height, 45);
        Bytes kept_colours;
        const Bytes held = test::held_pixels(kept.picture);
        if (kept.picture.format == PixelFormat::Rgb) {
            kept_colours = held;
        } else {
            for (const std::uint8_t index : held) {
                const Rgb colour = kept.picture.palette[index];
                kept_colours.insert(kept_colours.end(), {colour.r, colour.g, colour.b});
            }
        }
        EXPECT_EQ(test::held_pixels(fitted.picture), kept_colours);
        EXPECT_EQ(fitted.picture.palette, kept.picture.palette);
    }
}

TEST(FitSink, RowsOfColours)
{
    // Bottom-up rows of colours, the top ones never handed on: the sink on its own.
    const std::int32_t w = 170;
    const std::int32_t h = 61;
    const std::int32_t given = 40;  // the bottom rows
    const std::uint8_t fill[3] = {200, 10, 90};
    const auto colour_at = [](std::int32_t x, std::int32_t y, int c) {
        return static_cast<std::uint8_t>((x * 31 + y * 17 + c * 85) % 256);
    };
    RowSink sink;
    sink.kind = SinkKind::Fit;
    ASSERT_TRUE(begin_rows(sink, w, h, PixelFormat::Rgb, RowOrder::BottomUp, false));
    ASSERT_EQ(row_columns(sink), 170U);
    for (std::int32_t y = h - 1; y >= h - given; --y) {
        std::uint8_t* row = next_row(sink);
        ASSERT_NE(row, nullptr);
        for (std::int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                row[3 * x + c] = colour_at(x, y, c);
            }
        }
        commit_row(sink);
    }
    Picture picture;
    finish_rows(sink, fill, picture);

    const FitSize size = fit_size(w, h, 0, 0);
    ASSERT_EQ(size, (FitSize{80, 29}));
    Bytes expected;
    for (std::int64_t ty = 0; ty < size.height; ++ty) {
        for (std::int64_t tx = 0; tx < size.width; ++tx) {
            for (int c = 0; c < 3; ++c) {
                std::uint64_t sum = 0;
                std::uint64_t n = 0;
                for (std::int64_t y = ty * h / size.height; y < (ty + 1) * h / size.height; ++y) {
                    for (std::int64_t x = tx * w / size.width; x < (tx + 1) * w / size.width; ++x) {
                        const bool given_row = y >= h - given;
                        sum += LINEAR[given_row ? colour_at(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), c)
                                                : fill[c]];
                        ++n;
                    }
                }
                expected.push_back(from_linear(static_cast<std::uint32_t>((sum + n / 2) / n)));
            }
        }
    }
    EXPECT_EQ(picture.format, PixelFormat::Rgb);
    EXPECT_EQ(picture.fitted_width, 80);
    EXPECT_EQ(picture.fitted_height, 29);
    EXPECT_EQ(test::held_pixels(picture), expected);
}

TEST(FitSink, PixelsAnRleBmpNeverWritesAverageAsPaletteEntryZero)
{
    // 160 x 4, entry 0 white and entry 1 black: the bottom row gets 10 black
    // pixels, the rest of it and the three rows above it no pixel at all, and
    // so entry 0, white, however the codes skip them.
    const Bytes codes = Bytes{10, 1, 0, 0} + Bytes{0, 1};  // 10 of index 1, the end of the line, the end
    const std::uint32_t offset = 14 + 40 + 8;
    const Bytes file = Bytes{'B', 'M'} + test::le32(offset + static_cast<std::uint32_t>(codes.size())) +
                       test::le32(0) + test::le32(offset) + test::le32(40) + test::le32(160) + test::le32(4) +
                       test::le16(1) + test::le16(8) + test::le32(1) +
                       test::le32(static_cast<std::uint32_t>(codes.size())) + test::le32(0) + test::le32(0) +
                       test::le32(2) + test::le32(0) + Bytes{255, 255, 255, 0, 0, 0, 0, 0} + codes;
    const test::LoadedBmp l = test::load_bmp(file, SinkKind::Fit);
    ASSERT_EQ(l.result, LoadResult::Loaded);
    ASSERT_EQ(l.picture.fitted_width, 80);
    ASSERT_EQ(l.picture.fitted_height, 2);
    // The bottom target row's first 5 pixels average 2 black and 2 white pixels.
    const std::uint8_t half = from_linear(linear_mean(2 * std::uint64_t{LINEAR[255]}, 4));
    Bytes expected(3 * 80 * 2, 255);
    for (std::size_t x = 0; x < 5; ++x) {
        for (std::size_t c = 0; c < 3; ++c) {
            expected[3 * (80 + x) + c] = half;
        }
    }
    EXPECT_EQ(test::held_pixels(l.picture), expected);
}

// Rows summed through their plan against the sums worked out pixel by pixel:
// spans of 1 to 40 pixels (narrow ones summed down many rows before across,
// wide ones across each row), many rows of the brightest values, so that a
// packed sum of more than 32 of them would overflow its lane, and rows cut
// short of the plan's width.
TEST(FitSums, RowsGiveTheSumsOfTheirPixels)
{
    constexpr std::uint32_t ROWS = 67;
    for (std::uint32_t span = 1; span <= 40; ++span) {
        for (const SummedPixels pixels : {SummedPixels::Indices, SummedPixels::Rgb, SummedPixels::Bgr}) {
            const std::uint32_t columns = 3 + 600 / span;  // more pixels than are summed down at once
            const std::uint32_t width = columns * span - span / 2;  // the last spans shorter
            std::vector<std::uint32_t> starts(columns + 1);
            for (std::uint32_t x = 0; x <= columns; ++x) {
                starts[x] = std::min(x * span, width);
            }
            std::array<std::uint64_t, 256> light{};
            for (std::size_t k = 0; k < 256; ++k) {
                light[k] = packed_light(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(255 - k),
                                        static_cast<std::uint8_t>(k * 7));
            }
            const std::uint32_t bytes = pixels == SummedPixels::Indices ? 1 : 3;
            std::vector<std::uint8_t> image(std::size_t{ROWS} * width * bytes);
            for (std::size_t i = 0; i < image.size(); ++i) {
                image[i] = i % 5 == 0 ? 255 : static_cast<std::uint8_t>(i * 37 / 3);
            }
            for (const std::uint32_t summed : {width, width - span / 3}) {
                SCOPED_TRACE("spans of " + std::to_string(span) + ", pixels kind " +
                             std::to_string(static_cast<int>(pixels)) + ", width " + std::to_string(summed));
                std::vector<std::uint64_t> expected(3 * std::size_t{columns});
                for (std::uint32_t y = 0; y < ROWS; ++y) {
                    for (std::uint32_t x = 0; x < columns; ++x) {
                        for (std::uint32_t i = starts[x]; i < std::min(starts[x + 1], summed); ++i) {
                            const std::uint8_t* p = image.data() + (std::size_t{y} * width + i) * bytes;
                            const std::array<std::uint64_t, 3> rgb =
                                pixels == SummedPixels::Indices ? unpacked(light[p[0]])
                                : pixels == SummedPixels::Rgb
                                    ? std::array<std::uint64_t, 3>{LINEAR[p[0]], LINEAR[p[1]], LINEAR[p[2]]}
                                    : std::array<std::uint64_t, 3>{LINEAR[p[2]], LINEAR[p[1]], LINEAR[p[0]]};
                            for (std::size_t c = 0; c < 3; ++c) {
                                expected[3 * x + c] += rgb[c];
                            }
                        }
                    }
                }
                // Bottom row first, as a bottom-up file stores them.
                std::vector<std::uint64_t> sums(3 * std::size_t{columns});
                const SumPlan plan{starts.data(), columns, &light, pixels};
                const auto step = static_cast<std::int64_t>(width * bytes);
                add_rows(plan, image.data() + (ROWS - 1) * static_cast<std::size_t>(step), -step, ROWS, summed,
                         sums.data());
                EXPECT_EQ(sums, expected);
            }
        }
    }
}

TEST(FitSink, PackedLaneSumsNeverOverflow)
{
    // 5120 x 1 of magenta: every target pixel averages 64 pixels whose red and
    // blue are 65535 in linear light, more than a lane of 21 bits holds summed
    // at once. Magenta it must stay, its green 0.
    BmpLayout layout{5120, 1, 8, 0, 40, {{0, 0, 0}, {255, 0, 255}}, {std::vector<std::uint8_t>(5120, 1)}};
    const test::LoadedBmp l = test::load_bmp(test::bmp_file(layout), SinkKind::Fit);
    ASSERT_EQ(l.result, LoadResult::Loaded);
    ASSERT_EQ(l.picture.fitted_width, 80);
    ASSERT_EQ(l.picture.fitted_height, 1);
    Bytes magenta;
    for (std::size_t x = 0; x < 80; ++x) {
        magenta = magenta + Bytes{255, 0, 255};
    }
    EXPECT_EQ(test::held_pixels(l.picture), magenta);
}

TEST(FitSink, TooManyPixelsForOneTargetPixelAreRefused)
{
    // 2^31 - 1 square pixels each way: a target pixel would average some
    // 2^49 pixels. Through a pipe, so that no file length refuses it first.
    BmpLayout layout{2147483647, 2147483647, 8, 0, 40, {}, {}};
    test::PipeInput pipe(test::bmp_file(layout));
    const test::LoadedBmp l = test::load_bmp_from(pipe.stream(), SinkKind::Fit);
    EXPECT_EQ(l.result, LoadResult::Failed);
    EXPECT_EQ(l.reason, Refusal::TooLargeToFit);
}

TEST(FitSink, AWideRlePictureCostsWhatItsDataWrites)
{
    // 2^31 - 1 pixels wide, three rows, each written only at its start: the
    // sink takes every row as a start of three pixels and index 0 beyond
    // them, without a source row of the picture's width (2 GiB).
    Bytes codes;
    for (int y = 0; y < 3; ++y) {
        codes = codes + Bytes{3, 1, 0, 0};  // three pixels of index 1, the end of the line
    }
    codes = codes + Bytes{0, 1};            // the end of the bitmap
    const std::uint32_t offset = 14 + 40 + 8;
    const Bytes file = Bytes{'B', 'M'} + test::le32(offset + static_cast<std::uint32_t>(codes.size())) +
                       test::le32(0) + test::le32(offset) + test::le32(40) + test::le32(0x7FFFFFFF) +
                       test::le32(3) + test::le16(1) + test::le16(8) + test::le32(1) +
                       test::le32(static_cast<std::uint32_t>(codes.size())) + test::le32(0) + test::le32(0) +
                       test::le32(2) + test::le32(0) + Bytes{0, 0, 0, 0, 255, 255, 255, 0} + codes;
    for (const SinkKind kind : {SinkKind::Fit, SinkKind::KeepDrawnColumns}) {
        SCOPED_TRACE(kind == SinkKind::Fit ? "fit" : "keep");
        const test::LoadedBmp l = test::load_bmp(file, kind);
        ASSERT_EQ(l.result, LoadResult::Loaded);
        const Bytes pixels = test::held_pixels(l.picture);
        if (kind == SinkKind::Fit) {
            // 80 x 1: every target pixel averages its span of 26843545 or so
            // columns, three of them white at most: black.
            EXPECT_EQ(l.picture.fitted_width, 80);
            EXPECT_EQ(l.picture.fitted_height, 1);
            EXPECT_EQ(pixels, Bytes(3 * 80, 0));
        } else {
            // The held columns: three white pixels, then black, in each row.
            const Bytes row = Bytes{1, 1, 1} + Bytes(77, 0);
            EXPECT_EQ(pixels, row + row + row);
        }
    }
}

}  // namespace
}  // namespace kelvorn
