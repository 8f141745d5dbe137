#include "picture/rows.hpp"

#include "picture/allocation.hpp"
#include "picture/fit.hpp"

#include <algorithm>
#include <cstring>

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

// The bytes of one stored row: the held columns of a source row, or a row of
// the fitted picture's colours.
std::uint64_t stored_row_bytes(const RowSink& sink)
{
    if (sink.fit.scaling) {
        return std::uint64_t{RGB_BYTES} * static_cast<std::uint64_t>(sink.fit.columns);
    }
    return std::uint64_t{row_columns(sink)} * pixel_bytes(sink.format);
}

std::uint64_t rows_stored(const RowSink& sink)
{
    return sink.fit.scaling ? sink.fit.rows_stored : sink.rows_taken;
}

// The rows the store can be asked to hold at most.
std::uint64_t grid_rows(const RowSink& sink)
{
    return static_cast<std::uint64_t>(sink.fit.scaling ? sink.fit.rows : sink.height);
}

// Room for `rows` rows, keeping the rows stored so far.
bool make_room(RowSink& sink, std::uint64_t rows)
{
    const std::uint64_t bytes = rows * stored_row_bytes(sink);
    if (sink.store && bytes <= sink.capacity) {
        return true;
    }
    auto bigger = allocate_bytes(bytes);
    if (!bigger) {
        return false;
    }
    if (rows_stored(sink) > 0) {
        std::memcpy(bigger.get(), sink.store.get(), static_cast<std::size_t>(rows_stored(sink) * stored_row_bytes(sink)));
    }
    sink.store = std::move(bigger);
    sink.capacity = bytes;
    return true;
}

// Room for one more stored row, growing the store by doubling.
bool make_room_for_next(RowSink& sink)
{
    const std::uint64_t next = rows_stored(sink) + 1;
    if (next * stored_row_bytes(sink) <= sink.capacity) {
        return true;
    }
    return make_room(sink, std::min(grid_rows(sink), std::max(FIRST_ROWS, 2 * next)));
}

// The rows stored, last first: a bottom-up file's rows in picture order.
void turn_over(RowSink& sink)
{
    const std::uint64_t length = stored_row_bytes(sink);
    const std::uint64_t rows = rows_stored(sink);
    if (rows < 2 || length == 0) {
        return;
    }
    for (std::uint64_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = sink.store.get() + top * length;
        std::uint8_t* b = sink.store.get() + bottom * length;
        std::swap_ranges(a, a + length, b);
    }
}

// The rows the store holds, in picture order, as the picture's stored rows:
// the last `stored` of the grid's `rows` for a bottom-up file, whose rows came
// last first, the first `stored` for a top-down one.
void place_stored_rows(RowSink& sink, std::int64_t rows, std::int64_t stored, Picture& picture)
{
    if (sink.order == RowOrder::BottomUp) {
        turn_over(sink);
        picture.stored_top = rows - stored;
        picture.stored_end = rows;
    } else {
        picture.stored_top = 0;
        picture.stored_end = stored;
    }
}

// ---------------------------------------------------------------------------
// The Fit kind

// The source rows that target row `target` averages.
std::int64_t target_rows(const FitRows& fit, std::int64_t height, std::int64_t target)
{
    return fit_span_start(target + 1, height, fit.rows) - fit_span_start(target, height, fit.rows);
}

// Begins gathering the first target row: the top one for a top-down file,
// the bottom one for a bottom-up file.
void start_fit(RowSink& sink, FitSize size)
{
    FitRows& fit = sink.fit;
    fit.columns = static_cast<std::int32_t>(size.width);
    fit.rows = static_cast<std::int32_t>(size.height);
    for (std::int64_t x = 0; x <= size.width; ++x) {
        fit.column_start[static_cast<std::size_t>(x)] =
            static_cast<std::uint32_t>(fit_span_start(x, sink.width, size.width));
    }
    fit.target = sink.order == RowOrder::TopDown ? 0 : size.height - 1;
    fit.target_rows = target_rows(fit, sink.height, fit.target);
    fit.rows_summed = 0;
    fit.sums.fill(0);
    fit.rows_stored = 0;
}

// Whether a target pixel of this fit averages few enough pixels for its sums.
bool sums_hold(std::int64_t width, std::int64_t height, FitSize size)
{
    // The widest span of columns and of rows, each rounded up.
    const auto columns = static_cast<std::uint64_t>((width + size.width - 1) / size.width);
    const auto rows = static_cast<std::uint64_t>((height + size.height - 1) / size.height);
    return columns * rows <= MAX_AVERAGED;  // both below 2^31
}

std::uint64_t columns_of(const FitRows& fit, std::size_t x)
{
    return fit.column_start[x + 1] - fit.column_start[x];
}

