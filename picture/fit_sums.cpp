#include "picture/fit_sums.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

#include "picture/fit.hpp"

// std::thread where the standard library has threads: not in mingw-w64's
// win32 thread model, which sums on the calling thread alone.
#if defined(_GLIBCXX_HAS_GTHREADS) || defined(_LIBCPP_VERSION)
#define KELVORN_SUM_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#endif

namespace kelvorn {

namespace {

constexpr std::uint64_t LANE_MASK = (std::uint64_t{1} << LANE_BITS) - 1;
constexpr std::uint32_t PIXELS_PER_LANE_SUM = 32;
constexpr std::uint32_t RGB_BYTES = 3;

// The light of a stored byte in the lane of the channel it holds, for each
// of the three bytes of a pixel: a pixel of colours sums as a palette entry
// does, in one addition. A BGR pixel has the tables the other way round, so
// that its bytes are summed where they lie.
struct ByteLanes {
    std::array<std::uint64_t, 256> first{};
    std::array<std::uint64_t, 256> second{};
    std::array<std::uint64_t, 256> third{};
};

ByteLanes make_byte_lanes(unsigned first_shift, unsigned third_shift)
{
    ByteLanes made;
    for (std::size_t v = 0; v < 256; ++v) {
        made.first[v] = std::uint64_t{LINEAR[v]} << first_shift;
        made.second[v] = std::uint64_t{LINEAR[v]} << LANE_BITS;
        made.third[v] = std::uint64_t{LINEAR[v]} << third_shift;
    }
    return made;
}

const ByteLanes& byte_lanes(SummedPixels pixels)
{
    static const ByteLanes rgb = make_byte_lanes(0, 2 * LANE_BITS);
    static const ByteLanes bgr = make_byte_lanes(2 * LANE_BITS, 0);
    return pixels == SummedPixels::Bgr ? bgr : rgb;
}

// The packed light of the pixel of colours at p.
std::uint64_t colour_light(const ByteLanes& lanes, const std::uint8_t* p)
{
    return lanes.first[p[0]] + lanes.second[p[1]] + lanes.third[p[2]];
}

// Adds a packed sum of at most PIXELS_PER_LANE_SUM pixels to r, g and b.
void unpack_into(std::uint64_t lanes, std::uint64_t* rgb)
{
    const std::array<std::uint64_t, 3> sums = unpacked(lanes);
    rgb[0] += sums[0];
    rgb[1] += sums[1];
    rgb[2] += sums[2];
}

// The packed light of two pixels side by side, summed apart: the processor
// adds both sums at once.
struct TwoSums {
    std::uint64_t even = 0;
    std::uint64_t odd = 0;
};

// Adds the light of pixels `from` to `end` - 1 of a row, BYTES a pixel, to
// rgb: `one` gives the packed light of the pixel at a pointer, `eight` that
// of the eight from there on, taken from a few wide loads. Each packed sum
// holds as many pixels as a lane allows.
template <std::uint32_t BYTES, typename Eight, typename One>
void add_span(const std::uint8_t* row, std::uint32_t from, std::uint32_t end, std::uint64_t* rgb, Eight eight,
              One one)
{
    const std::uint8_t* p = row + std::uint64_t{BYTES} * from;
    while (from < end) {
        const std::uint32_t n = std::min(end - from, PIXELS_PER_LANE_SUM);
        TwoSums sums;
        std::uint32_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 8 <= n; i += 8, p += 8 * BYTES) {
                const TwoSums light = eight(p);
                sums.even += light.even;
                sums.odd += light.odd;
            }
        }
        for (; i + 2 <= n; i += 2, p += 2 * BYTES) {
            sums.even += one(p);
            sums.odd += one(p + BYTES);
        }
        if (i < n) {
            sums.even += one(p);
            p += BYTES;
        }
        unpack_into(sums.even + sums.odd, rgb);
        from += n;
    }
}

// Byte j of the little-endian words.
std::size_t byte_of(const std::uint64_t* words, unsigned j)
{
    return static_cast<std::size_t>((words[j / 8] >> (8 * (j % 8))) & 0xFF);
}

