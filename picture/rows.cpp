#include "picture/rows.hpp"

#include "picture/fit.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <optional>

namespace kelvorn {

namespace {

// Rows a growing store starts with; it doubles from there.
constexpr std::uint64_t FIRST_ROWS = 1024;

// The most source pixels one target pixel averages: 65535 times as many, and
// half as many again for the rounding, stay below 2^63 in its sums.
constexpr std::uint64_t MAX_AVERAGED = std::uint64_t{1} << 47;

constexpr std::uint32_t RGB_BYTES = 3;

// ---------------------------------------------------------------------------
// Stores of rows

// Room for `rows` rows, keeping the rows stored so far.
bool make_room(RowStore& store, std::uint64_t rows, std::uint64_t limit)
{
    const std::uint64_t bytes = rows * store.row_bytes;
    if (store.bytes && bytes <= store.capacity) {
        return true;
    }
    auto bigger = allocate_bytes(bytes, limit);
    if (!bigger) {
        return false;
    }
    if (store.rows > 0) {
        std::memcpy(bigger.get(), store.bytes.get(), static_cast<std::size_t>(store.rows * store.row_bytes));
    }
    store.bytes = std::move(bigger);
    store.capacity = bytes;
    return true;
}

// A store of rows of `row_bytes` each, empty, reusing the buffer of an
// earlier picture when it holds `wanted` rows; else that buffer goes before a
// new one is asked for.
bool begin_store(RowStore& store, std::uint64_t row_bytes, std::uint64_t wanted, std::uint64_t limit)
{
    store.rows = 0;
    store.row_bytes = row_bytes;
    if (store.bytes && wanted * row_bytes > store.capacity) {
        store.bytes.reset();
        store.capacity = 0;
    }
    return make_room(store, wanted, limit);
}

// Room for one more row in a store of at most `most` rows, growing by doubling.
bool make_room_for_next(RowStore& store, std::uint64_t most, std::uint64_t limit)
{
    const std::uint64_t next = store.rows + 1;
    if (next * store.row_bytes <= store.capacity) {
        return true;
    }
    return make_room(store, std::min(most, std::max(FIRST_ROWS, 2 * next)), limit);
}

std::uint8_t* row_at(RowStore& store, std::uint64_t row) { return store.bytes.get() + row * store.row_bytes; }

// The rows stored, last first: a bottom-up file's rows in picture order.
void turn_over(RowStore& store)
{
    if (store.rows < 2 || store.row_bytes == 0) {
        return;
    }
    for (std::uint64_t top = 0, bottom = store.rows - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = row_at(store, top);
        std::swap_ranges(a, a + store.row_bytes, row_at(store, bottom));
    }
}

// Gives the store to the picture as its stored rows, in picture order, of a
// grid of `rows` rows: the last of them for a bottom-up file, whose rows came
// last first, the first for a top-down one.
void give_store(RowStore& store, RowOrder order, std::int64_t rows, Picture& picture)
{
    const auto stored = static_cast<std::int64_t>(store.rows);
    if (order == RowOrder::BottomUp) {
        turn_over(store);
        picture.stored_top = rows - stored;
        picture.stored_end = rows;
    } else {
        picture.stored_top = 0;
        picture.stored_end = stored;
    }
    picture.pixels = std::move(store.bytes);
    store.capacity = 0;
    store.rows = 0;
}

// The rows a picture of `height` rows begins with room for.
std::uint64_t first_room(std::uint64_t height, bool reserve_all)
{
    return reserve_all ? height : std::min(height, FIRST_ROWS);
}

// ---------------------------------------------------------------------------
// The keeping kind

bool begin_keeping(RowSink& sink, KeepRows& keep, bool reserve_all)
{
    const std::uint64_t row_bytes = std::uint64_t{held_columns(sink.width)} * pixel_bytes(sink.format);
    const auto height = static_cast<std::uint64_t>(sink.height);
    keep.staged = sink.stage.turn != nullptr;
    keep.turned = false;
    return begin_store(keep.store, row_bytes, first_room(height, reserve_all), sink.max_buffer_bytes);
}

std::uint8_t* next_kept_row(RowSink& sink, KeepRows& keep)
{
    if (!make_room_for_next(keep.store, static_cast<std::uint64_t>(sink.height), sink.max_buffer_bytes)) {
        return nullptr;
    }
    return row_at(keep.store, keep.store.rows);
}

// The held values turned into colours through the stage, in a store of their own.
bool turn_kept_rows(RowSink& sink, KeepRows& keep)
{
    const std::uint32_t columns = held_columns(sink.width);
    RowStore colours;
    colours.row_bytes = std::uint64_t{RGB_BYTES} * columns;
    if (!make_room(colours, keep.store.rows, sink.max_buffer_bytes)) {
        return false;
    }
    for (std::uint64_t y = 0; y < keep.store.rows; ++y) {
        sink.stage.turn(sink.stage, row_at(keep.store, y), columns, row_at(colours, y));
    }
    colours.rows = keep.store.rows;
    keep.store = std::move(colours);
    keep.turned = true;
    return true;
}

void finish_keeping(RowSink& sink, KeepRows& keep, const std::uint8_t* fill, Picture& picture)
{
    picture.format = sink.format;
    if (keep.turned) {
        picture.format = PixelFormat::Rgb;
        sink.stage.turn(sink.stage, fill, 1, picture.fill);
    } else {
        std::memcpy(picture.fill, fill, pixel_bytes(sink.format));
    }
    give_store(keep.store, sink.order, sink.height, picture);
    picture.fitted_width = 0;
    picture.fitted_height = 0;
}

// ---------------------------------------------------------------------------
// The drawing kind, once the rows are final

std::uint8_t* next_drawn_row(RowSink& sink, DrawRows& draw)
{
    // Under a stage the loader's values, then the colours they turn into.
    const std::uint64_t columns = held_columns(sink.width);
    const std::uint64_t bytes =
        columns * pixel_bytes(sink.format) + (sink.stage.turn != nullptr ? columns * RGB_BYTES : 0);
    if (bytes > draw.capacity) {
        draw.row = allocate_bytes(bytes, sink.max_buffer_bytes);
        if (!draw.row) {
            draw.capacity = 0;
            return nullptr;
        }
        draw.capacity = bytes;
    }
    if (!draw.started) {
        // The drawer learns the pixels it is given: the stage's colours.
        const PixelFormat written = sink.format;
        if (sink.stage.turn != nullptr) {
            sink.format = PixelFormat::Rgb;
        }
        sink.drawer.first(sink.drawer.state, sink);
        sink.format = written;
        draw.started = true;
    }
    return draw.row.get();
}

void finish_drawing(RowSink& sink, const std::uint8_t* fill, Picture& picture)
{
    picture.format = sink.format;
    std::memcpy(picture.fill, fill, pixel_bytes(sink.format));
    picture.pixels.reset();
    picture.stored_top = 0;
    picture.stored_end = 0;
    picture.fitted_width = 0;
    picture.fitted_height = 0;
}

// ---------------------------------------------------------------------------
// The fitting kind

// The source rows that target row `target` averages.
std::int64_t target_rows(const FitRows& fit, std::int64_t height, std::int64_t target)
{
    return fit_span_start(target + 1, height, fit.rows) - fit_span_start(target, height, fit.rows);
}

// Whether a target pixel of this fit averages few enough pixels for its sums.
bool sums_hold(std::int64_t width, std::int64_t height, FitSize size)
{
    // The widest span of columns and of rows, each rounded up.
    const auto columns = static_cast<std::uint64_t>((width + size.width - 1) / size.width);
    const auto rows = static_cast<std::uint64_t>((height + size.height - 1) / size.height);
    return columns * rows <= MAX_AVERAGED;  // both below 2^31
}

// The column spans and the sums of both readings for a fit of fit.columns
// columns, kept from an earlier body of the same width; false when there is
// no memory for them.
bool make_column_room(FitRows& fit)
{
    if (fit.columns_made_for == fit.columns) {
        return true;
    }
    const auto columns = static_cast<std::uint64_t>(fit.columns);
    fit.column_start = allocate_array<std::uint32_t>(columns + 1);
    fit.values.sums = allocate_array<std::uint64_t>(3 * columns);
    fit.colours.sums = allocate_array<std::uint64_t>(3 * columns);
    fit.columns_made_for = fit.column_start && fit.values.sums && fit.colours.sums ? fit.columns : -1;
    return fit.columns_made_for == fit.columns;
}

void clear_sums(const FitRows& fit, FitReading& reading)
{
    std::fill_n(reading.sums.get(), 3 * static_cast<std::size_t>(fit.columns), std::uint64_t{0});
}

// Begins gathering the first target row: the top one for a top-down file,
// the bottom one for a bottom-up file; room for the first target rows of
// each reading.
bool begin_fitting(RowSink& sink, FitRows& fit, bool reserve_all)
{
    const FitSize size = fit_size(sink.width, sink.height, sink.pixel_width, sink.pixel_height, sink.box);
    if (!sums_hold(sink.width, sink.height, size)) {
        sink.too_large = true;
        return false;
    }
    fit.columns = static_cast<std::int32_t>(size.width);
    fit.rows = static_cast<std::int32_t>(size.height);
    if (!make_column_room(fit)) {
        return false;
    }
    for (std::int64_t x = 0; x <= size.width; ++x) {
        fit.column_start[static_cast<std::size_t>(x)] =
            static_cast<std::uint32_t>(fit_span_start(x, sink.width, size.width));
    }
    fit.target = sink.order == RowOrder::TopDown ? 0 : size.height - 1;
    fit.target_rows = target_rows(fit, sink.height, fit.target);
    fit.rows_summed = 0;
    fit.staged = sink.stage.turn != nullptr;
    fit.use_colours = false;
    const std::uint64_t row_bytes = std::uint64_t{RGB_BYTES} * static_cast<std::uint64_t>(fit.columns);
    const std::uint64_t wanted = first_room(static_cast<std::uint64_t>(fit.rows), reserve_all);
    clear_sums(fit, fit.values);
    clear_sums(fit, fit.colours);
    if (!begin_store(fit.values.store, row_bytes, wanted, sink.max_buffer_bytes)) {
        return false;
    }
    if (!fit.staged) {
        fit.colours.store = RowStore{};  // an earlier picture's colours go
        return true;
    }
    return begin_store(fit.colours.store, row_bytes, wanted, sink.max_buffer_bytes);
}

std::uint64_t columns_of(const FitRows& fit, std::size_t x)
{
    return fit.column_start[x + 1] - fit.column_start[x];
}

// What the rows of this fit are summed by, holding their pixels so.
SumPlan sum_plan(const FitRows& fit, SummedPixels pixels)
{
    return {fit.column_start.get(), static_cast<std::uint32_t>(fit.columns), &fit.palette_linear, pixels};
}

// Adds to the sums the light of palette entry 0 for the pixels of a row from
// `held` on, which a loader never wrote.
void add_blank_pixels(const FitRows& fit, FitReading& reading, std::uint32_t held)
{
    const std::array<std::uint64_t, 3> rgb = unpacked(fit.palette_linear[0]);
    for (std::size_t x = 0; x < static_cast<std::size_t>(fit.columns); ++x) {
        const std::uint32_t end = fit.column_start[x + 1];
        const std::uint64_t blank = end - std::clamp(held, fit.column_start[x], end);
        for (std::size_t c = 0; c < 3; ++c) {
            reading.sums[3 * x + c] += blank * rgb[c];
        }
    }
}

// Adds a source row to the sums of its target row. Pixels from `count` on are
// index 0 and are not read: the row's cost follows the pixels it holds.
void add_source_row(const FitRows& fit, FitReading& reading, PixelFormat format, const std::uint8_t* row,
                    std::uint64_t count)
{
    const std::uint32_t width = fit.column_start[static_cast<std::size_t>(fit.columns)];
    const auto held = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, width));
    const SummedPixels pixels = format == PixelFormat::Indexed ? SummedPixels::Indices : SummedPixels::Rgb;
    add_rows(sum_plan(fit, pixels), row, 0, 1, held, reading.sums.get());
    if (held < width) {
        add_blank_pixels(fit, reading, held);
    }
}

