// IFF pictures as their writers meant them: mask rows after the plane rows,
// ACBM bodies stored plane after plane, Extra Half-Brite palettes, and the
// display mode that decides between palette indices and hold-and-modify.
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

// 21 x 5 pixels of 3 planes, every value at several places.
constexpr std::uint16_t W = 21;
constexpr std::uint16_t H = 5;
// Five and 8 have no common factor, so each run of 8 pixels within a row takes all 8 values; row 0
// starts 0, 5, 2, 7, 4, 1, 6, 3. Adding the row number shifts the pattern from row to row, and so
// helps to show rows read from the wrong place.
Bytes test_pixels()
{
    Bytes pixels;
    for (std::size_t i = 0; i < std::size_t{W} * H; ++i) {
        pixels.push_back(static_cast<std::uint8_t>((i * 5 + i / W) % 8));
    }
    return pixels;
}

// The palette is left empty because the tests using this layout compare indices, not colours.
pf::IffLayout layout_of(pf::IffForm form, std::uint8_t compression, std::uint8_t masking = 0)
{
    return pf::IffLayout{.width = W, .height = H, .planes = 3, .compression = compression, .masking = masking,
                         .pixels = test_pixels(), .palette = {}, .form = form};
}

TEST(IffModes, MaskRowsAndPlaneAfterPlaneBodies)
{
    // The expected pixels are the same for each case; only the way they are stored differs. Mask
    // rows taken for plane rows, or looked for where there are none, would shift what follows and
    // change the pixels.
    const struct {
        const char* name;
        pf::IffLayout layout;
    } cases[] = {
        {"masking 1, raw", layout_of(pf::IffForm::ilbm, 0, pf::MASK_HAS_MASK)},
        {"masking 1, ByteRun1", layout_of(pf::IffForm::ilbm, 1, pf::MASK_HAS_MASK)},
        {"masking 2 adds no rows", layout_of(pf::IffForm::ilbm, 1, 2)},
        {"masking 3 adds no rows", layout_of(pf::IffForm::ilbm, 0, 3)},
        {"ACBM, raw", layout_of(pf::IffForm::acbm, 0)},
        {"ACBM, ByteRun1", layout_of(pf::IffForm::acbm, 1)},
        {"ACBM with masking 1: no mask rows", layout_of(pf::IffForm::acbm, 0, pf::MASK_HAS_MASK)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::LoadedIff l = load_iff(pf::iff_picture_file(c.layout));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(held_pixels(l.picture), test_pixels());
    }
}

// The file cut `missing` bytes before its end; the body is its last chunk.
Bytes cut(const Bytes& file, std::size_t missing) { return Bytes(file.begin(), file.end() - static_cast<std::ptrdiff_t>(missing)); }

TEST(IffModes, BodiesCutShortReadOnWith255)
{
    const Bytes pixels = test_pixels();
    // Raw, 21 pixels: 4-byte plane rows.
    {
        SCOPED_TRACE("masking 1, cut inside the mask row of row 3: rows 4 on are 7");
        // A row is 3 plane rows and a mask row of 4 bytes each, 16 in all. Cutting 18 bytes
        // removes row 4 and half of row 3's mask, so the colours of row 3 are still complete and
        // only row 4 turns to ones in 3 planes, which is 7.
        const Bytes file = pf::iff_picture_file(layout_of(pf::IffForm::ilbm, 0, pf::MASK_HAS_MASK));
        Bytes expected(pixels.begin(), pixels.begin() + 4 * W);
        expected = expected + Bytes(W, 7);
        EXPECT_EQ(held_pixels(load_iff(cut(file, 4 * 4 + 2)).picture), expected);
    }
    {
        SCOPED_TRACE("ACBM cut after plane 0 and one row of plane 1");
        const Bytes file = pf::iff_picture_file(layout_of(pf::IffForm::acbm, 0));
        Bytes expected;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // Each plane takes 4 * 5 = 20 bytes, and cutting 36 of 60 leaves 24: plane 0 and row 0
            // of plane 1. Past row 0, bit 1 is therefore 1, and bit 2 is 1 throughout. A 0 in row
            // 0 reads as 4, and a 2 in row 1 as 6.
            const unsigned plane1 = i < W ? (pixels[i] >> 1U) & 1U : 1U;
            expected.push_back(static_cast<std::uint8_t>((pixels[i] & 1U) | (plane1 << 1U) | 4U));
        }
        EXPECT_EQ(held_pixels(load_iff(cut(file, 4 * H + (H - 1) * 4)).picture), expected);
    }
    {
        SCOPED_TRACE("ACBM cut inside row 2 of plane 0: from row 3 on every pixel is 7");
        const Bytes file = pf::iff_picture_file(layout_of(pf::IffForm::acbm, 0));
        Bytes expected;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const std::size_t y = i / W;
            // Cutting 51 of 60 bytes leaves 9: rows 0 and 1 of plane 0, and one byte of row 2,
            // which covers its first 8 pixels. The rest of plane 0 reads as 1, and planes 1 and 2
            // add 6 everywhere.
            const unsigned plane0 = y < 2 ? pixels[i] & 1U : (y == 2 && i % W < 8 ? pixels[i] & 1U : 1U);
            expected.push_back(static_cast<std::uint8_t>(y < 3 ? plane0 | 6U : 7U));
        }
        EXPECT_EQ(held_pixels(load_iff(cut(file, 2 * 4 * H + 3 + 2 * 4)).picture), expected);
    }
}

