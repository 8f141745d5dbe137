// Where a loader puts the rows it decodes.
//
// The loader announces the picture (begin_rows), writes every decoded row, in
// the order the file stores them, where next_row points and hands it on with
// commit_row, and ends with the pixel value of the rows its data never reached
// (finish_rows). What becomes of the rows is the sink's kind, which the loader
// never asks about: the keeping kind holds the columns that are drawn, the
// fitting kind the sums of the whole picture fitted into 80 columns, the
// drawing kind hands each row to the renderer as it comes, where the loader
// says that the rows are final (rows_are_final), and keeps them otherwise. A
// loader's memory follows the art, not the file's width. A loader whose
// pixels come in another order puts them where they lie (ScatteredRows,
// below); one that can decode smaller asks the size the sink wants
// (wanted_size).
//
// A stage may stand between the loader and the kind: it turns each row of
// values the loader writes into a row of colours (hold-and-modify).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <variant>

#include "picture/allocation.hpp"
#include "picture/fit.hpp"
#include "picture/picture.hpp"

namespace kelvorn {

// The order a file stores its rows in.
enum class RowOrder : std::uint8_t {
    TopDown,
    BottomUp,
};

// The kind of sink the driver asks for.
enum class SinkKind : std::uint8_t {
    KeepDrawnColumns,  // the first 80 columns of each row, as the loader gave them
    Fit,               // the whole picture in at most 80 columns, as colours (picture/fit.hpp)
    Draw,              // the drawn columns handed to a RowDrawer as they come, where they are final
};

// Turns a row of `count` values, one byte each, into `count` colours (r, g,
// b each), by the stage's palette and planes.
struct RowStage;
using TurnRow = void (*)(const RowStage& stage, const std::uint8_t* values, std::uint32_t count,
                         std::uint8_t* colours);

// A stage in front of the sink's kind: a function and its state. A colour may
// depend on the values left of it, never on those right of it, so the first
// n colours need only the first n values.
struct RowStage {
    TurnRow turn = nullptr;  // null: no stage, the rows go on as the loader wrote them
    Palette palette{};
    int planes = 0;
};

// Rows held one after another, each row_bytes long.
struct RowStore {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint64_t capacity = 0;  // bytes it can hold
    std::uint64_t rows = 0;      // rows held
    std::uint64_t row_bytes = 0;
};

// The keeping kind: the held columns of each row, as they came; under a
// stage the values, turned into colours only when the stage is settled.
struct KeepRows {
    RowStore store;
    bool staged = false;  // a stage stood in front from the first row
    bool turned = false;  // the rows held are the settled stage's colours
};

// One reading of the rows being fitted: the linear-light sums of the target
// row being gathered, r, g, b a target column, and the finished target rows.
struct FitReading {
    std::unique_ptr<std::uint64_t[]> sums;  // 3 W of them
    RowStore store;
};

// The fitting kind: the fitted grid, one source row, the sums of the target
// row being gathered. Under a stage from its first row it reads each row two
// ways, the values as palette indices and the colours the stage makes of
// them, since a stage can still be withdrawn when the loader finds that its
// values were palette indices after all (settle_stage).
struct FitRows {
    std::int32_t columns = 0;  // W
    std::int32_t rows = 0;     // H
    // Target column X averages source columns column_start[X] up to
    // column_start[X + 1] - 1.
    std::unique_ptr<std::uint32_t[]> column_start;  // W + 1 of them
    std::int32_t columns_made_for = -1;             // the W that sums and column_start were made for
    std::int64_t target = 0;       // the target row being gathered
    std::int64_t target_rows = 0;  // the source rows it averages
    std::int64_t rows_summed = 0;  // of those, the rows added so far
    FitReading values;             // the rows as the loader wrote them
    FitReading colours;            // the stage's colours, under a stage
    bool staged = false;           // a stage stood in front from the first row
    bool use_colours = false;      // the stage was kept (settle_stage)
    // The row the loader writes next, full width, and the stage's colours of it.
    std::unique_ptr<std::uint8_t[]> source_row;
    std::uint64_t source_capacity = 0;
    std::unique_ptr<std::uint8_t[]> colour_row;
    std::uint64_t colour_capacity = 0;
    // The linear light of each palette entry, r, g and b in lanes of 21
    // bits, r lowest; made from the palette at the first row.
    std::array<std::uint64_t, PALETTE_ENTRIES> palette_linear{};
};

struct RowSink;

// Where a drawing sink hands its rows: the renderer's state, through the
// driver, which makes the sink. `first` learns the picture before its first
// row (its size, depth, format and palette, in the sink); `row` takes each
// row, top row first, row_columns pixels.
struct RowDrawer {
    void* state = nullptr;
    void (*first)(void* state, const RowSink& sink) = nullptr;
    void (*row)(void* state, const std::uint8_t* pixels) = nullptr;
};

// The drawing kind, once the rows are final: the row being written.
struct DrawRows {
    std::unique_ptr<std::uint8_t[]> row;
    std::uint64_t capacity = 0;
    bool started = false;  // the drawer has learnt the picture
};

struct RowSink {
    SinkKind kind = SinkKind::KeepDrawnColumns;  // the driver's choice; no loader reads it
    // The largest buffer the sink asks for (LoadLimits); a larger request fails as no memory.
    std::uint64_t max_buffer_bytes = MAX_BUFFER_BYTES;
    // The picture begin_rows announced.
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelFormat format = PixelFormat::Indexed;  // of the rows the loader writes
    RowOrder order = RowOrder::TopDown;
    std::uint64_t rows_taken = 0;
    bool too_large = false;  // the last begin_rows failed for the fit's sums, not for memory
    // What use_palette, use_pixel_shape and use_stage told it.
    Palette palette{};
    std::int64_t pixel_width = 0;
    std::int64_t pixel_height = 0;
    FitBox box;  // what the fitting kind fits the picture into (the driver's choice)
    RowStage stage;
    // The drawing kind's drawer, and what rows_are_final told it.
    RowDrawer drawer;
    std::int32_t depth = 0;
    // The state of the kind, made by begin_rows (the drawing kind keeps its
    // rows until they are said to be final).
    std::variant<KeepRows, FitRows, DrawRows> rows;
};

// A sink that hands the rows of a picture to the drawer as they come, where
// the loader says that they are final, and else keeps the drawn columns.
RowSink drawing_sink(const RowDrawer& drawer);

// Whether the sink handed its rows to its drawer: then finish_rows gives no
// pixels, and the drawer draws the rest.
bool rows_drawn(const RowSink& sink);

// The colours of palette indices, given before the first row: a loader whose
// palette can still change after its rows (an IFF CMAP behind the BODY) gives
// the palette as it stands at the body's start.
void use_palette(RowSink& sink, const Palette& palette);
// The pixel shape, width to height, as the file states it (<= 0: unknown,
// square), given before begin_rows: the fitted height depends on it.
void use_pixel_shape(RowSink& sink, std::int64_t pixel_width, std::int64_t pixel_height);
// A stage in front of the kind for the rows from the next begin_rows on, the
// loader writing values (PixelFormat::Indexed) and the kind taking colours.
// A stage whose turn is null stands for none.
void use_stage(RowSink& sink, const RowStage& stage);

// Says, after begin_rows, use_palette and use_stage and before the first row,
// that every row of the picture will come, top row first, and that nothing
// the loader reads after them refuses the picture or changes them; depth is
// what the header line reports. A drawing sink then hands the rows on as they
// come, under a stage each turned into its colours. Any other sink, or a
// picture that cannot be drawn so (no width or height), goes on as before.
void rows_are_final(RowSink& sink, std::int32_t depth);

// Whether rows said to be final would be drawn as they come: for a loader
// that must read its input twice to say so, which is worth it only then.
bool draws_final_rows(const RowSink& sink);

// Settles, before finish_rows, the stage the rows are taken through: `stage`
// (turn null: none) with the palette the whole file gives it. The keeping kind
// turns the values it holds into colours now; the fitting kind keeps the
// colours it read under the first stage if there was one and `stage` is one
// too, and else the values. False when there is no memory for the colours.
bool settle_stage(RowSink& sink, const RowStage& stage);

// After a begin_rows that gave false: true when it refused the picture as too
// large to fit, one target pixel averaging more source pixels than its sums
// hold, and false when memory ran out.
bool too_large_to_fit(const RowSink& sink);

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
// row_columns(sink) pixels, in the loader's format. The held columns (80 at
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
// no memory, or every row has been taken. Not under a stage.
bool take_row_start(RowSink& sink, const std::uint8_t* pixels, std::uint64_t count);

// Gives the rows to the picture: its format and pixels, the rows taken in
// picture order, and fill (pixel_bytes of the loader's format) for every row
// not taken. A Fit sink gives the fitted picture, W x H colours, as
// fitted_width and fitted_height; rows not taken count as fill in the
// averages, an indexed fill as the colour use_palette gave it. The loader sets
// width, height, depth and the palette itself. The stage ends here.
void finish_rows(RowSink& sink, const std::uint8_t* fill, Picture& picture);

// ---------------------------------------------------------------------------
// The size a sink wants, and pixels in any order

// The size the sink wants a width x height picture of square pixels at: its
// fitted size for a fitting sink, else the held columns of all of its rows. A
// loader that can decode a picture smaller than it is stored (a JPEG at a
// reduced DCT scale) decodes it no smaller than this.
FitSize wanted_size(const RowSink& sink, std::int64_t width, std::int64_t height);

// Pixels that come in any order, not row by row from the top: the passes of
// an interlaced PNG or GIF, the rows of a JPEG that its EXIF orientation
// turns (each stored row is a drawn column), a JPEG decoded at a reduced DCT
// scale. The loader holds a ScatteredRows and puts each pixel where it lies;
// the sink takes them as its kind does, and once the last has come
// hand_rows_on gives them to it top to bottom.
//
// The keeping kinds hold the pixels of the drawn columns, row by row. The
// fitting kind adds each pixel straight into the linear-light sums of the
// target pixel it falls in (integer sums do not care about the order), so
// memory follows the fitted picture, not the file's; the finished target
// pixels then pass through the fit as a picture of their own size, which it
// leaves as it is. Memory comes in blocks of 8 rows as they are first
// reached: a header that declares many rows costs only the rows its data
// reaches. The record's fields are the sink's own.
struct ScatteredRows {
    bool gathering = false;  // sums of a fitting sink's target pixels
    PixelFormat format = PixelFormat::Rgb;
    Palette palette{};             // the colours of indexed pixels, when gathering
    std::int64_t height = 0;       // rows held: the picture's, or the target's
    std::uint32_t columns = 0;     // pixels of a held row: the drawn columns, or the target's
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

// Announces a width x height picture of pixels in `format` whose pixels come
// in any order, `palette` the colours of indexed ones. `wanted` is what
// wanted_size gave for the picture they were decoded from, when that is larger
// than width x height (a JPEG at a reduced scale: the fitting kind then fits
// into the size of the whole picture); 0 x 0 for the picture itself. False
// when there is no memory.
bool begin_scattered_rows(ScatteredRows& rows, RowSink& sink, std::int32_t width, std::int32_t height,
                          PixelFormat format, const Palette& palette, FitSize wanted = {});

// The columns of the picture whose pixels the sink uses: the drawn ones, or
// all of them for a fit; put_pixel ignores the others.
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