// The linear light of r, g and b of a pixel in this format.
std::array<std::uint64_t, 3> linear_of(const RowSink& sink, PixelFormat format, const std::uint8_t* pixel)
{
    if (format == PixelFormat::Indexed) {
        const Rgb c = sink.palette[pixel[0]];
        return {LINEAR[c.r], LINEAR[c.g], LINEAR[c.b]};
    }
    return {LINEAR[pixel[0]], LINEAR[pixel[1]], LINEAR[pixel[2]]};
}

// The palette's linear light in lanes, made at a picture's first row: the
// palette is complete by then, and a body that gives no rows costs nothing.
void pack_palette(const Palette& palette, FitRows& fit)
{
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        const Rgb c = palette[k];
        fit.palette_linear[k] = packed_light(c.r, c.g, c.b);
    }
}

// Counts `rows` more rows of the target row as rows of fill.
void add_fill_rows(const FitRows& fit, FitReading& reading, const std::array<std::uint64_t, 3>& light,
                   std::int64_t rows)
{
    for (std::size_t x = 0; x < static_cast<std::size_t>(fit.columns); ++x) {
        const std::uint64_t pixels = columns_of(fit, x) * static_cast<std::uint64_t>(rows);
        for (std::size_t c = 0; c < 3; ++c) {
            reading.sums[3 * x + c] += light[c] * pixels;
        }
    }
}