void add_index_span(const std::array<std::uint64_t, 256>& light, const std::uint8_t* row, std::uint32_t from,
                    std::uint32_t end, std::uint64_t* rgb)
{
    const auto eight = [&](const std::uint8_t* p) {
        std::uint64_t word[1];
        std::memcpy(word, p, sizeof word);
        const auto of = [&](unsigned k) { return light[byte_of(word, k)]; };
        return TwoSums{of(0) + of(2) + of(4) + of(6), of(1) + of(3) + of(5) + of(7)};
    };
    add_span<1>(row, from, end, rgb, eight, [&](const std::uint8_t* p) { return light[p[0]]; });
}

void add_colour_span(const ByteLanes& lanes, const std::uint8_t* row, std::uint32_t from, std::uint32_t end,
                     std::uint64_t* rgb)
{
    const auto eight = [&](const std::uint8_t* p) {
        std::uint64_t words[3];
        std::memcpy(words, p, sizeof words);
        const auto of = [&](unsigned k) {
            return lanes.first[byte_of(words, 3 * k)] + lanes.second[byte_of(words, 3 * k + 1)] +
                   lanes.third[byte_of(words, 3 * k + 2)];
        };
        return TwoSums{of(0) + of(2) + of(4) + of(6), of(1) + of(3) + of(5) + of(7)};
    };
    add_span<RGB_BYTES>(row, from, end, rgb, eight, [&](const std::uint8_t* p) { return colour_light(lanes, p); });
}

// Spans of at most this many pixels are summed down the rows before across
// them (add_narrow_rows); wider ones, a row at a time, span by span.
constexpr std::uint32_t WIDEST_NARROW_SPAN = PIXELS_PER_LANE_SUM / 2;
// The pixels of a row summed down the rows at once: whole spans, at least 32
// of them, and few enough that their sums stay in the stack.
constexpr std::uint32_t CHUNK_PIXELS = 512;

// The widest span of the plan's target columns.
std::uint32_t widest_span(const SumPlan& plan)
{
    std::uint32_t widest = 0;
    for (std::size_t x = 0; x < plan.columns; ++x) {
        widest = std::max(widest, plan.column_start[x + 1] - plan.column_start[x]);
    }
    return widest;
}

// Puts in down[i] the packed light of pixel i of `rows` rows (1 or more),
// summed down them, `count` pixels a row.
template <std::uint32_t BYTES, typename One>
void sum_down(const std::uint8_t* first, std::int64_t step, std::uint64_t rows, std::uint32_t count,
              std::uint64_t* down, One one)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        down[i] = one(first + std::uint64_t{BYTES} * i);
    }
    for (std::uint64_t k = 1; k < rows; ++k) {
        const std::uint8_t* row = first + static_cast<std::int64_t>(k) * step;
        for (std::uint32_t i = 0; i < count; ++i) {
            down[i] += one(row + std::uint64_t{BYTES} * i);
        }
    }
}

// Adds `rows` rows to the sums as add_rows does, for spans of at most
// `widest` <= WIDEST_NARROW_SPAN pixels: a span of few pixels costs little to
// sum but as much to unpack as a wide one, so each pixel column is first
// summed down as many rows as keep a span's packed sum within the lanes, and
// each span is unpacked once for all of them. `one` gives the packed light of
// the pixel at a pointer.
template <std::uint32_t BYTES, typename One>
void add_narrow_rows(const SumPlan& plan, const std::uint8_t* first, std::int64_t step, std::uint64_t rows,
                     std::uint32_t width, std::uint32_t widest, std::uint64_t* sums, One one)
{
    const std::uint32_t* starts = plan.column_start;
    const std::uint64_t rows_at_once = PIXELS_PER_LANE_SUM / widest;
    std::array<std::uint64_t, CHUNK_PIXELS> down;  // packed sums down the rows, pixel column a - i
    for (std::uint64_t r = 0; r < rows; r += rows_at_once) {
        const std::uint64_t n = std::min(rows - r, rows_at_once);
        const std::uint8_t* top = first + static_cast<std::int64_t>(r) * step;
        for (std::size_t x = 0; x < plan.columns && starts[x] < width;) {
            // Target columns x to next - 1 lie in the chunk, source columns a to b - 1.
            std::size_t next = x + 1;
            while (next < plan.columns && starts[next] < width && starts[next + 1] - starts[x] <= CHUNK_PIXELS) {
                ++next;
            }
            const std::uint32_t a = starts[x];
            const std::uint32_t b = std::min(starts[next], width);
            sum_down<BYTES>(top + std::uint64_t{BYTES} * a, step, n, b - a, down.data(), one);
            for (; x < next; ++x) {
                const std::uint32_t end = std::min(starts[x + 1], width) - a;
                std::uint64_t lanes = 0;
                for (std::uint32_t i = starts[x] - a; i < end; ++i) {
                    lanes += down[i];
                }
                unpack_into(lanes, sums + 3 * x);
            }
        }
    }
}

