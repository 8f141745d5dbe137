/*
 * Collects pixels that arrive in any order and passes them to a sink as rows from the top down.
 * begin_scattered_rows picks one of two modes: holding the pixels themselves, or adding their
 * linear light to sums for each target pixel of a fitting sink. put_pixel and put_row_pixels then
 * fill the blocks that both modes share through held_row, and hand_rows_on empties them into the
 * sink. The calls have to come in that order, and a false from any of them means the picture
 * cannot be completed.
 */
#include "loaders/scattered_rows.hpp"

#include <cstdint>
#include <cstring>
#include <new>

#include "picture/allocation.hpp"

namespace kelvorn {

namespace {

// Row y lives in block y / 8 at position y % 8. held_row, make_blocks and the release in
// hand_rows_on all rely on this same split.
constexpr std::int64_t BLOCK_ROWS = 8;
// Also the number of sums for a target pixel, where each of the three values is a 64-bit integer
// and not a byte.
constexpr std::uint32_t RGB_BYTES = 3;

// The outer array has one entry for each block; a null entry is a block that no row has needed
// yet, or one already given back.
template <typename T>
using Blocks = std::unique_ptr<std::unique_ptr<T[]>[]>;

// Row y of the held rows, all zero until written; null without memory.
template <typename T>
T* held_row(Blocks<T>& blocks, const ScatteredRows& rows, std::int64_t y)
{
    // y is not checked and must lie in 0 to rows.height - 1. Row 19, for example, is in block 2,
    // three row lengths from its start.
    auto& block = blocks[static_cast<std::size_t>(y / BLOCK_ROWS)];
    const std::uint64_t values = rows.row_length * BLOCK_ROWS;
    if (!block) {
        // The limits are divided by the size of a value, because multiplying values by it could
        // overflow and slip past the test.
        if (values > MAX_BUFFER_BYTES / sizeof(T) || values > SIZE_MAX / sizeof(T)) {
            return nullptr;
        }
        // The trailing () sets the block to zero. Sums need that start, and pixels that never
        // arrive are then read as zero instead of as leftover memory.
        block.reset(new (std::nothrow) T[static_cast<std::size_t>(values)]());
        if (!block) {
            return nullptr;
        }
    }
    return block.get() + static_cast<std::uint64_t>(y % BLOCK_ROWS) * rows.row_length;
}

template <typename T>
bool make_blocks(Blocks<T>& blocks, const ScatteredRows& rows)
{
    // Rounds up so that a partly used last block has an entry: 17 rows give 24 / 8 = 3 blocks. The
    // entries start out null, and a height of 0 still gets one, so that null can only mean there
    // was no memory.
    const auto count = static_cast<std::size_t>((rows.height + BLOCK_ROWS - 1) / BLOCK_ROWS);
    blocks.reset(new (std::nothrow) std::unique_ptr<T[]>[count == 0 ? 1 : count]);
    return blocks != nullptr;
}

// The target column or row of a source one: the span of target index t starts
// at fit_span_start(t, source, target), so index i lies in
// ((i + 1) target - 1) div source.
std::int64_t target_of(std::int64_t i, std::int64_t source, std::int64_t target)
{
    // With source 10 and target 4, columns 0-1 go to 0, 2-4 to 1, 5-6 to 2 and 7-9 to 3. The last
    // index gives (source * target - 1) / source = target - 1, so the result stays in range.
    // source must not be 0.
    return ((i + 1) * target - 1) / source;
}

// Points at the red sum of the target pixel that source pixel (x, y) falls in; green and blue
// follow it. Null when its block cannot be allocated.
std::uint64_t* sums_at(ScatteredRows& rows, std::int64_t x, std::int64_t y)
{
    std::uint64_t* row = held_row(rows.sum_blocks, rows, target_of(y, rows.source_height, rows.target.height));
    if (row == nullptr) {
        return nullptr;
    }
    return row + std::size_t{RGB_BYTES} * rows.target_column[static_cast<std::size_t>(x)];
}

bool begin_gathering(ScatteredRows& rows, RowSink& sink, std::int32_t width, std::int32_t height, FitSize target)
{
    rows.gathering = true;
    rows.source_width = width;
    rows.source_height = height;
    rows.target = target.width > 0 ? target : fit_size(width, height, 0, 0, sink.box);
    rows.height = rows.target.height;
    rows.columns = static_cast<std::uint32_t>(rows.target.width);
    rows.row_length = std::uint64_t{rows.columns} * RGB_BYTES;
    // One byte for each source column holds its target column, so the target can be at most 256
    // columns wide. Working the columns out once saves a division for each pixel.
    rows.target_column = allocate_bytes(static_cast<std::uint64_t>(width));
    if (!rows.target_column || !make_blocks(rows.sum_blocks, rows)) {
        return false;
    }
    for (std::int64_t x = 0; x < width; ++x) {
        rows.target_column[static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(target_of(x, width, rows.target.width));
    }
    // The target pixels pass through the fit as a picture of their own size,
    // with square pixels, which it leaves as it is.
    use_pixel_shape(sink, 0, 0);
    // The rows are announced as Rgb whatever the source format, since a mean of several palette
    // colours need not be in the palette.
    return begin_rows(sink, static_cast<std::int32_t>(rows.target.width), static_cast<std::int32_t>(rows.target.height),
                      PixelFormat::Rgb, RowOrder::TopDown, true);
}

// The finished colour of target row y's pixels, r g b each, into out.
bool finish_target_row(ScatteredRows& rows, std::int64_t y, std::uint8_t* out)
{
    // If no pixel reached this block, held_row allocates it now with sums of zero, so even this
    // step can run out of memory.
    const std::uint64_t* sums = held_row(rows.sum_blocks, rows, y);
    if (sums == nullptr) {
        return false;
    }
    // Spans can differ by one: 10 source rows on 4 target rows give spans of 2, 3, 2 and 3, so the
    // count is taken for each target row.
    const auto target_rows = static_cast<std::uint64_t>(fit_span_start(y + 1, rows.source_height, rows.target.height) -
                                                        fit_span_start(y, rows.source_height, rows.target.height));
    for (std::int64_t x = 0; x < rows.target.width; ++x) {
        // The divisor is the full area of the span, not the number of pixels that came. Each
        // source pixel must therefore be put exactly once: a missing one darkens the mean, and a
        // repeated one is added twice.
        const auto pixels = static_cast<std::uint64_t>(fit_span_start(x + 1, rows.source_width, rows.target.width) -
                                                       fit_span_start(x, rows.source_width, rows.target.width)) *
                            target_rows;
        for (std::size_t c = 0; c < RGB_BYTES; ++c) {
            const std::size_t at = std::size_t{RGB_BYTES} * static_cast<std::size_t>(x) + c;
            out[at] = from_linear(linear_mean(sums[at], pixels));
        }
    }
    return true;
}

}  // namespace

bool begin_scattered_rows(ScatteredRows& rows, RowSink& sink, std::int32_t width, std::int32_t height,
                          PixelFormat format, const Palette& palette, FitSize target)
{
    rows.format = format;
    rows.palette = palette;
    // A size of 0 takes the other path, since target_of divides by the source size.
    if (sink.kind == SinkKind::Fit && width > 0 && height > 0) {
        return begin_gathering(rows, sink, width, height, target);
    }
    // Only this path gives the sink the palette, because its rows still hold indices; when
    // gathering, the put functions look the colours up themselves.
    use_palette(sink, palette);
    if (!begin_rows(sink, width, height, format, RowOrder::TopDown, false)) {
        return false;
    }
    rows.gathering = false;
    rows.height = height;
    rows.columns = row_columns(sink);
    rows.row_length = std::uint64_t{rows.columns} * pixel_bytes(format);
    return make_blocks(rows.pixel_blocks, rows);
}

std::int64_t columns_needed(const ScatteredRows& rows)
{
    return rows.gathering ? rows.source_width : rows.columns;
}

bool put_pixel(ScatteredRows& rows, std::int64_t x, std::int64_t y, const std::uint8_t* pixel)
{
    if (!rows.gathering) {
        // Success and not failure: the sink does not use this column, so the caller can carry on
        // with the next pixel.
        if (x >= rows.columns) {
            return true;
        }
        std::uint8_t* row = held_row(rows.pixel_blocks, rows, y);
        if (row == nullptr) {
            return false;
        }
        std::memcpy(row + static_cast<std::uint64_t>(x) * pixel_bytes(rows.format), pixel, pixel_bytes(rows.format));
        return true;
    }
    std::uint64_t* sums = sums_at(rows, x, y);
    if (sums == nullptr) {
        return false;
    }
    // Indices are turned into colours before adding, because a mean of palette indices has no
    // meaning as a colour. LINEAR then turns each channel into linear light, which
    // finish_target_row converts back after averaging.
    const Rgb c = rows.format == PixelFormat::Indexed ? rows.palette[pixel[0]] : Rgb{pixel[0], pixel[1], pixel[2]};
    sums[0] += LINEAR[c.r];
    sums[1] += LINEAR[c.g];
    sums[2] += LINEAR[c.b];
    return true;
}

// x0 must not be negative, and dx should be positive, because the loops stop at the first column
// past the needed ones. With x0 = 4, dx = 8 and 3 pixels the columns are 4, 12 and 20; if only 16
// are needed, the last is skipped.
bool put_row_pixels(ScatteredRows& rows, std::int64_t y, std::int64_t x0, std::int64_t dx, const std::uint8_t* pixels,
                    std::uint32_t count)
{
    const std::uint32_t size = pixel_bytes(rows.format);
    const std::int64_t needed = columns_needed(rows);
    if (!rows.gathering) {
        std::uint8_t* row = held_row(rows.pixel_blocks, rows, y);
        if (row == nullptr) {
            return false;
        }
        for (std::int64_t x = x0; count > 0 && x < needed; x += dx, pixels += size, --count) {
            std::memcpy(row + static_cast<std::uint64_t>(x) * size, pixels, size);
        }
        return true;
    }
    // One source row falls in a single target row, so the sums are looked up once here and only
    // the column changes in the loop.
    std::uint64_t* sums = held_row(rows.sum_blocks, rows, target_of(y, rows.source_height, rows.target.height));
    if (sums == nullptr) {
        return false;
    }
    for (std::int64_t x = x0; count > 0 && x < needed; x += dx, pixels += size, --count) {
        const Rgb c = rows.format == PixelFormat::Indexed ? rows.palette[pixels[0]] : Rgb{pixels[0], pixels[1], pixels[2]};
        std::uint64_t* at = sums + std::size_t{RGB_BYTES} * rows.target_column[static_cast<std::size_t>(x)];
        at[0] += LINEAR[c.r];
        at[1] += LINEAR[c.g];
        at[2] += LINEAR[c.b];
    }
    return true;
}

// Call it once, after the last pixel: it releases the block tables, so no pixel can be put
// afterwards. On failure the rows already committed stay with the sink, and the remaining blocks
// stay owned by rows.
bool hand_rows_on(ScatteredRows& rows, RowSink& sink)
{
    for (std::int64_t y = 0; y < rows.height; ++y) {
        std::uint8_t* to = next_row(sink);
        if (to == nullptr) {
            return false;
        }
        if (rows.gathering) {
            if (!finish_target_row(rows, y, to)) {
                return false;
            }
        } else {
            const std::uint8_t* from = held_row(rows.pixel_blocks, rows, y);
            if (from == nullptr) {
                return false;
            }
            std::memcpy(to, from, static_cast<std::size_t>(rows.row_length));
        }
        commit_row(sink);
        // A block of rows handed on is given back at once.
        if (y % BLOCK_ROWS == BLOCK_ROWS - 1 || y + 1 == rows.height) {
            // With 10 rows, block 0 is released after row 7 and block 1 after row 9, where the
            // height ends it early. The row has been copied or averaged into the sink's buffer by
            // then, so nothing still points into the block.
            const auto block = static_cast<std::size_t>(y / BLOCK_ROWS);
            if (rows.gathering) {
                rows.sum_blocks[block].reset();
            } else {
                rows.pixel_blocks[block].reset();
            }
        }
    }
    rows.pixel_blocks.reset();
    rows.sum_blocks.reset();
    return true;
}

}  // namespace kelvorn