// Turns the sums of the target row into its colours, as the next stored row
// of the reading (make_room_for_next made its room).
void store_target(const FitRows& fit, FitReading& reading)
{
    std::uint8_t* colours = row_at(reading.store, reading.store.rows);
    for (std::size_t x = 0; x < static_cast<std::size_t>(fit.columns); ++x) {
        const std::uint64_t pixels = columns_of(fit, x) * static_cast<std::uint64_t>(fit.target_rows);
        for (std::size_t c = 0; c < 3; ++c) {
            colours[3 * x + c] = from_linear(linear_mean(reading.sums[3 * x + c], pixels));
        }
    }
    ++reading.store.rows;
    clear_sums(fit, reading);
}

// Finishes the target row in each reading and begins the next one.
void finish_target(const RowSink& sink, FitRows& fit)
{
    store_target(fit, fit.values);
    if (fit.staged) {
        store_target(fit, fit.colours);
    }
    fit.rows_summed = 0;
    fit.target += sink.order == RowOrder::TopDown ? 1 : -1;
    if (fit.target >= 0 && fit.target < fit.rows) {
        fit.target_rows = target_rows(fit, sink.height, fit.target);
    }
}

// Counts `rows` source rows added to the sums, and finishes their target row
// when they were its last.
void count_source_rows(RowSink& sink, FitRows& fit, std::uint64_t rows)
{
    sink.rows_taken += rows;
    fit.rows_summed += static_cast<std::int64_t>(rows);
    if (fit.rows_summed == fit.target_rows) {
        finish_target(sink, fit);
    }
}

void count_source_row(RowSink& sink, FitRows& fit) { count_source_rows(sink, fit, 1); }

// The room a target row needs in the stores, made as its first source row
// comes, so that neither committing a row nor finish_rows asks for memory; the
// palette's linear light is made at the picture's first row.
bool prepare_source_row(RowSink& sink, FitRows& fit)
{
    if (sink.rows_taken == 0 && sink.format == PixelFormat::Indexed) {
        pack_palette(sink.palette, fit);
    }
    if (fit.rows_summed > 0) {
        return true;
    }
    const auto most = static_cast<std::uint64_t>(fit.rows);
    return make_room_for_next(fit.values.store, most, sink.max_buffer_bytes) &&
           (!fit.staged || make_room_for_next(fit.colours.store, most, sink.max_buffer_bytes));
}