// Adds the light of the first `width` pixels of a row to the sums, span by span.
void add_row(const SumPlan& plan, const std::uint8_t* row, std::uint32_t width, std::uint64_t* sums)
{
    const std::uint32_t* starts = plan.column_start;
    const ByteLanes& lanes = byte_lanes(plan.pixels);
    for (std::size_t x = 0; x < plan.columns && starts[x] < width; ++x) {
        const std::uint32_t end = std::min(width, starts[x + 1]);
        if (plan.pixels == SummedPixels::Indices) {
            add_index_span(*plan.palette_light, row, starts[x], end, sums + 3 * x);
        } else {
            add_colour_span(lanes, row, starts[x], end, sums + 3 * x);
        }
    }
}

}  // namespace

std::array<std::uint64_t, 3> unpacked(std::uint64_t lanes)
{
    return {lanes & LANE_MASK, (lanes >> LANE_BITS) & LANE_MASK, lanes >> (2 * LANE_BITS)};
}

std::uint64_t packed_light(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return std::uint64_t{LINEAR[r]} | (std::uint64_t{LINEAR[g]} << LANE_BITS) |
           (std::uint64_t{LINEAR[b]} << (2 * LANE_BITS));
}

void add_rows(const SumPlan& plan, const std::uint8_t* first, std::int64_t step, std::uint64_t rows,
              std::uint32_t width, std::uint64_t* sums)
{
    const std::uint32_t widest = widest_span(plan);
    if (widest == 0 || widest > WIDEST_NARROW_SPAN) {
        for (std::uint64_t r = 0; r < rows; ++r) {
            add_row(plan, first + static_cast<std::int64_t>(r) * step, width, sums);
        }
    } else if (plan.pixels == SummedPixels::Indices) {
        const std::array<std::uint64_t, 256>& light = *plan.palette_light;
        add_narrow_rows<1>(plan, first, step, rows, width, widest, sums,
                           [&](const std::uint8_t* p) { return light[p[0]]; });
    } else {
        const ByteLanes& lanes = byte_lanes(plan.pixels);
        add_narrow_rows<RGB_BYTES>(plan, first, step, rows, width, widest, sums,
                                   [&](const std::uint8_t* p) { return colour_light(lanes, p); });
    }
}

#ifndef KELVORN_SUM_THREADS

struct SumWorkers {};

void EndSumWorkers::operator()(SumWorkers* workers) const noexcept { delete workers; }

bool worth_workers(std::uint64_t /*pixels*/) { return false; }

SharedSum sum_on_workers(const SumPlan& /*plan*/, const RowReader& /*reader*/, const TargetRows& /*rows*/,
                         std::uint64_t* /*sums*/, SumWorkersPtr& /*workers*/, std::uint64_t /*limit*/)
{
    return SharedSum::NotShared;
}

#else

namespace {

// Waking the threads costs some tens of microseconds: target rows of fewer
// source pixels than this are summed sooner on the calling thread.
constexpr std::uint64_t LEAST_SHARED_PIXELS = std::uint64_t{1} << 19;
constexpr unsigned MOST_THREADS = 8;
constexpr unsigned TRIES_BEFORE_SLEEP = 200;
// A worker reads this many bytes of rows at a time (one row at least): few
// enough that many workers share a target row and its bytes stay in the
// worker's cache, enough that the reads cost little.
constexpr std::uint64_t READ_BYTES = 64 * 1024;

// The rows of target rows, read and summed a block at a time by whichever
// thread is free.
struct SumJob {
    SumPlan plan;
    RowReader reader;
    TargetRows targets;
    std::uint64_t block_rows = 1;
    std::uint64_t next = 0;  // the first row no thread has taken yet
    bool failed = false;     // a read failed: the threads stop
};

}  // namespace

