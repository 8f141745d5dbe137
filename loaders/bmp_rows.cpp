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

// Reads the rows in the order the file stores them, handing the columns the
// sink takes of each to it; the rest of a row and its padding are skipped, but
// must be there. Short 8-bit rows go straight into the sink; others are
// decoded from their stored bytes, read before the sink is asked for room, so
// that neither buffer is made before the bytes that fill it have come.
}  // namespace

Refusal read_bmp_rows(InputStream& stream, const BmpPlan& plan, RowSink& sink, const LoadLimits& limits)
{
    const std::uint32_t columns = row_columns(sink);
    const std::uint64_t held_bytes = (std::uint64_t{columns} * plan.bits + 7) / 8;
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

}  // namespace kelvorn