// A row buffer of at least `bytes`, made anew (the old one gone first) when it is smaller.
bool row_buffer(std::unique_ptr<std::uint8_t[]>& row, std::uint64_t& capacity, std::uint64_t bytes,
                std::uint64_t limit)
{
    if (bytes <= capacity) {
        return true;
    }
    row.reset();
    capacity = 0;
    row = allocate_bytes(bytes, limit);
    if (!row) {
        return false;
    }
    capacity = bytes;
    return true;
}

std::uint8_t* next_source_row(RowSink& sink, FitRows& fit)
{
    const auto width = static_cast<std::uint64_t>(sink.width);
    if (!row_buffer(fit.source_row, fit.source_capacity, width * pixel_bytes(sink.format), sink.max_buffer_bytes) ||
        (fit.staged &&
         !row_buffer(fit.colour_row, fit.colour_capacity, width * RGB_BYTES, sink.max_buffer_bytes))) {
        return nullptr;
    }
    return prepare_source_row(sink, fit) ? fit.source_row.get() : nullptr;
}

void commit_source_row(RowSink& sink, FitRows& fit)
{
    const auto width = static_cast<std::uint32_t>(sink.width);
    add_source_row(fit, fit.values, sink.format, fit.source_row.get(), width);
    if (fit.staged) {
        sink.stage.turn(sink.stage, fit.source_row.get(), width, fit.colour_row.get());
        add_source_row(fit, fit.colours, PixelFormat::Rgb, fit.colour_row.get(), width);
    }
    count_source_row(sink, fit);
}

SumPlan stored_plan(const FitRows& fit, StoredRows stored)
{
    return sum_plan(fit, stored == StoredRows::Indices ? SummedPixels::Indices : SummedPixels::Bgr);
}

// The source rows of the target row being gathered that are still to come.
std::uint64_t rows_left_in_target(const FitRows& fit)
{
    return static_cast<std::uint64_t>(fit.target_rows - fit.rows_summed);
}

// Adds `rows` stored rows, whole, to the sums, the rows of one target row at a time.
bool fit_stored_rows(RowSink& sink, FitRows& fit, const std::uint8_t* first, std::int64_t step, std::uint64_t rows,
                     StoredRows stored)
{
    const SumPlan plan = stored_plan(fit, stored);
    for (std::uint64_t done = 0; done < rows;) {
        if (sink.rows_taken >= static_cast<std::uint64_t>(sink.height) || !prepare_source_row(sink, fit)) {
            return false;
        }
        const std::uint64_t run = std::min(rows - done, rows_left_in_target(fit));
        add_rows(plan, first + static_cast<std::int64_t>(done) * step, step, run, static_cast<std::uint32_t>(sink.width),
                 fit.values.sums.get());
        count_source_rows(sink, fit, run);
        done += run;
    }
    return true;
}

// The most target rows the workers sum at once, and the most words of sums
// they hold for them (each worker as many again).
constexpr std::size_t MOST_SHARED_TARGETS = 64;
constexpr std::uint64_t MOST_SHARED_WORDS = std::uint64_t{1} << 14;

// The first source row of each of the whole target rows from the next one
// on, as many as the workers sum at once, and the row after them.
std::size_t shared_target_starts(const RowSink& sink, const FitRows& fit,
                                 std::array<std::uint64_t, MOST_SHARED_TARGETS + 1>& starts)
{
    const std::uint64_t words = 3 * static_cast<std::uint64_t>(fit.columns);
    const auto most = static_cast<std::size_t>(
        std::min<std::uint64_t>(MOST_SHARED_TARGETS, std::max<std::uint64_t>(1, MOST_SHARED_WORDS / words)));
    const std::int64_t direction = sink.order == RowOrder::TopDown ? 1 : -1;
    starts[0] = sink.rows_taken;
    std::size_t targets = 0;
    for (std::int64_t t = fit.target; targets < most && t >= 0 && t < fit.rows; t += direction, ++targets) {
        starts[targets + 1] = starts[targets] + static_cast<std::uint64_t>(target_rows(fit, sink.height, t));
    }
    return targets;
}

// Room for `words` sums of the target rows the workers sum at once.
bool make_shared_sums(FitRows& fit, std::uint64_t words)
{
    if (words <= fit.shared_capacity) {
        return true;
    }
    fit.shared_sums = allocate_array<std::uint64_t>(words);
    fit.shared_capacity = fit.shared_sums ? words : 0;
    return fit.shared_sums != nullptr;
}

