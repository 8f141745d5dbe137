// Writes the benchmark pictures: deterministic, so nothing large is committed.
// Usage: make_inputs KIND WIDTH HEIGHT OUT
//   KIND bmp8   8-bit BMP
//        ilbm   8-plane ILBM, ByteRun1
//        ilbm4  4-plane ILBM, uncompressed
//        cut    a declared WIDTH x HEIGHT 8-plane ILBM whose body is missing
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_le(Bytes& b, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void put_be(Bytes& b, std::uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// Smooth bands with flat stretches: runs for ByteRun1, and every colour in use.
std::uint8_t pixel(std::uint32_t x, std::uint32_t y)
{
    const std::uint32_t band = ((x / 24) * 37 + (y / 16) * 11) & 255;
    return static_cast<std::uint8_t>(((x + y) % 200 < 120) ? band : (x * 3 + y * 5) & 255);
}

std::uint8_t palette_component(int k, int c)
{
    return static_cast<std::uint8_t>((k * (c == 0 ? 7 : c == 1 ? 13 : 29)) & 255);
}

bool write_file(const char* path, const Bytes& bytes)
{
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

Bytes bmp8(std::uint32_t w, std::uint32_t h)
{
    const std::uint32_t stride = (w + 3) / 4 * 4;
    Bytes b = {'B', 'M'};
    const std::uint32_t offset = 14 + 40 + 1024;
    put_le(b, offset + stride * h, 4);
    put_le(b, 0, 4);
    put_le(b, offset, 4);
    for (const std::uint32_t v : {40U, w, h}) {
        put_le(b, v, 4);
    }
    put_le(b, 1, 2);
    put_le(b, 8, 2);
    for (int i = 0; i < 6; ++i) {
        put_le(b, 0, 4);
    }
    for (int k = 0; k < 256; ++k) {
        b.push_back(palette_component(k, 2));
        b.push_back(palette_component(k, 1));
        b.push_back(palette_component(k, 0));
        b.push_back(0);
    }
    b.reserve(b.size() + std::size_t{stride} * h);
    for (std::uint32_t row = 0; row < h; ++row) {
        const std::uint32_t y = h - 1 - row;
        for (std::uint32_t x = 0; x < stride; ++x) {
            b.push_back(x < w ? pixel(x, y) : 0);
        }
    }
    return b;
}

void byterun1(const std::uint8_t* data, std::size_t n, Bytes& out)
{
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && data[i + run] == data[i]) {
            ++run;
        }
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        const std::size_t start = i;
        while (i < n && i - start < 128 && !(i + 2 < n && data[i] == data[i + 1] && data[i] == data[i + 2])) {
            ++i;
        }
        out.push_back(static_cast<std::uint8_t>(i - start - 1));
        out.insert(out.end(), data + start, data + i);
    }
}

Bytes chunk(const char* id, const Bytes& data)
{
    Bytes c(id, id + 4);
    put_be(c, static_cast<std::uint32_t>(data.size()), 4);
    c.insert(c.end(), data.begin(), data.end());
    if (data.size() % 2 == 1) {
        c.push_back(0);
    }
    return c;
}

Bytes ilbm(std::uint32_t w, std::uint32_t h, int planes, bool compress, bool with_body)
{
    Bytes bmhd;
    put_be(bmhd, w, 2);
    put_be(bmhd, h, 2);
    put_be(bmhd, 0, 4);
    bmhd.push_back(static_cast<std::uint8_t>(planes));
    bmhd.push_back(0);
    bmhd.push_back(compress ? 1 : 0);
    bmhd.push_back(0);
    put_be(bmhd, 0, 2);
    bmhd.push_back(10);
    bmhd.push_back(11);
    put_be(bmhd, w, 2);
    put_be(bmhd, h, 2);
    Bytes cmap;
    for (int k = 0; k < (1 << planes); ++k) {
        for (int c = 0; c < 3; ++c) {
            cmap.push_back(palette_component(k, c));
        }
    }
    const std::uint32_t row_bytes = (w + 15) / 16 * 2;
    Bytes body;
    Bytes plane(row_bytes);
    for (std::uint32_t y = 0; with_body && y < h; ++y) {
        for (int k = 0; k < planes; ++k) {
            std::fill(plane.begin(), plane.end(), 0);
            for (std::uint32_t x = 0; x < w; ++x) {
                if (((pixel(x, y) >> k) & 1U) != 0) {
                    plane[x / 8] = static_cast<std::uint8_t>(plane[x / 8] | (0x80U >> (x % 8)));
                }
            }
            if (compress) {
                byterun1(plane.data(), plane.size(), body);
            } else {
                body.insert(body.end(), plane.begin(), plane.end());
            }
        }
    }
    Bytes chunks = chunk("BMHD", bmhd);
    const Bytes c = chunk("CMAP", cmap);
    chunks.insert(chunks.end(), c.begin(), c.end());
    Bytes body_chunk = chunk("BODY", body);
    if (!with_body) {
        // The header declares the whole body; the file ends after it.
        body_chunk.resize(8);
        body_chunk[4] = 0x7F;
    }
    chunks.insert(chunks.end(), body_chunk.begin(), body_chunk.end());
    Bytes file = {'F', 'O', 'R', 'M'};
    put_be(file, with_body ? static_cast<std::uint32_t>(4 + chunks.size()) : 0x7FFFFFFFU, 4);
    file.insert(file.end(), {'I', 'L', 'B', 'M'});
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: make_inputs bmp8|ilbm|ilbm4|cut WIDTH HEIGHT OUT\n", stderr);
        return 2;
    }
    const std::string kind = argv[1];
    const auto w = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto h = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    Bytes file;
    if (kind == "bmp8") {
        file = bmp8(w, h);
    } else if (kind == "ilbm") {
        file = ilbm(w, h, 8, true, true);
    } else if (kind == "ilbm4") {
        file = ilbm(w, h, 4, false, true);
    } else if (kind == "cut") {
        file = ilbm(w, h, 8, true, false);
    } else {
        std::fputs("unknown kind\n", stderr);
        return 2;
    }
    return write_file(argv[4], file) ? 0 : 1;
}
