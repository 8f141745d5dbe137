// Where a loader puts the rows it decodes.
//
// The loader announces the picture (begin_rows), writes every decoded row, in
// the order the file stores them, where next_row points and hands it on with
// commit_row, and ends with the pixel value of the rows its data never reached
// (finish_rows). The sink keeps what will be drawn, the held columns of each
// row, so a loader's memory follows the art, not the file's width.
#pragma once

#include <cstdint>
#include <memory>

#include "picture/picture.hpp"

namespace kelvorn {

// The order a file stores its rows in.
enum class RowOrder : std::uint8_t {
    TopDown,
    BottomUp,
};

struct RowSink {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelFormat format = PixelFormat::Indexed;
    RowOrder order = RowOrder::TopDown;
    std::uint64_t rows_taken = 0;
    std::uint64_t row_bytes = 0;  // bytes of one held row
    // The held rows in the order they came; it passes to the picture at the end.
    std::unique_ptr<std::uint8_t[]> store;
    std::uint64_t capacity = 0;  // bytes the store can hold
};

// Starts a picture of width x height pixels (height at least 0). With
// reserve_all the room for every row is made now, for an input whose length is
// known to hold them; otherwise it grows as rows come, so that a header
// declaring 2^31 - 1 rows costs memory only for the rows that arrive. A store
// from an earlier begin_rows (an earlier body) is reused when large enough,
// else released before the new one is made. False when there is no memory.
bool begin_rows(RowSink& sink, std::int32_t width, std::int32_t height, PixelFormat format, RowOrder order,
                bool reserve_all);

// The pixels of each row that the loader writes at next_row: the row's first
// row_columns(sink) pixels, in the sink's format.
std::uint32_t row_columns(const RowSink& sink);

// Where the next row's pixels go when the store has to grow first; null when
// there is no memory for it, or when every row of the picture has been taken.
std::uint8_t* next_row_after_growing(RowSink& sink);

// Where the next row's pixels go; null when there is no memory for it, or
// when every row of the picture has been taken. Called once a row, so the
// common case, room in the store, costs no call.
inline std::uint8_t* next_row(RowSink& sink)
{
    const std::uint64_t end = (sink.rows_taken + 1) * sink.row_bytes;
    if (end <= sink.capacity && sink.rows_taken < static_cast<std::uint64_t>(sink.height)) {
        return sink.store.get() + (end - sink.row_bytes);
    }
    return next_row_after_growing(sink);
}

// The row written at next_row's pointer is complete.
inline void commit_row(RowSink& sink) { ++sink.rows_taken; }

// Gives the rows to the picture: its format and pixels, the rows taken in
// picture order, and fill (pixel_bytes of the format) for every row not taken.
void finish_rows(RowSink& sink, const std::uint8_t* fill, Picture& picture);

}  // namespace kelvorn