// Reads and sums whole target rows on the workers, where they are worth
// them; nothing where they are not.
std::optional<RowsRead> fit_targets_on_workers(RowSink& sink, FitRows& fit, const RowReader& reader,
                                               StoredRows stored)
{
    // A picture whose rows still to come are too few for the workers is
    // summed on the calling thread without working out its target rows.
    const auto height = static_cast<std::uint64_t>(sink.height);
    const std::uint64_t rows_left = height - std::min(height, sink.rows_taken);
    if (fit.staged || fit.rows_summed > 0 || !worth_workers(rows_left * static_cast<std::uint64_t>(sink.width)) ||
        !prepare_source_row(sink, fit)) {
        return std::nullopt;  // a want of memory is found again on the calling thread's way
    }
    std::array<std::uint64_t, MOST_SHARED_TARGETS + 1> starts{};
    const std::size_t targets = shared_target_starts(sink, fit, starts);
    const std::size_t words = 3 * static_cast<std::size_t>(fit.columns);
    if (!make_shared_sums(fit, words * targets)) {
        return std::nullopt;
    }
    const TargetRows rows{starts.data(), targets, static_cast<std::uint32_t>(sink.width)};
    const SharedSum summed =
        sum_on_workers(stored_plan(fit, stored), reader, rows, fit.shared_sums.get(), fit.workers, sink.max_buffer_bytes);
    if (summed != SharedSum::Summed) {
        return summed == SharedSum::ReadFailed ? std::optional(RowsRead::ReadFailed) : std::nullopt;
    }
    for (std::size_t t = 0; t < targets; ++t) {
        if (!prepare_source_row(sink, fit)) {
            return RowsRead::NoMemory;
        }
        const std::uint64_t* sums = fit.shared_sums.get() + words * t;
        std::transform(sums, sums + words, fit.values.sums.get(), fit.values.sums.get(), std::plus<>());
        count_source_rows(sink, fit, starts[t + 1] - starts[t]);
    }
    return RowsRead::All;
}

void finish_fitting(RowSink& sink, FitRows& fit, const std::uint8_t* fill, Picture& picture)
{
    // The fill as each reading sees it: the values' own, and its colour through the stage.
    std::uint8_t fill_colour[MAX_PIXEL_BYTES] = {};
    if (fit.staged) {
        sink.stage.turn(sink.stage, fill, 1, fill_colour);
    }
    // Rows never handed on are fill: the target row they cut short gets them
    // in its averages, and every target row they cover whole is fill itself.
    if (fit.rows_summed > 0) {
        const std::int64_t missing = fit.target_rows - fit.rows_summed;
        add_fill_rows(fit, fit.values, linear_of(sink, sink.format, fill), missing);
        if (fit.staged) {
            add_fill_rows(fit, fit.colours, linear_of(sink, PixelFormat::Rgb, fill_colour), missing);
        }
        finish_target(sink, fit);
    }
    FitReading& reading = fit.use_colours ? fit.colours : fit.values;
    Rgb shown{fill_colour[0], fill_colour[1], fill_colour[2]};
    if (!fit.use_colours) {
        shown = sink.format == PixelFormat::Indexed ? sink.palette[fill[0]] : Rgb{fill[0], fill[1], fill[2]};
    }
    picture.fill[0] = shown.r;
    picture.fill[1] = shown.g;
    picture.fill[2] = shown.b;
    give_store(reading.store, sink.order, fit.rows, picture);
    picture.format = PixelFormat::Rgb;
    picture.fitted_width = fit.columns;
    picture.fitted_height = fit.rows;
}

}  // namespace

void use_palette(RowSink& sink, const Palette& palette) { sink.palette = palette; }

void use_pixel_shape(RowSink& sink, std::int64_t pixel_width, std::int64_t pixel_height)
{
    sink.pixel_width = pixel_width;
    sink.pixel_height = pixel_height;
}

void use_stage(RowSink& sink, const RowStage& stage) { sink.stage = stage; }

RowSink drawing_sink(const RowDrawer& drawer)
{
    RowSink sink;
    sink.kind = SinkKind::Draw;
    sink.drawer = drawer;
    return sink;
}

bool rows_drawn(const RowSink& sink)
{
    const auto* draw = std::get_if<DrawRows>(&sink.rows);
    return draw != nullptr && draw->started;
}

void rows_are_final(RowSink& sink, std::int32_t depth)
{
    const bool drawable = sink.kind == SinkKind::Draw && std::holds_alternative<KeepRows>(sink.rows) &&
                          sink.order == RowOrder::TopDown && sink.width > 0 && sink.height > 0 &&
                          sink.rows_taken == 0 &&
                          (sink.stage.turn == nullptr || sink.format == PixelFormat::Indexed);
    if (drawable) {
        sink.depth = depth;
        sink.rows.emplace<DrawRows>();
    }
}

bool draws_final_rows(const RowSink& sink) { return sink.kind == SinkKind::Draw; }

bool settle_stage(RowSink& sink, const RowStage& stage)
{
    if (std::holds_alternative<DrawRows>(sink.rows)) {
        return stage.turn == nullptr;  // rows drawn as they came took no stage
    }
    if (auto* fit = std::get_if<FitRows>(&sink.rows)) {
        // The colours were read under the stage of the first row, or not at all.
        fit->use_colours = fit->staged && stage.turn != nullptr;
        return true;
    }
    auto& keep = std::get<KeepRows>(sink.rows);
    // A picture of no width or height that was to be fitted is kept as it
    // is, and, as a fitted one, takes no stage that came too late for it.
    const bool too_late = sink.kind == SinkKind::Fit && !keep.staged;
    sink.stage = too_late ? RowStage{} : stage;
    return sink.stage.turn == nullptr || turn_kept_rows(sink, keep);
}

bool too_large_to_fit(const RowSink& sink) { return sink.too_large; }

