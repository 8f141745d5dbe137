// BMP RLE8 and RLE4:
//
// Codes of two bytes: (n > 0, v) n pixels of v (RLE4: v's two nibbles in
// turn, the high one first); (0, 0) the end of a line; (0, 1) the end of the
// bitmap; (0, 2) then dx, dy: dx pixels right and dy rows up; (0, n >= 3) n
// pixels as they are, in bytes padded to an even count. Rows are counted as
// they are stored, from the bottom.
//
// The rows are handed on as the codes reach them: a row once a pixel is
// written on it, after index-0 rows for the rows skipped below it (a move
// costs 4 bytes for at most 255 rows, so these follow the bytes read). Rows
// above the last one written are never handed on and stay the fill, index 0.
// A row is gathered only as far as its pixels reach, and handed on as that
// start of a row of index 0: a row of 2^31 - 1 pixels costs what its data
// writes, however wide the sink takes its rows.

#include <algorithm>
#include <new>
#include <vector>

#include "loaders/bmp.hpp"

namespace kelvorn {

namespace {

struct RleState {
    RowSink& sink;
    std::uint32_t columns = 0;     // the pixels of a row the sink takes
    std::uint64_t height = 0;
    std::uint64_t handed = 0;      // rows handed to the sink
    std::uint64_t y = 0;           // the row being decoded
    std::uint64_t x = 0;           // the column of the next pixel
    std::uint64_t limit = 0;       // the most pixels of a row it gathers (the load's limit)
    bool written = false;          // a pixel of row y has been written
    std::vector<std::uint8_t> row{}; // row y's pixels as far as they are written
};

// Hands on the index-0 rows below row y that no pixel reached.
bool hand_on_rows_below(RleState& s)
{
    for (; s.handed < s.y; ++s.handed) {
        if (!take_row_start(s.sink, nullptr, 0)) {
            return false;
        }
    }
    return true;
}

bool close_row(RleState& s)
{
    if (!s.written) {
        return true;
    }
    s.written = false;
    const bool taken = take_row_start(s.sink, s.row.data(), s.row.size());
    s.row.clear();
    ++s.handed;
    return taken;
}

// Writes n pixels, alternately first and second, at the column reached;
// pixels right of the sink's columns are dropped.
bool put_pixels(RleState& s, std::uint32_t n, std::uint8_t first, std::uint8_t second)
{
    if (s.x < s.columns) {
        if (!s.written && !hand_on_rows_below(s)) {
            return false;
        }
        s.written = true;
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, s.columns - s.x));
        if (s.x + count > s.limit) {
            return false;
        }
        try {
            s.row.resize(static_cast<std::size_t>(std::max<std::uint64_t>(s.row.size(), s.x + count)), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            s.row[static_cast<std::size_t>(s.x) + i] = i % 2 == 0 ? first : second;
        }
    }
    s.x += n;
    return true;
}

enum class RleStep : std::uint8_t {
    More,       // the next code follows
    Done,       // the end of the bitmap, the top row passed, or the data's end
    NoMemory,
};

// Moves dx pixels right and dy rows up; Done once that passes the top row.
RleStep move(RleState& s, std::uint64_t dx, std::uint64_t dy)
{
    if (dy > 0) {
        if (!close_row(s)) {
            return RleStep::NoMemory;
        }
        s.y += dy;
    }
    s.x += dx;
    return s.y < s.height ? RleStep::More : RleStep::Done;
}


// n pixels as they are, in n bytes (RLE8) or (n + 1) div 2 (RLE4), then a pad
// byte when that count is odd.
RleStep read_literal(InputStream& stream, RleState& s, bool rle4, std::uint32_t n)
{
    const std::uint32_t bytes = rle4 ? (n + 1) / 2 : n;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        std::uint8_t b = 0;
        if (!stream.read_block(&b, 1)) {
            return RleStep::Done;
        }
        const bool written = rle4 ? put_pixels(s, std::min<std::uint32_t>(2, n - 2 * i), static_cast<std::uint8_t>(b >> 4),
                                               static_cast<std::uint8_t>(b & 15))
                                  : put_pixels(s, 1, b, b);
        if (!written) {
            return RleStep::NoMemory;
        }
    }
    if (bytes % 2 == 1) {
        std::uint8_t pad = 0;
        if (!stream.read_block(&pad, 1)) {
            return RleStep::Done;
        }
    }
    return RleStep::More;
}

RleStep read_code(InputStream& stream, RleState& s, bool rle4)
{
    std::uint8_t code[2];
    if (!stream.read_block(code, sizeof code)) {
        return RleStep::Done;
    }
    if (code[0] > 0) {
        const auto high = static_cast<std::uint8_t>(rle4 ? code[1] >> 4 : code[1]);
        const auto low = static_cast<std::uint8_t>(rle4 ? code[1] & 15 : code[1]);
        return put_pixels(s, code[0], high, low) ? RleStep::More : RleStep::NoMemory;
    }
    switch (code[1]) {
    case 0:  // end of line
        s.x = 0;
        return move(s, 0, 1);
    case 1:  // end of bitmap
        return RleStep::Done;
    case 2: {
        std::uint8_t delta[2];
        if (!stream.read_block(delta, sizeof delta)) {
            return RleStep::Done;
        }
        return move(s, delta[0], delta[1]);
    }
    default:
        return read_literal(stream, s, rle4, code[1]);
    }
}

}  // namespace

Refusal read_bmp_rle(InputStream& stream, const BmpPlan& plan, RowSink& sink, const LoadLimits& limits)
{
    RleState s{.sink = sink,
               .columns = row_columns(sink),
               .height = static_cast<std::uint64_t>(plan.height),
               .limit = limits.max_buffer_bytes};
    const bool rle4 = plan.coding == Coding::Rle4;
    RleStep step = RleStep::More;
    while (step == RleStep::More) {
        step = read_code(stream, s, rle4);
    }
    if (step == RleStep::NoMemory || !close_row(s)) {
        return Refusal::BmpNoMemory;
    }
    return Refusal::None;
}

}  // namespace kelvorn