// Adds a source row to the sums of its target row. Pixels from `count` on are
// index 0 and are not read: the row's cost follows the pixels it holds.
void add_source_row(FitRows& fit, PixelFormat format, const std::uint8_t* row, std::uint64_t count)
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
                std::uint64_t lanes = 0;
                for (std::uint32_t i = 0; i < n; ++i) {
                    lanes += fit.palette_linear[row[from + i]];
                }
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
            for (const std::uint8_t* p = row + std::uint64_t{RGB_BYTES} * from; from < end; ++from, p += RGB_BYTES) {
                r += LINEAR[p[0]];
                g += LINEAR[p[1]];
                b += LINEAR[p[2]];
            }
        }
        fit.sums[3 * x] += r;
        fit.sums[3 * x + 1] += g;
        fit.sums[3 * x + 2] += b;
    }
}

// The linear light of r, g and b of a pixel in the sink's format.
std::array<std::uint64_t, 3> linear_of(const FitRows& fit, PixelFormat format, const std::uint8_t* pixel)
{
    if (format == PixelFormat::Indexed) {
        const Rgb c = fit.palette[pixel[0]];
        return {LINEAR[c.r], LINEAR[c.g], LINEAR[c.b]};
    }
    return {LINEAR[pixel[0]], LINEAR[pixel[1]], LINEAR[pixel[2]]};
}

// The palette's linear light in lanes, made at a picture's first row: the
// palette is complete by then, and a body that gives no rows costs nothing.
void pack_palette(FitRows& fit)
{
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        const Rgb c = fit.palette[k];
        fit.palette_linear[k] = std::uint64_t{LINEAR[c.r]} | (std::uint64_t{LINEAR[c.g]} << LANE_BITS) |
                                (std::uint64_t{LINEAR[c.b]} << (2 * LANE_BITS));
    }
}

// Counts `rows` more rows of the target row as rows of fill.
void add_fill_rows(FitRows& fit, PixelFormat format, const std::uint8_t* fill, std::int64_t rows)
{
    const std::array<std::uint64_t, 3> light = linear_of(fit, format, fill);
    for (std::size_t x = 0; x < static_cast<std::size_t>(fit.columns); ++x) {
        const std::uint64_t pixels = columns_of(fit, x) * static_cast<std::uint64_t>(rows);
        for (std::size_t c = 0; c < 3; ++c) {
            fit.sums[3 * x + c] += light[c] * pixels;
        }
    }
}

// Turns the sums of the target row into its colours, as the next stored row
// (make_room_for_next made its room), and begins the next target row.
void finish_target(RowSink& sink)
{
    FitRows& fit = sink.fit;
    std::uint8_t* colours = sink.store.get() + fit.rows_stored * stored_row_bytes(sink);
    for (std::size_t x = 0; x < static_cast<std::size_t>(fit.columns); ++x) {
        const std::uint64_t pixels = columns_of(fit, x) * static_cast<std::uint64_t>(fit.target_rows);
        for (std::size_t c = 0; c < 3; ++c) {
            colours[3 * x + c] = from_linear(linear_mean(fit.sums[3 * x + c], pixels));
        }
    }
    ++fit.rows_stored;
    fit.sums.fill(0);
    fit.rows_summed = 0;
    fit.target += sink.order == RowOrder::TopDown ? 1 : -1;
    if (fit.target >= 0 && fit.target < fit.rows) {
        fit.target_rows = target_rows(fit, sink.height, fit.target);
    }
}

// The room a target row needs in the store, made as its first source row
// comes, so that neither committing a row nor finish_rows asks for memory; the
// palette's linear light is made at the picture's first row.
bool prepare_source_row(RowSink& sink)
{
    FitRows& fit = sink.fit;
    if (sink.rows_taken == 0 && sink.format == PixelFormat::Indexed) {
        pack_palette(fit);
    }
    return fit.rows_summed > 0 || make_room_for_next(sink);
}

std::uint8_t* next_source_row(RowSink& sink)
{
    FitRows& fit = sink.fit;
    const std::uint64_t bytes = static_cast<std::uint64_t>(sink.width) * pixel_bytes(sink.format);
    if (bytes > fit.source_capacity) {
        fit.source_row.reset();
        fit.source_capacity = 0;
        fit.source_row = allocate_bytes(bytes);
        if (!fit.source_row) {
            return nullptr;
        }
        fit.source_capacity = bytes;
    }
    return prepare_source_row(sink) ? fit.source_row.get() : nullptr;
}

// Counts a source row added to the sums, and finishes its target row when it
// was the last one.
void count_source_row(RowSink& sink)
{
    FitRows& fit = sink.fit;
    ++sink.rows_taken;
    ++fit.rows_summed;
    if (fit.rows_summed == fit.target_rows) {
        finish_target(sink);
    }
}