std::vector<Rgb> colours(std::size_t n)
{
    std::vector<Rgb> c;
    for (std::size_t k = 0; k < n; ++k) {
        // Blue wraps from entry 37 on, but the first 32 entries do not, and those are the ones
        // that get halved. Entries 32 to 63 also differ from the halves, so the 64-entry cases can
        // tell the two apart.
        c.push_back({static_cast<std::uint8_t>(255 - k), static_cast<std::uint8_t>(4 * k + 1),
                     static_cast<std::uint8_t>(7 * k)});
    }
    return c;
}

TEST(IffModes, ExtraHalfBriteShowsTheHalvesOfTheFirst32Colours)
{
    // `halves` is true only where the mode bit and exactly 6 planes come together; the other rows
    // take away one of the two.
    const struct {
        const char* name;
        std::size_t cmap_entries;
        std::optional<std::uint32_t> camg;
        std::uint8_t planes;
        bool halves;
    } cases[] = {
        {"6 planes, 32-entry CMAP", 32, pf::CAMG_EXTRA_HALFBRITE, 6, true},
        {"6 planes, 64-entry CMAP: the halves win", 64, pf::CAMG_EXTRA_HALFBRITE, 6, true},
        {"6 planes, other mode bits too", 32, pf::CAMG_EXTRA_HALFBRITE | 0x8004U, 6, true},
        {"5 planes: no effect", 64, pf::CAMG_EXTRA_HALFBRITE, 5, false},
        {"7 planes: no effect", 64, pf::CAMG_EXTRA_HALFBRITE, 7, false},
        {"8 planes: no effect", 64, pf::CAMG_EXTRA_HALFBRITE, 8, false},
        {"6 planes, no CAMG", 64, {}, 6, false},
        {"6 planes, CAMG without the bit", 64, 0x8000U, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pixels are just there to make a body; this test looks at the palette alone.
        const pf::IffLayout layout{.width = 2, .height = 2, .planes = c.planes, .pixels = {0, 33, 63, 31},
                                   .palette = colours(c.cmap_entries), .camg = c.camg};
        const test::LoadedIff l = load_iff(pf::iff_picture_file(layout));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        const std::vector<Rgb> stored = colours(c.cmap_entries);
        for (std::size_t k = 0; k < 64; ++k) {
            // Entries past the end of the CMAP are expected to be black, which matters for the
            // 32-entry cases.
            Rgb expected = k < stored.size() ? stored[k] : Rgb{};
            if (c.halves && k >= 32) {
                // The halves come from entries 0 to 31 even when the CMAP has its own entries 32
                // to 63. Division rounds down: entry 0, (255, 1, 0), gives (127, 0, 0) at entry
                // 32.
                const Rgb base = stored[k - 32];
                expected = {static_cast<std::uint8_t>(base.r / 2), static_cast<std::uint8_t>(base.g / 2),
                            static_cast<std::uint8_t>(base.b / 2)};
            }
            ASSERT_EQ(l.picture.palette[k], expected) << "entry " << k;
        }
    }
}

// BMHD, CMAP, BODY of a 2 x 1 picture of `planes` planes, raw, then `after`.
Bytes picture_with(std::uint8_t planes, const Bytes& before, const Bytes& after)
{
    // One row of 2 pixels takes 2 bytes in each plane. `before` lands ahead of the CMAP and
    // `after` behind the BODY, so a test can place a CAMG on either side of the pixels.
    const Bytes body(std::size_t{planes} * 2, 0);
    return pf::iff_file(pf::chunk("BMHD", pf::bmhd_data(2, 1, planes, 0)) + before +
                        pf::chunk("CMAP", pf::cmap_data(colours(32))) + pf::chunk("BODY", body) + after);
}

Bytes camg(std::uint32_t mode) { return pf::chunk("CAMG", pf::camg_data(mode)); }

TEST(IffModes, TheLastDisplayModeDecides)
{
    const std::uint32_t EHB = pf::CAMG_EXTRA_HALFBRITE;
    const std::uint32_t HAM = pf::CAMG_HAM;
    const PixelFormat indices = PixelFormat::Indexed;
    // Inside this test the name hides the function colours(), which is why the expected half
    // further down is worked out from the formula.
    const PixelFormat colours = PixelFormat::Rgb;
    // The format of a refused case is a filler and is not compared. In the 5-byte CAMG case the
    // CMAP comes later in the file, so the right halves also prove that the walk found its place
    // again after the pad byte.
    const struct {
        const char* name;
        Bytes file;
        LoadResult result;
        PixelFormat format;
        bool halves;
    } cases[] = {
        {"HAM6 gives colours", picture_with(6, camg(HAM), {}), LoadResult::Loaded, colours, false},
        {"HAM8 gives colours", picture_with(8, camg(HAM), {}), LoadResult::Loaded, colours, false},
        {"HAM and EHB: HAM, and the CMAP kept", picture_with(6, camg(HAM | EHB), {}), LoadResult::Loaded, colours,
         false},
        {"HAM in a CAMG after the body", picture_with(6, {}, camg(HAM)), LoadResult::Loaded, colours, false},
        {"HAM7 is refused", picture_with(7, camg(HAM), {}), LoadResult::Failed, colours, false},
        {"a later CAMG without HAM", picture_with(6, camg(HAM), camg(0)), LoadResult::Loaded, indices, false},
        {"EHB in a CAMG after the body", picture_with(6, {}, camg(EHB)), LoadResult::Loaded, indices, true},
        {"a CAMG of 3 bytes keeps the mode before it",
         picture_with(6, camg(EHB), pf::chunk("CAMG", {0, 0, 0})), LoadResult::Loaded, indices, true},
        {"a CAMG cut off by the end of the file keeps the mode before it",
         picture_with(6, camg(EHB), pf::chunk_with_size("CAMG", 4, {0, 0})), LoadResult::Loaded, indices, true},
        {"a CAMG of 5 bytes: mode, then its pad byte, then the walk goes on",
         picture_with(6, pf::chunk("CAMG", pf::camg_data(EHB) + Bytes{9}) + pf::chunk("XXXX", {}), {}),
         LoadResult::Loaded, indices, true},
        {"only the id CAMG carries a mode", picture_with(6, pf::chunk("XAMG", pf::camg_data(HAM)), {}),
         LoadResult::Loaded, indices, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::LoadedIff l = load_iff(c.file);
        ASSERT_EQ(l.result, c.result);
        if (c.result == LoadResult::Loaded) {
            EXPECT_EQ(l.picture.format, c.format);
            // Entry 8 is (247, 33, 56), so its half is (123, 16, 28). The CMAP has 32 entries, so
            // entry 40 is black unless the halves were filled in.
            const Rgb half_of_8{(255 - 8) / 2, (4 * 8 + 1) / 2, (7 * 8) / 2};
            EXPECT_EQ(l.picture.palette[40], c.halves ? half_of_8 : Rgb{});
        }
    }
}

}  // namespace
}  // namespace kelvorn
