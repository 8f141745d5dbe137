// BMP rows stored as they are: palette indices of 1 to 8 bits, blue, green,
// red bytes, or pixels of bit fields, each row padded to 32 bits.
#include <algorithm>
#include <cstring>

#include "loaders/bmp.hpp"
#include "picture/allocation.hpp"

namespace kelvorn {

namespace {

// The first `count` pixels of a stored row, as the sink's pixels.
void decode_row(const BmpPlan& plan, const std::uint8_t* stored, std::uint32_t count, std::uint8_t* row)
{
    switch (plan.coding) {
    case Coding::Indices: {
        if (plan.bits == 8) {
            std::memcpy(row, stored, count);
            break;
        }
        const unsigned bits = plan.bits;
        const unsigned value_mask = (1U << bits) - 1U;
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::uint64_t bit = std::uint64_t{x} * bits;
            const unsigned shift = 8U - bits - static_cast<unsigned>(bit % 8);
            row[x] = static_cast<std::uint8_t>((stored[bit / 8] >> shift) & value_mask);
        }
        break;
    }
    case Coding::Bgr:
        for (std::uint32_t x = 0; x < count; ++x, stored += 3, row += 3) {
            row[0] = stored[2];
            row[1] = stored[1];
            row[2] = stored[0];
        }
        break;
    case Coding::Fields:
        decode_fields_row(plan, stored, count, row);
        break;
    case Coding::Rle8:
    case Coding::Rle4:
        break;
    }
}

// The stored bytes of a row, taken in as they come: 64 KiB at first, then
// room for as many again as have come, so that a row the header declares
// 2^31 - 1 pixels wide costs memory only for the bytes that arrive.
struct StoredRow {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint64_t capacity = 0;
};

constexpr std::uint64_t FIRST_ROW_BYTES = 64 * 1024;

enum class RowRead : std::uint8_t {
    Whole,
    Short,  // the data ended first
    NoMemory,
};

RowRead read_stored_row(InputStream& stream, StoredRow& row, std::uint64_t n, std::uint64_t limit)
{
    std::uint64_t got = 0;
    while (got < n) {
        const std::uint64_t chunk = std::min(n - got, std::max(FIRST_ROW_BYTES, got));
        if (got + chunk > row.capacity) {
            auto bigger = allocate_bytes(got + chunk, limit);
            if (!bigger) {
                return RowRead::NoMemory;
            }
            if (got > 0) {
                std::memcpy(bigger.get(), row.bytes.get(), static_cast<std::size_t>(got));
            }
            row.bytes = std::move(bigger);
            row.capacity = got + chunk;
        }
        if (!stream.read_block(row.bytes.get() + got, static_cast<std::size_t>(chunk))) {
            return RowRead::Short;
        }
        got += chunk;
    }
    return RowRead::Whole;
}

// The bytes of a stored row that hold the first `columns` pixels.
std::uint64_t held_bytes_of(const BmpPlan& plan, std::uint32_t columns)
{
    return (std::uint64_t{columns} * plan.bits + 7) / 8;
}

// Reads the rows in the order the file stores them, handing the columns the
// sink takes of each to it; the rest of a row and its padding are skipped, but
// must be there. Short 8-bit rows go straight into the sink; others are
// decoded from their stored bytes, read before the sink is asked for room, so
// that neither buffer is made before the bytes that fill it have come.
Refusal read_rows_in_file_order(InputStream& stream, const BmpPlan& plan, RowSink& sink, const LoadLimits& limits)
{
    const std::uint32_t columns = row_columns(sink);
    const std::uint64_t held_bytes = held_bytes_of(plan, columns);
    const std::uint64_t skipped = plan.stride - held_bytes;
    const bool straight = plan.coding == Coding::Indices && plan.bits == 8 && held_bytes <= FIRST_ROW_BYTES;
    StoredRow stored;
    const auto height = static_cast<std::uint64_t>(plan.height);
    for (std::uint64_t i = 0; i < height; ++i) {
        if (straight) {
            std::uint8_t* row = next_row(sink);
            if (row == nullptr) {
                return Refusal::BmpNoMemory;
            }
            if (!stream.read_block(row, static_cast<std::size_t>(held_bytes)) || !stream.skip(skipped)) {
                return Refusal::BmpShortPixels;
            }
        } else {
            const RowRead read = read_stored_row(stream, stored, held_bytes, limits.max_buffer_bytes);
            if (read == RowRead::NoMemory) {
                return Refusal::BmpNoMemory;
            }
            if (read == RowRead::Short || !stream.skip(skipped)) {
                return Refusal::BmpShortPixels;
            }
            std::uint8_t* row = next_row(sink);
            if (row == nullptr) {
                return Refusal::BmpNoMemory;
            }
            decode_row(plan, stored.bytes.get(), columns, row);
        }
        commit_row(sink);
    }
    return Refusal::None;
}

// From a file whose length holds every row, the rows are read in picture
// order, top row first, whichever way the file stores them, so that a sink
// can draw them as they come. Where a row is much longer than the part the
// sink takes (a wide picture, of which 80 columns are drawn), only that part
// of each row is read, each on its own; otherwise whole rows are read in
// blocks, the last block first for a bottom-up file.
constexpr std::uint64_t SKIP_WORTH_A_READ = 4096;  // bytes a row's own read must save
constexpr std::uint64_t BLOCK_BYTES = 256 * 1024;
// The refusal for a read at a place the file's length holds: the read failed.
Refusal failed_read(const InputStream& stream)
{
    return stream.failed() ? Refusal::ReadError : Refusal::BmpShortPixels;
}

// The file row that holds picture row y.
std::uint64_t file_row(const BmpPlan& plan, std::uint64_t y)
{
    return plan.order == RowOrder::BottomUp ? static_cast<std::uint64_t>(plan.height) - 1 - y : y;
}

// The stretch of the file the system is told to read ahead, one stretch ahead
// of the rows being read: going from the last row to the first, or in pieces
// of a row, a reader gets no read-ahead of its own, and a file that is not in
// the cache would come from the disk one small read at a time.
constexpr std::uint64_t AHEAD_BYTES = 2 * 1024 * 1024;
constexpr std::uint64_t STRETCHES_AHEAD = 4;

// Tells the stream of the stretch of file rows that holds picture rows `from`
// on, `rows` of them (as many as are left, at most).
void read_ahead(InputStream& stream, const BmpPlan& plan, std::uint64_t from, std::uint64_t rows)
{
    const auto height = static_cast<std::uint64_t>(plan.height);
    if (from >= height) {
        return;
    }
    const std::uint64_t last = std::min(height, from + rows) - 1;
    const std::uint64_t first_row = std::min(file_row(plan, from), file_row(plan, last));
    const std::uint64_t last_row = std::max(file_row(plan, from), file_row(plan, last));
    stream.will_need(plan.pixel_offset + first_row * plan.stride, (last_row - first_row + 1) * plan.stride);
}

// Hands the first `columns` pixels of a stored row to the sink: 8-bit
// indices where they lie, without a copy, other pixels decoded into its row.
Refusal hand_on(const BmpPlan& plan, const std::uint8_t* stored, std::uint32_t columns, RowSink& sink)
{
    if (plan.coding == Coding::Indices && plan.bits == 8) {
        return take_row_start(sink, stored, columns) ? Refusal::None : Refusal::BmpNoMemory;
    }
    std::uint8_t* row = next_row(sink);
    if (row == nullptr) {
        return Refusal::BmpNoMemory;
    }
    decode_row(plan, stored, columns, row);
    commit_row(sink);
    return Refusal::None;
}

// Where the drawn part of picture row y starts in the file.
std::uint64_t drawn_part_at(const BmpPlan& plan, std::uint64_t y)
{
    return plan.pixel_offset + file_row(plan, y) * plan.stride;
}

// While the cache holds the drawn parts, each is read from it in one call and
// the system is told nothing. Once one must come from the disk, the system is
// told of the drawn parts of the rows ahead, PARTS_AHEAD of them, and of no
// other bytes: the disk then gives the pages that hold them, many at once,
// instead of whole rows (read backwards through a bottom-up file, those come
// at less than half the speed of a forward read).
constexpr std::uint64_t PARTS_AHEAD = 1024;

Refusal read_drawn_parts(InputStream& stream, const BmpPlan& plan, RowSink& sink, std::uint64_t held_bytes)
{
    const std::uint32_t columns = row_columns(sink);
    std::uint8_t stored[MAX_COLUMNS * 4];  // the held part of a row: 80 pixels of 32 bits at most
    const auto n = static_cast<std::size_t>(held_bytes);
    const auto height = static_cast<std::uint64_t>(plan.height);
    bool cold = false;
    std::uint64_t told = 0;  // the rows below this one have been told of, once cold
    for (std::uint64_t y = 0; y < height; ++y) {
        const std::uint64_t at = drawn_part_at(plan, y);
        if (cold || !stream.read_cached_at(at, stored, n)) {
            cold = true;
            if (y + PARTS_AHEAD / 2 >= told) {
                // The next half of the rows ahead, told in one go.
                told = std::max(told, y);
                for (const std::uint64_t end = std::min(height, y + PARTS_AHEAD); told < end; ++told) {
                    stream.will_need(drawn_part_at(plan, told), held_bytes);
                }
            }
            if (!stream.read_at(at, stored, n)) {
                return failed_read(stream);
            }
        }
        if (const Refusal refusal = hand_on(plan, stored, columns, sink); refusal != Refusal::None) {
            return refusal;
        }
    }
    return Refusal::None;
}

Refusal read_row_blocks(InputStream& stream, const BmpPlan& plan, RowSink& sink, const LoadLimits& limits)
{
    const std::uint32_t columns = row_columns(sink);
    const auto height = static_cast<std::uint64_t>(plan.height);
    const std::uint64_t block_rows = std::clamp<std::uint64_t>(BLOCK_BYTES / plan.stride, 1, height);
    const auto block = allocate_bytes(block_rows * plan.stride, limits.max_buffer_bytes);
    if (!block) {
        return Refusal::BmpNoMemory;
    }
    const std::uint64_t ahead_rows = std::max<std::uint64_t>(block_rows, AHEAD_BYTES / plan.stride / block_rows * block_rows);
    for (std::uint64_t k = 0; k < STRETCHES_AHEAD; ++k) {
        read_ahead(stream, plan, k * ahead_rows, ahead_rows);
    }
    for (std::uint64_t y = 0; y < height; y += block_rows) {
        if (y % ahead_rows == 0) {
            read_ahead(stream, plan, y + STRETCHES_AHEAD * ahead_rows, ahead_rows);
        }
        const std::uint64_t rows = std::min(block_rows, height - y);
        // The file rows of picture rows y to y + rows - 1, the lowest first.
        const std::uint64_t first = std::min(file_row(plan, y), file_row(plan, y + rows - 1));
        if (!stream.read_at(plan.pixel_offset + first * plan.stride, block.get(),
                            static_cast<std::size_t>(rows * plan.stride))) {
            return failed_read(stream);
        }
        for (std::uint64_t r = y; r < y + rows; ++r) {
            const std::uint8_t* stored = block.get() + (file_row(plan, r) - first) * plan.stride;
            if (const Refusal refusal = hand_on(plan, stored, columns, sink); refusal != Refusal::None) {
                return refusal;
            }
        }
    }
    return Refusal::None;
}

}  // namespace

bool reads_top_first(const InputStream& stream, const BmpPlan& plan)
{
    return stream.size().has_value() && !is_rle(plan);
}

Refusal read_bmp_rows(InputStream& stream, const BmpPlan& plan, RowSink& sink, const LoadLimits& limits)
{
    if (!reads_top_first(stream, plan)) {
        return read_rows_in_file_order(stream, plan, sink, limits);
    }
    const std::uint64_t held_bytes = held_bytes_of(plan, row_columns(sink));
    if (plan.stride - held_bytes >= SKIP_WORTH_A_READ && held_bytes <= MAX_COLUMNS * 4) {
        return read_drawn_parts(stream, plan, sink, held_bytes);
    }
    return read_row_blocks(stream, plan, sink, limits);
}

}  // namespace kelvorn
