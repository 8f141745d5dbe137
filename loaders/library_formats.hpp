// PNG, JPEG and GIF pictures, read through libpng, libjpeg-turbo and giflib.
//
// These are tried after the IFF and BMP readers, by their signatures: PNG's
// eight bytes, JPEG's FF D8 FF, GIF's "GIF87a" or "GIF89a". A build made
// without one of the libraries still knows that format by its signature and
// refuses it with a reason of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "io/input_stream.hpp"
#include "loaders/refusal.hpp"
#include "picture/picture.hpp"
#include "picture/rows.hpp"

namespace kelvorn {

// What the three readers accept at most; beyond it, a reason. Sizes a header
// declares are checked against these before anything is made for them.
struct LibraryLimits {
    std::uint32_t max_width = 1U << 20;
    std::uint32_t max_height = 1U << 20;
    std::uint64_t max_pixels = std::uint64_t{1} << 30;  // PNG and GIF: width x height
    // libjpeg's own memory, which a progressive JPEG fills with the
    // coefficients of the whole picture.
    std::uint64_t jpeg_max_memory = std::uint64_t{256} << 20;
    std::uint32_t jpeg_max_scans = 1000;
};

inline constexpr LibraryLimits DEFAULT_LIBRARY_LIMITS{};

enum class LibraryFormat : std::uint8_t {
    None,
    Png,
    Jpeg,
    Gif,
};

// The format whose signature the first bytes of a file carry.
LibraryFormat library_format_of(std::span<const std::uint8_t> first_bytes);

// Whether this build reads the format (it was built with its library).
bool reads_format(LibraryFormat format);

// Reads a PNG, JPEG or GIF from the stream's start: the last loader, so
// Loaded, or Failed with the reason (NotAPicture when the input carries none
// of their signatures).
LoadResult load_library_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                                const LibraryLimits& limits = DEFAULT_LIBRARY_LIMITS);

// The readers themselves, each from the stream's start.
LoadResult load_png_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                            const LibraryLimits& limits);
LoadResult load_jpeg_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                             const LibraryLimits& limits);
LoadResult load_gif_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                            const LibraryLimits& limits);

// How each reader ends: the rows to the picture when it loaded, else Failed.
LoadResult finish_library_load(RowSink& sink, Picture& picture, const LoadFailure& failure);

// Up to n bytes from the stream into dst; the count that came (fewer only at
// the end of the data).
std::size_t read_some(InputStream& stream, std::uint8_t* dst, std::size_t n);

// The next bytes of the stream as they stand in its buffer, without copying:
// empty at the end of the data. The caller consumes what it uses.
std::span<const std::uint8_t> next_bytes(InputStream& stream);

}  // namespace kelvorn
