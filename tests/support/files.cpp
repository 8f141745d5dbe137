#include "support/files.hpp"

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace kelvorn::test {

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes be16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
Bytes be32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}
Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }
Bytes le32(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

Bytes bmp_file(const BmpLayout& layout)
{
    Bytes info = le32(layout.info_size) + le32(static_cast<std::uint32_t>(layout.width)) +
                 le32(static_cast<std::uint32_t>(layout.height)) + le16(1) + le16(layout.bits) +
                 le32(layout.compression) + le32(0) + le32(2835) + le32(2835) + le32(0) + le32(0);
    if (layout.info_size > 40) {
        info.resize(layout.info_size, 0);
    }
    Bytes palette;
    const std::size_t entries = layout.bits < 16 ? std::size_t{1} << layout.bits : 0;
    for (std::size_t k = 0; k < entries; ++k) {
        const Rgb c = k < layout.palette.size() ? layout.palette[k] : Rgb{};
        palette = palette + Bytes{c.b, c.g, c.r, 0};
    }
    Bytes pixels;
    const std::uint64_t stride = (std::uint64_t{layout.bits} * static_cast<std::uint32_t>(layout.width) + 31) / 32 * 4;
    for (auto row = layout.rows.rbegin(); row != layout.rows.rend(); ++row) {
        Bytes line(stride, 0);
        for (std::size_t x = 0; x < row->size(); ++x) {
            if (layout.bits == 8) {
                line[x] = (*row)[x];
            } else if (layout.bits == 4) {
                line[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? (*row)[x] << 4 : (*row)[x] & 15);
            }
        }
        pixels = pixels + line;
    }
    const auto offset = static_cast<std::uint32_t>(14 + info.size() + palette.size());
    const Bytes file_header = text_bytes("BM") + le32(static_cast<std::uint32_t>(offset + pixels.size())) +
                              le16(0) + le16(0) + le32(offset);
    return file_header + info + palette + pixels;
}

Bytes chunk_with_size(std::string_view id, std::uint32_t size, const Bytes& data)
{
    return text_bytes(id) + be32(size) + data;
}

Bytes chunk(std::string_view id, const Bytes& data)
{
    Bytes c = chunk_with_size(id, static_cast<std::uint32_t>(data.size()), data);
    if (data.size() % 2 == 1) {
        c.push_back(0);
    }
    return c;
}

Bytes bmhd_data(std::uint16_t w, std::uint16_t h, std::uint8_t planes, std::uint8_t compression,
                std::uint8_t masking)
{
    return be16(w) + be16(h) + be16(0) + be16(0) + Bytes{planes, masking, compression, 0} + be16(0) +
           Bytes{10, 11} + be16(w) + be16(h);
}

Bytes iff_file_with_size(std::uint32_t form_size, const Bytes& chunks, std::string_view form_type)
{
    return text_bytes("FORM") + be32(form_size) + text_bytes(form_type) + chunks;
}

Bytes iff_file(const Bytes& chunks, std::string_view form_type, std::string_view group_id)
{
    return text_bytes(group_id) + be32(static_cast<std::uint32_t>(4 + chunks.size())) +
           text_bytes(form_type) + chunks;
}

Bytes ilbm_planes(std::uint16_t w, std::uint16_t h, int planes, const std::vector<std::uint8_t>& pixels)
{
    const std::size_t bytes = (w + 7U) / 8U;
    const std::size_t row_bytes = bytes + (bytes & 1U);
    Bytes body;
    for (std::size_t y = 0; y < h; ++y) {
        for (int k = 0; k < planes; ++k) {
            Bytes plane_row(row_bytes, 0);
            for (std::size_t x = 0; x < w; ++x) {
                if (((pixels[y * w + x] >> k) & 1U) != 0) {
                    plane_row[x / 8] |= static_cast<std::uint8_t>(0x80U >> (x % 8));
                }
            }
            body = body + plane_row;
        }
    }
    return body;
}

Bytes cmap_data(const std::vector<Rgb>& colours)
{
    Bytes data;
    for (const Rgb& c : colours) {
        data = data + Bytes{c.r, c.g, c.b};
    }
    return data;
}

TempFile::TempFile(const Bytes& contents, std::string_view suffix)
{
    static std::atomic<int> counter{0};
    path_ = (std::filesystem::temp_directory_path() /
             ("kelvorn-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
              std::string(suffix)))
                .string();
    std::ofstream file(path_, std::ios::binary);
    file.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path_);
    }
}

TempFile::~TempFile()
{
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string crlf(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::string sgr(std::string_view body) { return "\033[" + std::string(body) + "m"; }

}  // namespace kelvorn::test

namespace kelvorn::test {

Capture::Capture() : file_(std::tmpfile()), writer_(std::make_unique<OutputWriter>(file_))
{
    if (file_ == nullptr) {
        throw std::runtime_error("no temporary file");
    }
}

Capture::~Capture()
{
    writer_.reset();
    std::fclose(file_);
}

std::string Capture::text()
{
    writer_->flush();
    std::string bytes;
    std::rewind(file_);
    int c = 0;
    while ((c = std::fgetc(file_)) != EOF) {
        bytes += static_cast<char>(c);
    }
    return bytes;
}

}  // namespace kelvorn::test
