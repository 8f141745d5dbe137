#include "picture/rows.hpp"

#include "picture/allocation.hpp"

#include <algorithm>
#include <cstring>

namespace kelvorn {

namespace {

// Rows a growing store starts with; it doubles from there.
constexpr std::uint64_t FIRST_ROWS = 1024;

// Room for `rows` rows, keeping the rows taken so far.
bool make_room(RowSink& sink, std::uint64_t rows)
{
    const std::uint64_t bytes = rows * sink.row_bytes;
    if (sink.store && bytes <= sink.capacity) {
        return true;
    }
    auto bigger = allocate_bytes(bytes);
    if (!bigger) {
        return false;
    }
    if (sink.rows_taken > 0) {
        std::memcpy(bigger.get(), sink.store.get(), static_cast<std::size_t>(sink.rows_taken * sink.row_bytes));
    }
    sink.store = std::move(bigger);
    sink.capacity = bytes;
    return true;
}

// The rows taken, last first: a bottom-up file's rows in picture order.
void turn_over(RowSink& sink)
{
    const std::uint64_t length = sink.row_bytes;
    if (sink.rows_taken < 2 || length == 0) {
        return;
    }
    for (std::uint64_t top = 0, bottom = sink.rows_taken - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = sink.store.get() + top * length;
        std::uint8_t* b = sink.store.get() + bottom * length;
        std::swap_ranges(a, a + length, b);
    }
}

}  // namespace

bool begin_rows(RowSink& sink, std::int32_t width, std::int32_t height, PixelFormat format, RowOrder order,
                bool reserve_all)
{
    sink.width = width;
    sink.height = std::max(height, 0);
    sink.format = format;
    sink.order = order;
    sink.rows_taken = 0;
    sink.row_bytes = std::uint64_t{row_columns(sink)} * pixel_bytes(format);
    const std::uint64_t wanted = reserve_all ? static_cast<std::uint64_t>(sink.height)
                                             : std::min<std::uint64_t>(static_cast<std::uint64_t>(sink.height), FIRST_ROWS);
    if (sink.store && wanted * sink.row_bytes > sink.capacity) {
        // The earlier picture's pixels go before the new ones are asked for.
        sink.store.reset();
        sink.capacity = 0;
    }
    return make_room(sink, wanted);
}

std::uint32_t row_columns(const RowSink& sink) { return held_columns(sink.width); }

std::uint8_t* next_row_after_growing(RowSink& sink)
{
    const auto height = static_cast<std::uint64_t>(sink.height);
    if (sink.rows_taken >= height) {
        return nullptr;
    }
    const std::uint64_t length = sink.row_bytes;
    if ((sink.rows_taken + 1) * length > sink.capacity &&
        !make_room(sink, std::min(height, std::max(FIRST_ROWS, 2 * (sink.rows_taken + 1))))) {
        return nullptr;
    }
    return sink.store.get() + sink.rows_taken * length;
}

void finish_rows(RowSink& sink, const std::uint8_t* fill, Picture& picture)
{
    const auto height = static_cast<std::int64_t>(sink.height);
    const auto taken = static_cast<std::int64_t>(sink.rows_taken);
    if (sink.order == RowOrder::BottomUp) {
        turn_over(sink);
        picture.stored_top = height - taken;
        picture.stored_end = height;
    } else {
        picture.stored_top = 0;
        picture.stored_end = taken;
    }
    picture.format = sink.format;
    std::memcpy(picture.fill, fill, pixel_bytes(sink.format));
    picture.pixels = std::move(sink.store);
    sink.capacity = 0;
    sink.rows_taken = 0;
}

}  // namespace kelvorn
