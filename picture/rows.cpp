#include "picture/rows.hpp"

#include "picture/fit.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace kelvorn {

namespace {

// Rows a growing store starts with; it doubles from there.
constexpr std::uint64_t FIRST_ROWS = 1024;

// The most source pixels one target pixel averages: 65535 times as many, and
// half as many again for the rounding, stay below 2^63 in its sums.
constexpr std::uint64_t MAX_AVERAGED = std::uint64_t{1} << 47;

// A palette entry's linear light packed as r | g << 21 | b << 42: one
// addition per pixel sums all three channels, and 32 values of 65535 at most
// stay inside a lane of 21 bits.
constexpr unsigned LANE_BITS = 21;
constexpr std::uint64_t LANE_MASK = (std::uint64_t{1} << LANE_BITS) - 1;
constexpr std::uint32_t PIXELS_PER_LANE_SUM = 32;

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

// The linear light of a stored value in the lane of each channel: a pixel of
// colours sums as a palette entry does, in one addition.
struct ChannelLanes {
    std::array<std::uint64_t, 256> red{};
    std::array<std::uint64_t, 256> green{};
    std::array<std::uint64_t, 256> blue{};
};

const ChannelLanes& channel_lanes()
{
    static const ChannelLanes lanes = [] {
        ChannelLanes made;
        for (std::size_t v = 0; v < 256; ++v) {
            made.red[v] = LINEAR[v];
            made.green[v] = std::uint64_t{LINEAR[v]} << LANE_BITS;
            made.blue[v] = std::uint64_t{LINEAR[v]} << (2 * LANE_BITS);
        }
        return made;
    }();
    return lanes;
}

// Adds the linear light of colour pixels `from` to `end` - 1 of a row to r, g and b.
void add_colour_span(const std::uint8_t* row, std::uint32_t from, std::uint32_t end, std::uint64_t& r,
                     std::uint64_t& g, std::uint64_t& b)
{
    const ChannelLanes& channels = channel_lanes();
    const std::uint8_t* p = row + std::uint64_t{RGB_BYTES} * from;
    while (from < end) {
        const std::uint32_t n = std::min(end - from, PIXELS_PER_LANE_SUM);
        // Each pixel's three channels added at once in their lanes, two sums
        // side by side that together hold n pixels, as a lane allows.
        std::uint64_t even = 0;
        std::uint64_t odd = 0;
        std::uint32_t i = 0;
        for (; i + 2 <= n; i += 2, p += 2 * RGB_BYTES) {
            even += channels.red[p[0]] + channels.green[p[1]] + channels.blue[p[2]];
            odd += channels.red[p[3]] + channels.green[p[4]] + channels.blue[p[5]];
        }
        if (i < n) {
            even += channels.red[p[0]] + channels.green[p[1]] + channels.blue[p[2]];
            p += RGB_BYTES;
        }
        const std::uint64_t sum = even + odd;
        r += sum & LANE_MASK;
        g += (sum >> LANE_BITS) & LANE_MASK;
        b += sum >> (2 * LANE_BITS);
        from += n;
    }
}

// Adds a source row to the sums of its target row. Pixels from `count` on are
// index 0 and are not read: the row's cost follows the pixels it holds.
void add_source_row(const FitRows& fit, FitReading& reading, PixelFormat format, const std::uint8_t* row,
                    std::uint64_t count)
{
    const std::uint64_t blank_light = fit.palette_linear[0];
    for (std::size_t x = 0; x < static_cast<std::size_t>(fit.columns); ++x) {
        std::uint64_t r = 0;
        std::uint64_t g = 0;
        std::uint64_t b = 0;
        std::uint32_t from = fit.column_start[x];
        const std::uint32_t end = fit.column_start[x + 1];
        if (format == PixelFormat::Indexed) {
            const auto held_end = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(count, from, end));
            while (from < held_end) {
                const std::uint32_t n = std::min(held_end - from, PIXELS_PER_LANE_SUM);
                // Two sums side by side, which the processor adds at once;
                // together they hold n pixels, as a lane allows.
                std::uint64_t even = 0;
                std::uint64_t odd = 0;
                std::uint32_t i = 0;
                if constexpr (std::endian::native == std::endian::little) {
                    // Eight indices from one load, byte j of it index from + i + j.
                    for (; i + 8 <= n; i += 8) {
                        std::uint64_t eight = 0;
                        std::memcpy(&eight, row + from + i, sizeof eight);
                        const auto light = [&](unsigned j) {
                            return fit.palette_linear[static_cast<std::size_t>((eight >> (8 * j)) & 0xFF)];
                        };
                        even += light(0) + light(2) + light(4) + light(6);
                        odd += light(1) + light(3) + light(5) + light(7);
                    }
                }
                for (; i + 2 <= n; i += 2) {
                    even += fit.palette_linear[row[from + i]];
                    odd += fit.palette_linear[row[from + i + 1]];
                }
                if (i < n) {
                    even += fit.palette_linear[row[from + i]];
                }
                const std::uint64_t lanes = even + odd;
                r += lanes & LANE_MASK;
                g += (lanes >> LANE_BITS) & LANE_MASK;
                b += lanes >> (2 * LANE_BITS);
                from += n;
            }
            const std::uint64_t blank = end - held_end;
            r += blank * (blank_light & LANE_MASK);
            g += blank * ((blank_light >> LANE_BITS) & LANE_MASK);
            b += blank * (blank_light >> (2 * LANE_BITS));
        } else {
            add_colour_span(row, from, end, r, g, b);
        }
        reading.sums[3 * x] += r;
        reading.sums[3 * x + 1] += g;
        reading.sums[3 * x + 2] += b;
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
        fit.palette_linear[k] = std::uint64_t{LINEAR[c.r]} | (std::uint64_t{LINEAR[c.g]} << LANE_BITS) |
                                (std::uint64_t{LINEAR[c.b]} << (2 * LANE_BITS));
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

// Counts a source row added to the sums, and finishes its target row when it
// was the last one.
void count_source_row(RowSink& sink, FitRows& fit)
{
    ++sink.rows_taken;
    ++fit.rows_summed;
    if (fit.rows_summed == fit.target_rows) {
        finish_target(sink, fit);
    }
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