void commit_source_row(RowSink& sink)
{
    add_source_row(sink.fit, sink.format, sink.fit.source_row.get(), static_cast<std::uint64_t>(sink.width));
    count_source_row(sink);
}

void finish_fit(RowSink& sink, const std::uint8_t* fill, Picture& picture)
{
    FitRows& fit = sink.fit;
    // Rows never handed on are fill: the target row they cut short gets them
    // in its averages, and every target row they cover whole is fill itself.
    if (fit.rows_summed > 0) {
        add_fill_rows(fit, sink.format, fill, fit.target_rows - fit.rows_summed);
        finish_target(sink);
    }
    place_stored_rows(sink, fit.rows, static_cast<std::int64_t>(fit.rows_stored), picture);
    const Rgb fill_colour = sink.format == PixelFormat::Indexed ? fit.palette[fill[0]] : Rgb{fill[0], fill[1], fill[2]};
    picture.fill[0] = fill_colour.r;
    picture.fill[1] = fill_colour.g;
    picture.fill[2] = fill_colour.b;
    picture.format = PixelFormat::Rgb;
    picture.fitted_width = fit.columns;
    picture.fitted_height = fit.rows;
}

}  // namespace

void use_palette(RowSink& sink, const Palette& palette) { sink.fit.palette = palette; }

void use_pixel_shape(RowSink& sink, std::int64_t pixel_width, std::int64_t pixel_height)
{
    sink.fit.pixel_width = pixel_width;
    sink.fit.pixel_height = pixel_height;
}

bool begin_rows(RowSink& sink, std::int32_t width, std::int32_t height, PixelFormat format, RowOrder order,
                bool reserve_all)
{
    sink.width = width;
    sink.height = std::max(height, 0);
    sink.format = format;
    sink.order = order;
    sink.rows_taken = 0;
    // A picture of width or height 0 is kept as it is, whatever the kind.
    sink.fit.scaling = sink.kind == SinkKind::Fit && sink.width > 0 && sink.height > 0;
    if (sink.fit.scaling) {
        const FitSize size = fit_size(sink.width, sink.height, sink.fit.pixel_width, sink.fit.pixel_height, sink.fit.box);
        if (!sums_hold(sink.width, sink.height, size)) {
            return false;
        }
        start_fit(sink, size);
    }
    const std::uint64_t rows = grid_rows(sink);
    const std::uint64_t wanted = reserve_all ? rows : std::min(rows, FIRST_ROWS);
    if (sink.store && wanted * stored_row_bytes(sink) > sink.capacity) {
        // The earlier picture's pixels go before the new ones are asked for.
        sink.store.reset();
        sink.capacity = 0;
    }
    return make_room(sink, wanted);
}

std::uint32_t row_columns(const RowSink& sink)
{
    return sink.fit.scaling ? static_cast<std::uint32_t>(sink.width) : held_columns(sink.width);
}

std::uint8_t* next_row(RowSink& sink)
{
    if (sink.rows_taken >= static_cast<std::uint64_t>(sink.height)) {
        return nullptr;
    }
    if (sink.fit.scaling) {
        return next_source_row(sink);
    }
    if (!make_room_for_next(sink)) {
        return nullptr;
    }
    return sink.store.get() + sink.rows_taken * stored_row_bytes(sink);
}

void commit_row(RowSink& sink)
{
    if (sink.fit.scaling) {
        commit_source_row(sink);
        return;
    }
    ++sink.rows_taken;
}

bool take_row_start(RowSink& sink, const std::uint8_t* pixels, std::uint64_t count)
{
    if (sink.rows_taken >= static_cast<std::uint64_t>(sink.height)) {
        return false;
    }
    if (sink.fit.scaling) {
        if (!prepare_source_row(sink)) {
            return false;
        }
        add_source_row(sink.fit, sink.format, pixels, count);
        count_source_row(sink);
        return true;
    }
    std::uint8_t* row = next_row(sink);
    if (row == nullptr) {
        return false;
    }
    const std::uint32_t columns = row_columns(sink);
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
    if (sink.fit.scaling) {
        finish_fit(sink, fill, picture);
    } else {
        place_stored_rows(sink, sink.height, static_cast<std::int64_t>(sink.rows_taken), picture);
        picture.format = sink.format;
        std::memcpy(picture.fill, fill, pixel_bytes(sink.format));
        picture.fitted_width = 0;
        picture.fitted_height = 0;
    }
    picture.pixels = std::move(sink.store);
    sink.capacity = 0;
    sink.rows_taken = 0;
    sink.fit.rows_stored = 0;
}

}  // namespace kelvorn
