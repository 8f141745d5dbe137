/*
 * Recognises a PNG, JPEG or GIF by its first bytes and runs the reader for it.
 * load_library_picture peeks at the signature, refuses what this build cannot read, then rewinds
 * the stream and caps the sink before the reader starts. The stream helpers and
 * finish_library_load are shared with the readers. The outcome travels in failure.reason, where
 * anything but Refusal::None means the load failed.
 */
#include "loaders/library_formats.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace kelvorn {

namespace {

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 3> JPEG_SIGNATURE = {0xFF, 0xD8, 0xFF};  // SOI, then a marker

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix)
{
    // The size test must come first: std::equal reads as many bytes as the prefix has, whatever
    // the input holds.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool is_gif(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

Refusal not_built(LibraryFormat format)
{
    switch (format) {
    case LibraryFormat::Png:
        return Refusal::PngNotBuilt;
    case LibraryFormat::Jpeg:
        return Refusal::JpegNotBuilt;
    // None lands here as well and would be reported as GIF, so the caller turns it away first.
    default:
        return Refusal::GifNotBuilt;
    }
}

}  // namespace

LibraryFormat library_format_of(std::span<const std::uint8_t> first_bytes)
{
    if (starts_with(first_bytes, PNG_SIGNATURE)) {
        return LibraryFormat::Png;
    }
    if (starts_with(first_bytes, JPEG_SIGNATURE)) {
        return LibraryFormat::Jpeg;
    }
    if (is_gif(first_bytes)) {
        return LibraryFormat::Gif;
    }
    return LibraryFormat::None;
}

bool reads_format(LibraryFormat format)
{
    switch (format) {
    case LibraryFormat::Png:
#ifdef KELVORN_WITH_PNG
        return true;
#else
        return false;
#endif
    case LibraryFormat::Jpeg:
#ifdef KELVORN_WITH_JPEG
        return true;
#else
        return false;
#endif
    case LibraryFormat::Gif:
#ifdef KELVORN_WITH_GIF
        return true;
#else
        return false;
#endif
    case LibraryFormat::None:
        break;
    }
    return false;
}

LoadResult load_library_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                                const LoadLimits& limits)
{
    std::array<std::uint8_t, PNG_SIGNATURE.size()> first{};
    stream.seek_absolute(0);
    const std::size_t got = read_some(stream, first.data(), first.size());
    // Only the bytes that came are compared, not the zeros after them: a file of just FF D8 FF
    // still counts as JPEG, while the five bytes GIF89 give None.
    const LibraryFormat format = library_format_of({first.data(), got});
    if (format == LibraryFormat::None) {
        failure.reason = Refusal::NotAPicture;
        return LoadResult::Failed;
    }
    if (!reads_format(format)) {
        failure.reason = not_built(format);
        return LoadResult::Failed;
    }
    // The peek consumed the signature, and the readers expect the file from its first byte.
    stream.seek_absolute(0);
    // Set before the reader runs, because it is the reader that makes the sink ask for its
    // buffers.
    limit_sink(sink, limits);
    switch (format) {
    case LibraryFormat::Png:
        return load_png_picture(stream, sink, picture, failure, limits);
    case LibraryFormat::Jpeg:
        return load_jpeg_picture(stream, sink, picture, failure, limits);
    default:
        return load_gif_picture(stream, sink, picture, failure, limits);
    }
}

LoadResult finish_library_load(RowSink& sink, Picture& picture, const LoadFailure& failure)
{
    // On failure the sink's rows stay out of the picture, though a reader may already have set its
    // size and palette.
    if (failure.reason != Refusal::None) {
        return LoadResult::Failed;
    }
    // Every row came, so the fill is never drawn but where a picture has no
    // pixel: palette entry 0, or black.
    const std::uint8_t fill[MAX_PIXEL_BYTES] = {};
    finish_rows(sink, fill, picture);
    return LoadResult::Loaded;
}

std::span<const std::uint8_t> next_bytes(InputStream& stream)
{
    if (stream.at_end()) {
        return {};
    }
    return stream.buffered();
}

std::size_t read_some(InputStream& stream, std::uint8_t* dst, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const std::span<const std::uint8_t> bytes = next_bytes(stream);
        if (bytes.empty()) {
            break;
        }
        // With n = 8 and 5 bytes buffered, this takes 5, then at most 3 from the next buffer,
        // leaving the rest unconsumed.
        const std::size_t take = std::min(n - done, bytes.size());
        // Copied before consume, as the span points into the stream's own buffer.
        std::memcpy(dst + done, bytes.data(), take);
        stream.consume(take);
        done += take;
    }
    return done;
}

// A build without a library knows its format by the signature alone, and
// never gets here for it (reads_format); these stand in for the readers.
#ifndef KELVORN_WITH_PNG
LoadResult load_png_picture(InputStream&, RowSink&, Picture&, LoadFailure& failure, const LoadLimits&)
{
    // The switch in load_library_picture names all three readers, so each needs a definition in
    // every build.
    failure.reason = Refusal::PngNotBuilt;
    return LoadResult::Failed;
}
#endif
#ifndef KELVORN_WITH_JPEG
LoadResult load_jpeg_picture(InputStream&, RowSink&, Picture&, LoadFailure& failure, const LoadLimits&)
{
    failure.reason = Refusal::JpegNotBuilt;
    return LoadResult::Failed;
}
#endif
#ifndef KELVORN_WITH_GIF
LoadResult load_gif_picture(InputStream&, RowSink&, Picture&, LoadFailure& failure, const LoadLimits&)
{
    failure.reason = Refusal::GifNotBuilt;
    return LoadResult::Failed;
}
#endif

}  // namespace kelvorn