// Thread k sums into its own sums among `partials`, and reads its blocks into
// its own block, so that the bytes it sums are in its own cache; reads are
// made one at a time, in the order of the rows, under the mutex.
struct SumWorkers {
    std::mutex mutex;                  // for the fields below up to `ending`
    std::mutex reading;                // one read at a time; for the job's next and failed
    std::condition_variable wake;      // a job was posted, or the workers end
    std::condition_variable finished;  // the last busy thread is done
    std::vector<std::thread> threads;
    SumJob job;
    std::uint64_t job_number = 0;
    unsigned busy = 0;
    bool ending = false;
    std::unique_ptr<std::uint64_t[]> partials;  // partial_capacity words per thread, 3 columns a target row
    std::uint64_t partial_capacity = 0;
    std::unique_ptr<std::uint8_t[]> blocks;     // block_capacity bytes per thread
    std::uint64_t block_capacity = 0;
};

namespace {

std::uint64_t* partials_of(SumWorkers& workers, std::size_t thread)
{
    return workers.partials.get() + workers.partial_capacity * thread;
}

std::uint64_t rows_per_read(const RowReader& reader) { return std::max<std::uint64_t>(1, READ_BYTES / reader.stride); }

// Takes the reading lock, trying for a while before sleeping on it: a read
// takes some microseconds, and waking a thread that sleeps takes longer.
void take_turn(std::mutex& reading)
{
    for (unsigned tries = 0; tries < TRIES_BEFORE_SLEEP; ++tries) {
        if (reading.try_lock()) {
            return;
        }
        std::this_thread::yield();
    }
    reading.lock();
}

// Adds `rows` rows from row `first` on, lying from `top` on, to the sums of
// the target rows they belong to.
void add_to_targets(const SumJob& job, std::uint64_t first, std::uint64_t rows, const std::uint8_t* top,
                    std::uint64_t* sums)
{
    const TargetRows& targets = job.targets;
    const std::size_t words = 3 * std::size_t{job.plan.columns};
    for (std::uint64_t r = 0; r < rows;) {
        const std::uint64_t row = first + r;
        const auto t = static_cast<std::size_t>(
            std::upper_bound(targets.starts, targets.starts + targets.targets + 1, row) - targets.starts - 1);
        const std::uint64_t run = std::min(rows - r, targets.starts[t + 1] - row);
        add_rows(job.plan, top + static_cast<std::int64_t>(r) * job.reader.step, job.reader.step, run, targets.width,
                 sums + words * t);
        r += run;
    }
}

// Reads and sums blocks of the job's rows until none is left, or a read fails.
void sum_blocks(SumWorkers& workers, std::size_t thread)
{
    std::uint64_t* sums = partials_of(workers, thread);
    std::uint8_t* block = workers.blocks.get() + workers.block_capacity * thread;
    SumJob& job = workers.job;
    const std::uint64_t end = job.targets.starts[job.targets.targets];
    std::fill_n(sums, 3 * std::size_t{job.plan.columns} * job.targets.targets, std::uint64_t{0});
    for (;;) {
        take_turn(workers.reading);
        if (job.failed || job.next >= end) {
            workers.reading.unlock();
            return;
        }
        const std::uint64_t first = job.next;
        const std::uint64_t rows = std::min(job.block_rows, end - first);
        job.next += rows;
        const std::uint8_t* top = job.reader.read(job.reader.state, first, rows, block);
        job.failed = top == nullptr;
        workers.reading.unlock();
        if (top == nullptr) {
            return;
        }
        add_to_targets(job, first, rows, top, sums);
    }
}

void work(SumWorkers& workers, std::size_t thread)
{
    std::uint64_t done = 0;
    for (;;) {
        {
            std::unique_lock lock(workers.mutex);
            workers.wake.wait(lock, [&] { return workers.ending || workers.job_number != done; });
            if (workers.ending) {
                return;
            }
            done = workers.job_number;
        }
        sum_blocks(workers, thread);
        std::lock_guard lock(workers.mutex);
        if (--workers.busy == 0) {
            workers.finished.notify_one();
        }
    }
}

// Starts up to `count` threads; as many as the system gives.
void start_threads(SumWorkers& workers, unsigned count)
{
    try {
        workers.threads.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            workers.threads.emplace_back([&workers, k] { work(workers, k); });
        }
    } catch (...) {
        // Fewer threads than asked for: those there are do the work.
    }
}

