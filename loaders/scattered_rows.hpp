// Rows that do not arrive top to bottom: the passes of an interlaced PNG or
// GIF, and the rows of a JPEG that its EXIF orientation turns (each stored row
// is a column of the drawn picture). They are held here until the last one is
// known, then handed to the sink top to bottom, so the sink sees any picture.
//
// Each row holds the pixels the sink takes of it (row_columns), so without
// --fit only the drawn columns are held. Memory comes in blocks of 8 rows as
// the rows are first reached: a header that declares many rows costs only the
// rows its data reaches.
#pragma once

#include <cstdint>
#include <memory>

#include "picture/rows.hpp"

namespace kelvorn {

struct ScatteredRows {
    std::int64_t height = 0;
    std::uint32_t columns = 0;     // pixels a row holds
    std::uint32_t pixel_size = 1;  // bytes a pixel
    std::unique_ptr<std::unique_ptr<std::uint8_t[]>[]> blocks;
};

// Room for height rows of columns pixels of pixel_size bytes, made as they are
// reached; false when not even the table of blocks can be had.
bool start_scattered_rows(ScatteredRows& rows, std::int64_t height, std::uint32_t columns, std::uint32_t pixel_size);

// Row y (0 <= y < height), all zero bytes until written; null when there is
// no memory for it.
std::uint8_t* scattered_row(ScatteredRows& rows, std::int64_t y);

// Every row to the sink, top to bottom, and the memory given back; false when
// the sink has no room for one.
bool hand_rows_on(ScatteredRows& rows, RowSink& sink);

}  // namespace kelvorn
