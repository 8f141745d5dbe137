// The pixels a picture file loads as, for scripts that compare them with
// another decoder's: a binary PPM (P6) of the held columns of every row, each
// pixel its colour (a palette index looked up in the palette), behind a
// comment line with the file's own width, height and depth.
//
// Usage: kelvorn_dump_pixels [--fit] FILE
// With --fit, the pixels of the picture fitted into 80 columns.
// Exit status 0 with the PPM on standard output; 1 with the reason on standard
// error when the file does not load (or cannot be opened). Test-only: the
// program itself never writes this.
#include <cstdio>
#include <string>

#include "io/output_writer.hpp"
#include "loaders/library_formats.hpp"
#include "loaders/loaders.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using namespace kelvorn;

// IFF first, then BMP, then PNG, JPEG and GIF, as the program tries them; an
// IFF body's diagnostics go to standard error.
LoadResult load(const char* path, SinkKind kind, Picture& picture, LoadFailure& failure)
{
    auto input = InputStream::open_file(path);
    if (!input) {
        failure = LoadFailure{Refusal::ReadError};
        return LoadResult::Failed;
    }
    RowSink sink;
    sink.kind = kind;
    OutputWriter diagnostics(stderr, LineEnd::Lf);
    LoadResult result = load_iff_picture(*input, sink, picture, failure, diagnostics);
    if (result == LoadResult::NotThisFormat) {
        input->seek_absolute(0);
        failure = LoadFailure{};
        result = load_bmp_picture(*input, sink, picture, failure.reason);
    }
    if (result == LoadResult::Failed && failure.reason == Refusal::NotAPicture) {
        failure = LoadFailure{};
        result = load_library_picture(*input, sink, picture, failure);
    }
    return result;
}

Rgb colour_at(const Picture& p, std::int64_t y, std::uint32_t x)
{
    const std::uint32_t size = pixel_bytes(p.format);
    const std::uint8_t* pixel = p.fill;
    if (y >= p.stored_top && y < p.stored_end) {
        const std::uint64_t row = static_cast<std::uint64_t>(y - p.stored_top);
        pixel = p.pixels.get() + (row * held_columns(grid_width(p)) + x) * size;
    }
    return p.format == PixelFormat::Rgb ? Rgb{pixel[0], pixel[1], pixel[2]} : p.palette[pixel[0]];
}

}  // namespace

int main(int argc, char** argv)
{
    const bool fit = argc == 3 && std::string(argv[1]) == "--fit";
    if (argc != 2 && !fit) {
        std::fputs("usage: kelvorn_dump_pixels [--fit] FILE\n", stderr);
        return 2;
    }
    const char* path = argv[argc - 1];
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    Picture picture;
    LoadFailure failure;
    if (load(path, fit ? SinkKind::Fit : SinkKind::KeepDrawnColumns, picture, failure) != LoadResult::Loaded) {
        std::fprintf(stderr, "kelvorn_dump_pixels: %s: %s\n", path, describe_failure(failure).c_str());
        return 1;
    }
    const std::uint32_t columns = held_columns(grid_width(picture));
    std::printf("P6\n# kelvorn %d %d %d\n%u %d\n255\n", picture.width, picture.height, picture.depth, columns,
                grid_height(picture));
    for (std::int64_t y = 0; y < grid_height(picture); ++y) {
        for (std::uint32_t x = 0; x < columns; ++x) {
            const Rgb c = colour_at(picture, y, x);
            const unsigned char bytes[] = {c.r, c.g, c.b};
            std::fwrite(bytes, 1, sizeof bytes, stdout);
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