bool begin_rows(RowSink& sink, std::int32_t width, std::int32_t height, PixelFormat format, RowOrder order,
                bool reserve_all)
{
    sink.width = width;
    sink.height = std::max(height, 0);
    sink.format = format;
    sink.order = order;
    sink.rows_taken = 0;
    sink.too_large = false;
    // A picture of width or height 0 is kept as it is, whatever the kind.
    if (sink.kind == SinkKind::Fit && sink.width > 0 && sink.height > 0) {
        if (!std::holds_alternative<FitRows>(sink.rows)) {
            sink.rows.emplace<FitRows>();
        }
        return begin_fitting(sink, std::get<FitRows>(sink.rows), reserve_all);
    }
    if (!std::holds_alternative<KeepRows>(sink.rows)) {
        sink.rows.emplace<KeepRows>();
    }
    // A drawing sink makes room only for rows it keeps after all.
    return begin_keeping(sink, std::get<KeepRows>(sink.rows), reserve_all && sink.kind != SinkKind::Draw);
}

std::uint32_t row_columns(const RowSink& sink)
{
    return std::holds_alternative<FitRows>(sink.rows) ? static_cast<std::uint32_t>(sink.width)
                                                      : held_columns(sink.width);
}

std::uint8_t* next_row(RowSink& sink)
{
    if (sink.rows_taken >= static_cast<std::uint64_t>(sink.height)) {
        return nullptr;
    }
    if (auto* fit = std::get_if<FitRows>(&sink.rows)) {
        return next_source_row(sink, *fit);
    }
    if (auto* draw = std::get_if<DrawRows>(&sink.rows)) {
        return next_drawn_row(sink, *draw);
    }
    return next_kept_row(sink, std::get<KeepRows>(sink.rows));
}

void commit_row(RowSink& sink)
{
    if (auto* fit = std::get_if<FitRows>(&sink.rows)) {
        commit_source_row(sink, *fit);
        return;
    }
    if (auto* draw = std::get_if<DrawRows>(&sink.rows)) {
        const std::uint8_t* pixels = draw->row.get();
        if (sink.stage.turn != nullptr) {
            const std::uint32_t columns = held_columns(sink.width);
            std::uint8_t* colours = draw->row.get() + columns;  // behind the values, a byte each
            sink.stage.turn(sink.stage, pixels, columns, colours);
            pixels = colours;
        }
        sink.drawer.row(sink.drawer.state, pixels);
    } else {
        ++std::get<KeepRows>(sink.rows).store.rows;
    }
    ++sink.rows_taken;
}

bool take_row_start(RowSink& sink, const std::uint8_t* pixels, std::uint64_t count)
{
    if (sink.rows_taken >= static_cast<std::uint64_t>(sink.height)) {
        return false;
    }
    if (auto* fit = std::get_if<FitRows>(&sink.rows)) {
        if (!prepare_source_row(sink, *fit)) {
            return false;
        }
        add_source_row(*fit, fit->values, sink.format, pixels, count);
        count_source_row(sink, *fit);
        return true;
    }
    const std::uint32_t columns = row_columns(sink);
    if (auto* draw = std::get_if<DrawRows>(&sink.rows); draw != nullptr && count >= columns) {
        // The whole drawn part is there: the drawer takes it where it lies.
        if (!draw->started && next_row(sink) == nullptr) {
            return false;
        }
        sink.drawer.row(sink.drawer.state, pixels);
        ++sink.rows_taken;
        return true;
    }
    std::uint8_t* row = next_row(sink);
    if (row == nullptr) {
        return false;
    }
    const auto held = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, columns));
    if (held > 0) {
        std::memcpy(row, pixels, held);
    }
    std::memset(row + held, 0, columns - held);
    commit_row(sink);
    return true;
}

bool take_stored_rows(RowSink& sink, const std::uint8_t* first, std::int64_t step, std::uint64_t rows,
                      StoredRows stored)
{
    if (auto* fit = std::get_if<FitRows>(&sink.rows); fit != nullptr && !fit->staged) {
        return fit_stored_rows(sink, *fit, first, step, rows, stored);
    }
    // Other kinds take the pixels they keep, a row at a time.
    const std::uint32_t columns = row_columns(sink);
    for (std::uint64_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = first + static_cast<std::int64_t>(y) * step;
        if (stored == StoredRows::Indices) {
            if (!take_row_start(sink, row, columns)) {
                return false;
            }
            continue;
        }
        std::uint8_t* rgb = next_row(sink);
        if (rgb == nullptr) {
            return false;
        }
        for (std::uint32_t x = 0; x < columns; ++x, row += RGB_BYTES, rgb += RGB_BYTES) {
            rgb[0] = row[2];
            rgb[1] = row[1];
            rgb[2] = row[0];
        }
        commit_row(sink);
    }
    return true;
}

