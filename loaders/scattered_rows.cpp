#include "loaders/scattered_rows.hpp"

#include <cstring>
#include <new>

#include "picture/allocation.hpp"

namespace kelvorn {

namespace {

constexpr std::int64_t BLOCK_ROWS = 8;

std::uint64_t row_bytes(const ScatteredRows& rows) { return std::uint64_t{rows.columns} * rows.pixel_size; }

}  // namespace

bool start_scattered_rows(ScatteredRows& rows, std::int64_t height, std::uint32_t columns, std::uint32_t pixel_size)
{
    rows.height = height;
    rows.columns = columns;
    rows.pixel_size = pixel_size;
    const auto blocks = static_cast<std::size_t>((height + BLOCK_ROWS - 1) / BLOCK_ROWS);
    rows.blocks.reset(new (std::nothrow) std::unique_ptr<std::uint8_t[]>[blocks == 0 ? 1 : blocks]);
    return rows.blocks != nullptr;
}

std::uint8_t* scattered_row(ScatteredRows& rows, std::int64_t y)
{
    auto& block = rows.blocks[static_cast<std::size_t>(y / BLOCK_ROWS)];
    const std::uint64_t bytes = row_bytes(rows);
    if (!block) {
        block = allocate_bytes(bytes * BLOCK_ROWS);
        if (!block) {
            return nullptr;
        }
        std::memset(block.get(), 0, static_cast<std::size_t>(bytes * BLOCK_ROWS));
    }
    return block.get() + static_cast<std::uint64_t>(y % BLOCK_ROWS) * bytes;
}

bool hand_rows_on(ScatteredRows& rows, RowSink& sink)
{
    const std::uint64_t bytes = row_bytes(rows);
    for (std::int64_t y = 0; y < rows.height; ++y) {
        const std::uint8_t* from = scattered_row(rows, y);
        std::uint8_t* to = next_row(sink);
        if (from == nullptr || to == nullptr) {
            return false;
        }
        std::memcpy(to, from, static_cast<std::size_t>(bytes));
        commit_row(sink);
        if (y % BLOCK_ROWS == BLOCK_ROWS - 1) {
            rows.blocks[static_cast<std::size_t>(y / BLOCK_ROWS)].reset();
        }
    }
    rows.blocks.reset();
    return true;
}

}  // namespace kelvorn
