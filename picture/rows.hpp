// Where a loader puts the rows it decodes.
//
// The loader announces the picture (begin_rows), writes every decoded row, in
// the order the file stores them, where next_row points and hands it on with
// commit_row, and ends with the pixel value of the rows its data never reached
// (finish_rows). The sink keeps what will be drawn, so a loader's memory
// follows the art, not the file's width: the held columns of each row, or,
// when it fits the whole picture into 80 columns, the finished rows of the
// fitted picture and the sums of the one being gathered.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "picture/fit.hpp"
#include "picture/picture.hpp"

namespace kelvorn {

// The order a file stores its rows in.
enum class RowOrder : std::uint8_t {
    TopDown,
    BottomUp,
};

// What a sink makes of the rows.
enum class SinkKind : std::uint8_t {
    KeepDrawnColumns,  // the first 80 columns of each row, as the loader gave them
    Fit,               // the whole picture in at most 80 columns, as colours (picture/fit.hpp)
};

// What a Fit sink keeps while the rows come: the fitted grid, one source row,
// the linear-light sums of the target row being gathered, and what the
// loader told it of the pixels.
struct FitRows {
    bool scaling = false;       // false for a picture of width or height 0, kept as it is
    std::int32_t columns = 0;   // W
    std::int32_t rows = 0;      // H
    // Target column X averages source columns column_start[X] up to
    // column_start[X + 1] - 1.
    std::array<std::uint32_t, MAX_COLUMNS + 1> column_start{};
    std::int64_t target = 0;       // the target row being gathered
    std::int64_t target_rows = 0;  // the source rows it averages
    std::int64_t rows_summed = 0;  // of those, the rows added so far
    // r, g, b of each target column, the linear light of its pixels so far.
    std::array<std::uint64_t, 3 * MAX_COLUMNS> sums{};
    std::uint64_t rows_stored = 0;  // target rows finished
    // The row the loader writes next, full width; made at the first row.
    std::unique_ptr<std::uint8_t[]> source_row;
    std::uint64_t source_capacity = 0;
    Palette palette{};  // the colours of indexed pixels
    // The linear light of each palette entry, r, g and b in lanes of 21
    // bits, r lowest; made from the palette at the first row.
    std::array<std::uint64_t, PALETTE_ENTRIES> palette_linear{};
    std::int64_t pixel_width = 0;  // the pixel shape; 0: square
    std::int64_t pixel_height = 0;
    FitBox box;                    // what the picture is fitted into
};

struct RowSink {
    SinkKind kind = SinkKind::KeepDrawnColumns;
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelFormat format = PixelFormat::Indexed;
    RowOrder order = RowOrder::TopDown;
    std::uint64_t rows_taken = 0;
    // The rows kept, in the order they came; it passes to the picture at the end.
    std::unique_ptr<std::uint8_t[]> store;
    std::uint64_t capacity = 0;  // bytes the store can hold
    FitRows fit;                 // used by the Fit kind alone
};

// What a Fit sink needs to know of the pixels before it scales them; the
// keeping sink ignores both. The colours of palette indices, given before the
// first row: a loader whose palette can still change after its rows (an IFF
// CMAP behind the BODY) gives the palette as it stands at the body's start.
void use_palette(RowSink& sink, const Palette& palette);
// The pixel shape, width to height, as the file states it (<= 0: unknown,
// square), given before begin_rows: the fitted height depends on it.
void use_pixel_shape(RowSink& sink, std::int64_t pixel_width, std::int64_t pixel_height);

// Starts a picture of width x height pixels (height at least 0). With
// reserve_all the room for every row is made now, for an input whose length is
// known to hold them; otherwise it grows as rows come, so that a header
// declaring 2^31 - 1 rows costs memory only for the rows that arrive. A store
// from an earlier begin_rows (an earlier body) is reused when large enough,
// else released before the new one is made. False when there is no memory,
// or, for the Fit kind, when one target pixel would average more source
// pixels than its sums can hold (2^47, a BMP of some 2^30 x 2^30 pixels).
bool begin_rows(RowSink& sink, std::int32_t width, std::int32_t height, PixelFormat format, RowOrder order,
                bool reserve_all);

// The pixels of each row that the loader writes at next_row: the row's first
// row_columns(sink) pixels, in the sink's format. The held columns (80 at
// most) for the keeping kind, the whole width for the Fit kind.
std::uint32_t row_columns(const RowSink& sink);

// Where the next row's pixels go; null when there is no memory for it, or
// when every row of the picture has been taken. A Fit sink makes its row
// buffer here, at the first row, so a 2^31 - 1 pixels wide BMP whose rows
// cannot be held is refused as having no memory.
std::uint8_t* next_row(RowSink& sink);

// The row written at next_row's pointer is complete.
void commit_row(RowSink& sink);

// Hands on the next row of an indexed picture whose pixels from `count` on
// are all index 0, the loader holding the first `count` (at most the row's
// width) at `pixels`: a row that RLE data reached only in part. The sink's
// work and memory follow count, not the picture's width. False when there is
// no memory, or every row has been taken.
bool take_row_start(RowSink& sink, const std::uint8_t* pixels, std::uint64_t count);

// Gives the rows to the picture: its format and pixels, the rows taken in
// picture order, and fill (pixel_bytes of the format) for every row not taken.
// A Fit sink gives the fitted picture, W x H colours, as fitted_width and
// fitted_height; rows not taken count as fill in the averages, an indexed
// fill as the colour use_palette gave it. The loader sets width, height,
// depth and the palette itself.
void finish_rows(RowSink& sink, const std::uint8_t* fill, Picture& picture);

}  // namespace kelvorn