// Workers with as many threads as the machine runs at once, MOST_THREADS at
// most; null when there is no memory for them, or the system refuses them.
SumWorkersPtr make_workers()
{
    try {
        SumWorkersPtr workers(new SumWorkers);
        start_threads(*workers, std::min(std::thread::hardware_concurrency(), MOST_THREADS));
        return workers;
    } catch (...) {
        return nullptr;
    }
}

// Room of `each` elements for every thread, kept while it is large enough.
template <typename T>
bool make_room_each(std::unique_ptr<T[]>& room, std::uint64_t& capacity, std::uint64_t each, std::size_t threads,
                    std::uint64_t limit)
{
    if (each <= capacity) {
        return true;
    }
    room.reset();
    capacity = 0;
    if (each > limit / sizeof(T) / threads || each > SIZE_MAX / sizeof(T) / threads) {
        return false;
    }
    room.reset(new (std::nothrow) T[static_cast<std::size_t>(each * threads)]);
    capacity = room ? each : 0;
    return room != nullptr;
}

// The workers for these target rows, made at their first use; null where
// they are summed on the calling thread.
SumWorkers* workers_for(const SumPlan& plan, const RowReader& reader, const TargetRows& rows, SumWorkersPtr& workers,
                        std::uint64_t limit)
{
    if (!worth_workers((rows.starts[rows.targets] - rows.starts[0]) * rows.width)) {
        return nullptr;
    }
    if (!workers) {
        workers = make_workers();
        if (!workers) {
            return nullptr;
        }
    }
    const std::size_t threads = workers->threads.size();
    if (threads < 2) {
        return nullptr;  // one thread sums no faster than the caller
    }
    const std::uint64_t words = std::uint64_t{3} * plan.columns * rows.targets;
    const bool room = make_room_each(workers->partials, workers->partial_capacity, words, threads, limit) &&
                      make_room_each(workers->blocks, workers->block_capacity, rows_per_read(reader) * reader.stride,
                                     threads, limit);
    return room ? workers.get() : nullptr;
}

}  // namespace

bool worth_workers(std::uint64_t pixels) { return pixels >= LEAST_SHARED_PIXELS; }

void EndSumWorkers::operator()(SumWorkers* workers) const noexcept
{
    {
        std::lock_guard lock(workers->mutex);
        workers->ending = true;
    }
    workers->wake.notify_all();
    for (std::thread& thread : workers->threads) {
        thread.join();
    }
    delete workers;
}

SharedSum sum_on_workers(const SumPlan& plan, const RowReader& reader, const TargetRows& rows, std::uint64_t* sums,
                         SumWorkersPtr& workers, std::uint64_t limit)
{
    SumWorkers* shared = workers_for(plan, reader, rows, workers, limit);
    if (shared == nullptr) {
        return SharedSum::NotShared;
    }
    std::unique_lock lock(shared->mutex);
    shared->job = SumJob{plan, reader, rows, rows_per_read(reader), rows.starts[0], false};
    ++shared->job_number;
    shared->busy = static_cast<unsigned>(shared->threads.size());
    shared->wake.notify_all();
    shared->finished.wait(lock, [&] { return shared->busy == 0; });
    const std::size_t words = 3 * std::size_t{plan.columns} * rows.targets;
    std::fill_n(sums, words, std::uint64_t{0});
    for (std::size_t t = 0; t < shared->threads.size(); ++t) {
        const std::uint64_t* part = partials_of(*shared, t);
        for (std::size_t i = 0; i < words; ++i) {
            sums[i] += part[i];
        }
    }
    return shared->job.failed ? SharedSum::ReadFailed : SharedSum::Summed;
}

#endif

}  // namespace kelvorn
