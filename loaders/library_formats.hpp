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
#include "loaders/limits.hpp"
#include "loaders/loaders.hpp"
#include "loaders/refusal.hpp"
#include "picture/picture.hpp"
#include "picture/rows.hpp"

namespace kelvorn {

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
                                const LoadLimits& limits = {});

// The readers themselves, each from the stream's start.
LoadResult load_png_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                            const LoadLimits& limits);
LoadResult load_jpeg_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                             const LoadLimits& limits);
LoadResult load_gif_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                            const LoadLimits& limits);

// How each reader ends: the rows to the picture when it loaded, else Failed.
LoadResult finish_library_load(RowSink& sink, Picture& picture, const LoadFailure& failure);

// Up to n bytes from the stream into dst; the count that came (fewer only at
// the end of the data).
std::size_t read_some(InputStream& stream, std::uint8_t* dst, std::size_t n);

// The next bytes of the stream as they stand in its buffer, without copying:
// empty at the end of the data. The caller consumes what it uses.
std::span<const std::uint8_t> next_bytes(InputStream& stream);

}  // namespace kelvorn
