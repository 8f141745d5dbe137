// BMP reader: the Windows layouts of 1, 2, 4, 8, 16, 24 and 32 bits per pixel,
// uncompressed, RLE8, RLE4 or with bit fields, and OS/2 1.x pictures. The
// headers give a plan of where everything lies (bmp_header.cpp, with the
// layout), and the pixels are read by their coding (bmp_rows.cpp, bmp_rle.cpp).
#include "loaders/bmp.hpp"
#include "loaders/loaders.hpp"

namespace kelvorn {

namespace {

Refusal read_picture(InputStream& stream, RowSink& sink, Picture& picture, const LoadLimits& limits)
{
    BmpPlan plan;
    Picture loaded;
    if (const Refusal refusal = read_bmp_plan(stream, plan, loaded.palette); refusal != Refusal::None) {
        return refusal;
    }
    if (const Refusal refusal = length_refusal(stream, plan); refusal != Refusal::None) {
        return refusal;
    }
    use_pixel_shape(sink, plan.y_pels_per_meter, plan.x_pels_per_meter);  // <= 0: unknown
    // Where the input's length is known it has been checked to hold every
    // row: the room for them is made at once, they come top row first, and
    // nothing after them can refuse the picture, so that they may be drawn as
    // they come. RLE rows come as the data reaches them.
    const bool top_first = reads_top_first(stream, plan);
    if (!begin_rows(sink, plan.width, plan.height, pixel_format(plan), top_first ? RowOrder::TopDown : plan.order,
                    top_first)) {
        return too_large_to_fit(sink) ? Refusal::TooLargeToFit : Refusal::BmpNoMemory;
    }
    if (!plan.palette_read && !read_bmp_palette(stream, plan, loaded.palette)) {
        return Refusal::BmpShortPalette;
    }
    use_palette(sink, loaded.palette);
    if (top_first) {
        rows_are_final(sink, plan.bits);
    }
    stream.seek_absolute(plan.palette_end);
    const bool at_pixels = stream.skip(plan.pixel_offset - plan.palette_end);
    if (is_rle(plan)) {
        // RLE data that ends early, even before its first code, leaves index 0.
        if (const Refusal refusal = at_pixels ? read_bmp_rle(stream, plan, sink, limits) : Refusal::None;
            refusal != Refusal::None) {
            return refusal;
        }
    } else if (!at_pixels) {
        return Refusal::BmpShortPixels;
    } else if (const Refusal refusal = read_bmp_rows(stream, plan, sink, limits); refusal != Refusal::None) {
        return refusal;
    }
    loaded.width = plan.width;
    loaded.height = plan.height;
    loaded.depth = plan.bits;
    const std::uint8_t fill[MAX_PIXEL_BYTES] = {};
    finish_rows(sink, fill, loaded);
    picture = std::move(loaded);
    return Refusal::None;
}

}  // namespace

LoadResult load_bmp_picture(InputStream& stream, RowSink& sink, Picture& picture, Refusal& reason,
                            const LoadLimits& limits)
{
    limit_sink(sink, limits);
    reason = read_picture(stream, sink, picture, limits);
    // Bytes that a failing read did not deliver are no end of the file.
    if (stream.failed()) {
        reason = Refusal::ReadError;
    }
    return reason == Refusal::None ? LoadResult::Loaded : LoadResult::Failed;
}

}  // namespace kelvorn
