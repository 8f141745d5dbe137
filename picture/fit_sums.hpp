// Adding source rows to the linear-light sums of a fit's target row.
//
// Each target column's sums are exact integers, so the order in which its
// pixels are added changes nothing: a row may be summed in parts, in any
// order, on other threads, and the sums stay the same on every platform.
// Three channels are added at once, packed in lanes of 21 bits
// (r | g << 21 | b << 42, r lowest); 32 values of 65535 at most fit a lane,
// so a packed sum is unpacked after 32 pixels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kelvorn {

inline constexpr unsigned LANE_BITS = 21;

// The linear light of r, g and b packed in their lanes.
std::uint64_t packed_light(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The r, g and b lanes of a packed sum.
std::array<std::uint64_t, 3> unpacked(std::uint64_t lanes);

// How the rows being summed hold their pixels.
enum class SummedPixels : std::uint8_t {
    Indices,  // a palette index a byte
    Rgb,      // red, green, blue bytes
    Bgr,      // blue, green, red bytes, as a file stores them
};

// What the rows of a fit are summed by.
struct SumPlan {
    // Target column X sums source columns column_start[X] up to
    // column_start[X + 1] - 1; `columns` of them.
    const std::uint32_t* column_start = nullptr;
    std::uint32_t columns = 0;
    // The packed light of each palette entry, for indices.
    const std::array<std::uint64_t, 256>* palette_light = nullptr;
    SummedPixels pixels = SummedPixels::Indices;
};

// Adds `rows` rows of `width` pixels each to the sums (r, g, b of each target
// column, 3 columns of them), the first at `first`, each next one `step`
// bytes after the one before (before it, when negative). A width short of the
// plan's sums the row's first pixels alone.
void add_rows(const SumPlan& plan, const std::uint8_t* first, std::int64_t step, std::uint64_t rows,
              std::uint32_t width, std::uint64_t* sums);

// Where rows stored in a file are read from: `read` reads rows `first` to
// `first` + `rows` - 1 (in the order the sink takes them) into `block`, rows
// x `stride` bytes, as the file stores them, and gives where row `first` lies
// in it, row first + k lying k `step` bytes on; null when the read failed. It
// may be called from other threads than the loader's, one call at a time, for
// rows in the order they come.
struct RowReader {
    void* state = nullptr;
    const std::uint8_t* (*read)(void* state, std::uint64_t first, std::uint64_t rows, std::uint8_t* block) = nullptr;
    std::uint64_t stride = 0;
    std::int64_t step = 0;
};

// Whole target rows: target row i of `targets` averages rows starts[i] to
// starts[i + 1] - 1, `width` pixels each.
struct TargetRows {
    const std::uint64_t* starts = nullptr;  // targets + 1 of them
    std::size_t targets = 0;
    std::uint32_t width = 0;
};

// Threads that read and sum rows beside the calling one; none is made until
// rows come that are worth them, and none where the platform has no threads.
struct SumWorkers;
struct EndSumWorkers {
    void operator()(SumWorkers* workers) const noexcept;
};
using SumWorkersPtr = std::unique_ptr<SumWorkers, EndSumWorkers>;

// Whether target rows of this many source pixels in all are worth waking
// the workers for.
bool worth_workers(std::uint64_t pixels);

enum class SharedSum : std::uint8_t {
    Summed,      // the span's rows were read and added to the sums
    ReadFailed,  // a read failed: the sums are not whole
    NotShared,   // nothing was done: the span is not worth the workers, or they cannot be had
};

// Reads the rows of the target rows through the reader and puts the sums of
// target row i at sums + 3 plan.columns i (untouched when NotShared), on the
// workers, made here at their first use, each reading blocks of rows into a
// buffer of its own and summing them while the others read theirs. The sums are those add_rows gives,
// whichever thread summed which rows. Buffers beyond `limit` bytes are not made.
SharedSum sum_on_workers(const SumPlan& plan, const RowReader& reader, const TargetRows& rows, std::uint64_t* sums,
                         SumWorkersPtr& workers, std::uint64_t limit);

}  // namespace kelvorn
