// A loader's result for bytes built in a test, and the pixels it holds.
#pragma once

#include <cstddef>
#include <string>

#include "loaders/loaders.hpp"
#include "support/byte_input.hpp"
#include "support/files.hpp"

namespace kelvorn::test {

struct LoadedIff {
    LoadResult result = LoadResult::Failed;
    Picture picture;
    Refusal reason = Refusal::None;
    std::int64_t detail = 0;  // the number the reason names, if it names one
    std::string messages;     // the body diagnostics, as written
};

// What the IFF reader makes of a stream, into a sink of that kind.
inline LoadedIff load_iff_from(InputStream& stream, SinkKind kind = SinkKind::KeepDrawnColumns,
                               const LoadLimits& limits = {})
{
    LoadedIff loaded;
    Capture capture;
    RowSink sink;
    sink.kind = kind;
    LoadFailure failure;
    loaded.result = load_iff_picture(stream, sink, loaded.picture, failure, capture.out(), limits);
    loaded.reason = failure.reason;
    loaded.detail = failure.detail;
    loaded.messages = capture.text();
    return loaded;
}

// The bytes loaded by the IFF reader from a file, into a sink of that kind.
inline LoadedIff load_iff(const Bytes& bytes, SinkKind kind = SinkKind::KeepDrawnColumns)
{
    ByteInput input(bytes);
    return load_iff_from(input.stream(), kind);
}

struct LoadedBmp {
    LoadResult result = LoadResult::Failed;
    Picture picture;
    Refusal reason = Refusal::None;
};

// What the BMP reader makes of a stream, into a sink of that kind.
inline LoadedBmp load_bmp_from(InputStream& stream, SinkKind kind = SinkKind::KeepDrawnColumns,
                               const LoadLimits& limits = {})
{
    LoadedBmp loaded;
    RowSink sink;
    sink.kind = kind;
    loaded.result = load_bmp_picture(stream, sink, loaded.picture, loaded.reason, limits);
    return loaded;
}

// The bytes loaded by the BMP reader from a file.
inline LoadedBmp load_bmp(const Bytes& bytes, SinkKind kind = SinkKind::KeepDrawnColumns)
{
    ByteInput input(bytes);
    return load_bmp_from(input.stream(), kind);
}

// The pixels a picture holds, its 80 drawable columns of each row (or the
// fitted picture's), top row first, with the rows it keeps as a fill value
// written out: a palette index a pixel, or r, g, b.
inline Bytes held_pixels(const Picture& p)
{
    const std::size_t row = std::size_t{held_columns(grid_width(p))} * pixel_bytes(p.format);
    Bytes pixels;
    for (std::int64_t y = 0; y < grid_height(p); ++y) {
        if (y >= p.stored_top && y < p.stored_end) {
            const std::uint8_t* start = p.pixels.get() + static_cast<std::size_t>(y - p.stored_top) * row;
            pixels.insert(pixels.end(), start, start + row);
        } else {
            for (std::size_t x = 0; x < row; ++x) {
                pixels.push_back(p.fill[x % pixel_bytes(p.format)]);
            }
        }
    }
    return pixels;
}

}  // namespace kelvorn::test
