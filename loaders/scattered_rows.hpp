// Pixels that do not arrive row by row from the top: the passes of an
// interlaced PNG or GIF, the rows of a JPEG that its EXIF orientation turns
// (each stored row is a drawn column), and a JPEG decoded at a reduced DCT
// scale under --fit. They are held here in any order, then handed to the sink
// top to bottom once the last has come.
//
// For a sink that keeps the drawn columns, the pixels of those columns are
// held, row by row. For a fitting sink, each pixel goes straight into the
// linear-light sums of the target pixel it falls in (integer sums do not care
// about the order), so memory follows the fitted picture, not the file's; the
// finished target pixels then pass through the sink as a picture of their own
// size, which the fit leaves as it is. Memory comes in blocks of 8 rows as they
// are first reached: a header that declares many rows costs only the rows its
// data reaches.
#pragma once

#include <cstdint>
#include <memory>

#include "picture/fit.hpp"
#include "picture/rows.hpp"

namespace kelvorn {

struct ScatteredRows {
    bool gathering = false;       // sums of a fitting sink's target pixels
    PixelFormat format = PixelFormat::Rgb;
    Palette palette{};            // the colours of indexed pixels, when gathering
    std::int64_t height = 0;      // rows held: the picture's, or the target's
    std::uint32_t columns = 0;    // pixels of a held row: the drawn columns, or the target's
    std::uint64_t row_length = 0;  // values (bytes or sums) of a held row
    // Gathering: the source size, its columns' target columns, and the
    // target's size.
    std::int64_t source_width = 0;
    std::int64_t source_height = 0;
    std::unique_ptr<std::uint8_t[]> target_column;
    FitSize target;
    // Blocks of 8 held rows: pixels, or the r, g, b sums of target pixels.
    std::unique_ptr<std::unique_ptr<std::uint8_t[]>[]> pixel_blocks;
    std::unique_ptr<std::unique_ptr<std::uint64_t[]>[]> sum_blocks;
};

// Announces a width x height picture of pixels in `format` to the sink and
// gets ready for its pixels. A fitting sink is given the target size
// (`target`, or when it is 0 x 0 the fit of width x height with square
// pixels) and `palette` the colours of indexed pixels. False when there is no
// memory.
bool begin_scattered_rows(ScatteredRows& rows, RowSink& sink, std::int32_t width, std::int32_t height,
                          PixelFormat format, const Palette& palette, FitSize target = {});

// The columns of the picture whose pixels are used: the drawn ones, or all
// of them when gathering; put_pixel ignores the others.
std::int64_t columns_needed(const ScatteredRows& rows);

// Pixel (x, y) of the picture, pixel_bytes(format) bytes at `pixel`. False
// when there is no memory for it.
bool put_pixel(ScatteredRows& rows, std::int64_t x, std::int64_t y, const std::uint8_t* pixel);

// The `count` pixels of row y at columns x0, x0 + dx, ..., one after another
// at `pixels`: put_pixel for each, the row found once.
bool put_row_pixels(ScatteredRows& rows, std::int64_t y, std::int64_t x0, std::int64_t dx, const std::uint8_t* pixels,
                    std::uint32_t count);

// Every held row to the sink, top to bottom, and the memory given back; false
// when the sink has no room for one.
bool hand_rows_on(ScatteredRows& rows, RowSink& sink);

}  // namespace kelvorn
