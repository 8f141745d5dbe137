// Writes the benchmark pictures: deterministic, so nothing large is committed.
// Usage: make_inputs KIND WIDTH HEIGHT OUT
//   KIND bmp8   8-bit BMP
//        bmp24  24-bit BMP
//        ilbm   8-plane ILBM, ByteRun1
//        ilbm4  4-plane ILBM, uncompressed
//        ham8   HAM8 ILBM, ByteRun1, of the same picture
//        cut    a declared WIDTH x HEIGHT 8-plane ILBM whose body is missing
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/picture_files.hpp"

namespace {

using kelvorn::Rgb;
namespace pf = kelvorn::picture_files;
using pf::Bytes;
using pf::operator+;

// Smooth bands with flat stretches: runs for ByteRun1, and every colour in use.
std::uint8_t pixel(std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t band = ((x / 24) * 37 + (y / 16) * 11) & 255;
    return static_cast<std::uint8_t>(((x + y) % 200 < 120) ? band : (x * 3 + y * 5) & 255);
}

std::vector<Rgb> palette(int entries)
{
    std::vector<Rgb> colours(static_cast<std::size_t>(entries));
    for (int k = 0; k < entries; ++k) {
        colours[static_cast<std::size_t>(k)] = Rgb{static_cast<std::uint8_t>((k * 7) & 255),
                                                   static_cast<std::uint8_t>((k * 13) & 255),
                                                   static_cast<std::uint8_t>((k * 29) & 255)};
    }
    return colours;
}


Bytes bmp8(std::uint32_t w, std::uint32_t h)
{
    pf::BmpLayout layout{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), 8, 0, 40, palette(256), {}};
    layout.pixels_per_metre = 0;
    layout.rows.assign(h, std::vector<std::uint8_t>(w));
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            layout.rows[y][x] = pixel(x, y);
        }
    }
    return pf::bmp_file(layout);
}

// The 8-bit picture's palette colours as blue, green, red bytes.
Bytes bmp24(std::uint32_t w, std::uint32_t h)
{
    const std::vector<Rgb> colours = palette(256);
    pf::BmpLayout layout{static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), 24, 0, 40, {}, {}};
    layout.pixels_per_metre = 0;
    layout.rows.assign(h, std::vector<std::uint8_t>(std::size_t{w} * 3));
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgb c = colours[pixel(x, y)];
            std::uint8_t* bgr = layout.rows[y].data() + std::size_t{x} * 3;
            bgr[0] = c.b;
            bgr[1] = c.g;
            bgr[2] = c.r;
        }
    }
    return pf::bmp_file(layout);
}

pf::IffLayout ilbm_layout(std::uint32_t w, std::uint32_t h, int planes, bool compress)
{
    return pf::IffLayout{.width = static_cast<std::uint16_t>(w),
                         .height = static_cast<std::uint16_t>(h),
                         .planes = static_cast<std::uint8_t>(planes),
                         .compression = static_cast<std::uint8_t>(compress ? 1 : 0),
                         .palette = palette(1 << planes)};
}

Bytes ilbm(std::uint32_t w, std::uint32_t h, int planes, bool compress)
{
    pf::IffLayout layout = ilbm_layout(w, h, planes, compress);
    layout.pixels.resize(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            layout.pixels[std::size_t{y} * w + x] = pixel(x, y);
        }
    }
    return pf::iff_picture_file(layout);
}

// The picture of the other inputs, 256 colours, as a HAM8 encoder stores it:
// a pixel takes a palette entry (of 64) where the palette holds its colour,
// and else changes the one channel of the colour left of it that lies
// furthest from its own, to the top 6 bits of its own.
Bytes ham8(std::uint32_t w, std::uint32_t h)
{
    pf::IffLayout layout = ilbm_layout(w, h, 8, true);
    layout.camg = pf::CAMG_HAM;
    layout.palette = palette(64);
    const std::vector<Rgb> colours = palette(256);
    layout.pixels.resize(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        int shown[3] = {colours[0].r >> 2, colours[0].g >> 2, colours[0].b >> 2};  // 6 bits a channel
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t index = pixel(x, y);
            const Rgb c = colours[index];
            const int meant[3] = {c.r >> 2, c.g >> 2, c.b >> 2};
            std::uint8_t value = 0;
            if (index < 64) {
                value = index;
                std::copy(meant, meant + 3, shown);
            } else {
                int furthest = 0;
                for (int k = 1; k < 3; ++k) {
                    if (std::abs(meant[k] - shown[k]) > std::abs(meant[furthest] - shown[furthest])) {
                        furthest = k;
                    }
                }
                static constexpr std::uint8_t MODE_OF_CHANNEL[3] = {2, 3, 1};  // red, green, blue
                value = static_cast<std::uint8_t>((MODE_OF_CHANNEL[furthest] << 6) | meant[furthest]);
                shown[furthest] = meant[furthest];
            }
            layout.pixels[std::size_t{y} * w + x] = value;
        }
    }
    return pf::iff_picture_file(layout);
}

// The header declares the whole body; the file ends after the body's chunk header.
Bytes cut(std::uint32_t w, std::uint32_t h)
{
    return pf::iff_file_with_size(0x7FFFFFFF, pf::header_chunks(ilbm_layout(w, h, 8, true)) +
                                                  pf::chunk_with_size("BODY", 0x7F000000, {}));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: make_inputs bmp8|bmp24|ilbm|ilbm4|ham8|cut WIDTH HEIGHT OUT\n", stderr);
        return 2;
    }
    const std::string kind = argv[1];
    const auto w = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto h = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    Bytes file;
    if (kind == "bmp8") {
        file = bmp8(w, h);
    } else if (kind == "bmp24") {
        file = bmp24(w, h);
    } else if (kind == "ilbm") {
        file = ilbm(w, h, 8, true);
    } else if (kind == "ilbm4") {
        file = ilbm(w, h, 4, false);
    } else if (kind == "ham8") {
        file = ham8(w, h);
    } else if (kind == "cut") {
        file = cut(w, h);
    } else {
        std::fputs("unknown kind\n", stderr);
        return 2;
    }
    return pf::write_file(argv[4], file) ? 0 : 1;
}