RowsRead take_rows_from(RowSink& sink, const RowReader& reader, std::uint64_t block_rows, StoredRows stored)
{
    std::unique_ptr<std::uint8_t[]> block;  // made at the first block read on this thread
    const auto height = static_cast<std::uint64_t>(sink.height);
    while (sink.rows_taken < height) {
        std::uint64_t rows = std::min(block_rows, height - sink.rows_taken);
        if (auto* fit = std::get_if<FitRows>(&sink.rows)) {
            const std::optional<RowsRead> shared = fit_targets_on_workers(sink, *fit, reader, stored);
            if (shared == RowsRead::All) {
                continue;
            }
            if (shared.has_value()) {
                return *shared;
            }
            // A block ends with its target row, so that the next one may go to the workers.
            rows = std::min(rows, rows_left_in_target(*fit));
        }
        if (!block) {
            block = allocate_bytes(block_rows * reader.stride, sink.max_buffer_bytes);
            if (!block) {
                return RowsRead::NoMemory;
            }
        }
        const std::uint8_t* top = reader.read(reader.state, sink.rows_taken, rows, block.get());
        if (top == nullptr) {
            return RowsRead::ReadFailed;
        }
        if (!take_stored_rows(sink, top, reader.step, rows, stored)) {
            return RowsRead::NoMemory;
        }
    }
    return RowsRead::All;
}

void finish_rows(RowSink& sink, const std::uint8_t* fill, Picture& picture)
{
    if (auto* fit = std::get_if<FitRows>(&sink.rows)) {
        finish_fitting(sink, *fit, fill, picture);
    } else if (std::holds_alternative<DrawRows>(sink.rows)) {
        finish_drawing(sink, fill, picture);
    } else {
        finish_keeping(sink, std::get<KeepRows>(sink.rows), fill, picture);
    }
    sink.rows_taken = 0;
    sink.stage = RowStage{};
}

// ---------------------------------------------------------------------------
// The size a sink wants, and pixels in any order

namespace {

constexpr std::int64_t BLOCK_ROWS = 8;  // rows of pixels in any order held in one block

template <typename T>
using Blocks = std::unique_ptr<std::unique_ptr<T[]>[]>;

// Row y of the held rows, all zero until written; null without memory.
template <typename T>
T* held_row(Blocks<T>& blocks, const ScatteredRows& rows, std::int64_t y)
{
    auto& block = blocks[static_cast<std::size_t>(y / BLOCK_ROWS)];
    const std::uint64_t values = rows.row_length * BLOCK_ROWS;
    if (!block) {
        if (values > MAX_BUFFER_BYTES / sizeof(T) || values > SIZE_MAX / sizeof(T)) {
            return nullptr;
        }
        block.reset(new (std::nothrow) T[static_cast<std::size_t>(values)]());
        if (!block) {
            return nullptr;
        }
    }
    return block.get() + static_cast<std::uint64_t>(y % BLOCK_ROWS) * rows.row_length;
}

template <typename T>
bool make_blocks(Blocks<T>& blocks, const ScatteredRows& rows)
{
    const auto count = static_cast<std::size_t>((rows.height + BLOCK_ROWS - 1) / BLOCK_ROWS);
    blocks.reset(new (std::nothrow) std::unique_ptr<T[]>[count == 0 ? 1 : count]);
    return blocks != nullptr;
}

// The target column or row of a source one: the span of target index t starts
// at fit_span_start(t, source, target), so index i lies in
// ((i + 1) target - 1) div source.
std::int64_t target_of(std::int64_t i, std::int64_t source, std::int64_t target)
{
    return ((i + 1) * target - 1) / source;
}

std::uint64_t* sums_at(ScatteredRows& rows, std::int64_t x, std::int64_t y)
{
    std::uint64_t* row = held_row(rows.sum_blocks, rows, target_of(y, rows.source_height, rows.target.height));
    if (row == nullptr) {
        return nullptr;
    }
    return row + std::size_t{RGB_BYTES} * rows.target_column[static_cast<std::size_t>(x)];
}

bool begin_gathering(ScatteredRows& rows, RowSink& sink, std::int32_t width, std::int32_t height, FitSize wanted)
{
    rows.gathering = true;
    rows.source_width = width;
    rows.source_height = height;
    rows.target = wanted.width > 0 ? wanted : wanted_size(sink, width, height);
    rows.height = rows.target.height;
    rows.columns = static_cast<std::uint32_t>(rows.target.width);
    rows.row_length = std::uint64_t{rows.columns} * RGB_BYTES;
    rows.target_column = allocate_bytes(static_cast<std::uint64_t>(width));
    if (!rows.target_column || !make_blocks(rows.sum_blocks, rows)) {
        return false;
    }
    for (std::int64_t x = 0; x < width; ++x) {
        rows.target_column[static_cast<std::size_t>(x)] =
            static_cast<std::uint8_t>(target_of(x, width, rows.target.width));
    }
    // The target pixels pass through the fit as a picture of their own size,
    // with square pixels, which it leaves as it is.
    use_pixel_shape(sink, 0, 0);
    return begin_rows(sink, static_cast<std::int32_t>(rows.target.width), static_cast<std::int32_t>(rows.target.height),
                      PixelFormat::Rgb, RowOrder::TopDown, true);
}

// The finished colour of target row y's pixels, r g b each, into out.
bool finish_target_row(ScatteredRows& rows, std::int64_t y, std::uint8_t* out)
{
    const std::uint64_t* sums = held_row(rows.sum_blocks, rows, y);
    if (sums == nullptr) {
        return false;
    }
    const auto rows_averaged = static_cast<std::uint64_t>(fit_span_start(y + 1, rows.source_height, rows.target.height) -
                                                          fit_span_start(y, rows.source_height, rows.target.height));
    for (std::int64_t x = 0; x < rows.target.width; ++x) {
        const auto pixels = static_cast<std::uint64_t>(fit_span_start(x + 1, rows.source_width, rows.target.width) -
                                                       fit_span_start(x, rows.source_width, rows.target.width)) *
                            rows_averaged;
        for (std::size_t c = 0; c < RGB_BYTES; ++c) {
            const std::size_t at = std::size_t{RGB_BYTES} * static_cast<std::size_t>(x) + c;
            out[at] = from_linear(linear_mean(sums[at], pixels));
        }
    }
    return true;
}

}  // namespace

