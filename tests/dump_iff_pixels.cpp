// The pixels the IFF reader holds of a picture file, as a binary PPM of its
// held columns and all its rows: palette indices as their palette colours,
// colours as they are. For the scripts that compare them with another
// decoder's pixels. Body diagnostics go to standard error.
//
// Usage: kelvorn_dump_iff_pixels FILE
// Exit status 0 when the picture loaded, 1 when it did not.
#include <cstdio>
#include <string>

#include "io/platform.hpp"
#include "loaders/loaders.hpp"

namespace kelvorn {
namespace {

// The colour of a held pixel.
Rgb colour_at(const Picture& picture, const std::uint8_t* pixel)
{
    if (picture.format == PixelFormat::Rgb) {
        return Rgb{pixel[0], pixel[1], pixel[2]};
    }
    return picture.palette[pixel[0]];
}

void write_ppm(const Picture& picture, std::FILE* out)
{
    const std::uint32_t columns = held_columns(picture.width);
    const std::uint32_t bytes = pixel_bytes(picture.format);
    const std::string header =
        "P6\n" + std::to_string(columns) + " " + std::to_string(picture.height) + "\n255\n";
    std::fputs(header.c_str(), out);
    for (std::int64_t y = 0; y < picture.height; ++y) {
        const bool stored = y >= picture.stored_top && y < picture.stored_end;
        const std::uint8_t* row =
            stored ? picture.pixels.get() + static_cast<std::uint64_t>(y - picture.stored_top) * columns * bytes
                   : nullptr;
        for (std::uint32_t x = 0; x < columns; ++x) {
            const Rgb c = colour_at(picture, stored ? row + x * bytes : picture.fill);
            const unsigned char rgb[] = {c.r, c.g, c.b};
            std::fwrite(rgb, 1, sizeof rgb, out);
        }
    }
}

}  // namespace
}  // namespace kelvorn

int main(int argc, char** argv)
{
    using namespace kelvorn;
    if (argc != 2) {
        std::fputs("usage: kelvorn_dump_iff_pixels FILE\n", stderr);
        return 2;
    }
    platform::use_binary_standard_streams();
    auto stream = InputStream::open_file(argv[1]);
    if (!stream) {
        std::fprintf(stderr, "kelvorn_dump_iff_pixels: cannot open %s\n", argv[1]);
        return 1;
    }
    OutputWriter diagnostics(stderr, LineEnd::Lf);
    RowSink sink;
    Picture picture;
    LoadFailure failure;
    const LoadResult result = load_iff_picture(*stream, sink, picture, failure, diagnostics);
    diagnostics.flush();
    if (result != LoadResult::Loaded) {
        std::fprintf(stderr, "kelvorn_dump_iff_pixels: %s: %s\n", argv[1], describe_failure(failure).c_str());
        return 1;
    }
    write_ppm(picture, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