FitSize wanted_size(const RowSink& sink, std::int64_t width, std::int64_t height)
{
    if (sink.kind == SinkKind::Fit) {
        return fit_size(width, height, 0, 0, sink.box);
    }
    return {held_columns(width), height};
}

bool begin_scattered_rows(ScatteredRows& rows, RowSink& sink, std::int32_t width, std::int32_t height,
                          PixelFormat format, const Palette& palette, FitSize wanted)
{
    rows.format = format;
    rows.palette = palette;
    // A picture of width or height 0 is kept as it is, whatever the kind.
    if (sink.kind == SinkKind::Fit && width > 0 && height > 0) {
        return begin_gathering(rows, sink, width, height, wanted);
    }
    use_palette(sink, palette);
    if (!begin_rows(sink, width, height, format, RowOrder::TopDown, false)) {
        return false;
    }
    rows.gathering = false;
    rows.height = height;
    rows.columns = row_columns(sink);
    rows.row_length = std::uint64_t{rows.columns} * pixel_bytes(format);
    return make_blocks(rows.pixel_blocks, rows);
}

std::int64_t columns_needed(const ScatteredRows& rows)
{
    return rows.gathering ? rows.source_width : rows.columns;
}

bool put_pixel(ScatteredRows& rows, std::int64_t x, std::int64_t y, const std::uint8_t* pixel)
{
    if (!rows.gathering) {
        if (x >= rows.columns) {
            return true;
        }
        std::uint8_t* row = held_row(rows.pixel_blocks, rows, y);
        if (row == nullptr) {
            return false;
        }
        std::memcpy(row + static_cast<std::uint64_t>(x) * pixel_bytes(rows.format), pixel, pixel_bytes(rows.format));
        return true;
    }
    std::uint64_t* sums = sums_at(rows, x, y);
    if (sums == nullptr) {
        return false;
    }
    const Rgb c = rows.format == PixelFormat::Indexed ? rows.palette[pixel[0]] : Rgb{pixel[0], pixel[1], pixel[2]};
    sums[0] += LINEAR[c.r];
    sums[1] += LINEAR[c.g];
    sums[2] += LINEAR[c.b];
    return true;
}

bool put_row_pixels(ScatteredRows& rows, std::int64_t y, std::int64_t x0, std::int64_t dx, const std::uint8_t* pixels,
                    std::uint32_t count)
{
    const std::uint32_t size = pixel_bytes(rows.format);
    const std::int64_t needed = columns_needed(rows);
    if (!rows.gathering) {
        std::uint8_t* row = held_row(rows.pixel_blocks, rows, y);
        if (row == nullptr) {
            return false;
        }
        for (std::int64_t x = x0; count > 0 && x < needed; x += dx, pixels += size, --count) {
            std::memcpy(row + static_cast<std::uint64_t>(x) * size, pixels, size);
        }
        return true;
    }
    std::uint64_t* sums = held_row(rows.sum_blocks, rows, target_of(y, rows.source_height, rows.target.height));
    if (sums == nullptr) {
        return false;
    }
    for (std::int64_t x = x0; count > 0 && x < needed; x += dx, pixels += size, --count) {
        const Rgb c = rows.format == PixelFormat::Indexed ? rows.palette[pixels[0]] : Rgb{pixels[0], pixels[1], pixels[2]};
        std::uint64_t* at = sums + std::size_t{RGB_BYTES} * rows.target_column[static_cast<std::size_t>(x)];
        at[0] += LINEAR[c.r];
        at[1] += LINEAR[c.g];
        at[2] += LINEAR[c.b];
    }
    return true;
}

bool hand_rows_on(ScatteredRows& rows, RowSink& sink)
{
    for (std::int64_t y = 0; y < rows.height; ++y) {
        std::uint8_t* to = next_row(sink);
        if (to == nullptr) {
            return false;
        }
        if (rows.gathering) {
            if (!finish_target_row(rows, y, to)) {
                return false;
            }
        } else {
            const std::uint8_t* from = held_row(rows.pixel_blocks, rows, y);
            if (from == nullptr) {
                return false;
            }
            std::memcpy(to, from, static_cast<std::size_t>(rows.row_length));
        }
        commit_row(sink);
        // A block of rows handed on is given back at once.
        if (y % BLOCK_ROWS == BLOCK_ROWS - 1 || y + 1 == rows.height) {
            const auto block = static_cast<std::size_t>(y / BLOCK_ROWS);
            if (rows.gathering) {
                rows.sum_blocks[block].reset();
            } else {
                rows.pixel_blocks[block].reset();
            }
        }
    }
    rows.pixel_blocks.reset();
    rows.sum_blocks.reset();
    return true;
}

}  // namespace kelvorn
