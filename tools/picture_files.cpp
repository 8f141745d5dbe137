/*
 * Builds BMP and IFF files in memory as byte vectors and writes bytes to disk. bmp_file appends
 * headers, masks, palette, gap and rows in turn, and bmp_pixel_offset has to add up the same
 * parts. iff_picture_file puts the header chunks and one body chunk into a FORM, with body_data
 * choosing how rows and planes follow one another. Header fields that a layout sets explicitly are
 * written as given, even when they disagree with the data.
 */
#include "tools/picture_files.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace kelvorn::picture_files {

namespace {

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

void put_le16(Bytes& out, std::uint16_t v) { append(out, le16(v)); }
void put_le32(Bytes& out, std::uint32_t v) { append(out, le32(v)); }

// 2^bits, or 0 from 16 bits up, where a BMP has no palette.
std::uint32_t full_palette(std::uint16_t bits) { return bits < 16 ? std::uint32_t{1} << bits : 0; }

// The 40-byte info header, or the 12-byte core header, cut or padded to info_size.
Bytes bmp_info_header(const BmpLayout& layout)
{
    const std::int32_t height = layout.top_down ? -layout.height : layout.height;
    Bytes info = le32(layout.info_size);
    if (layout.info_size == 12) {
        put_le16(info, static_cast<std::uint16_t>(layout.width));
        put_le16(info, static_cast<std::uint16_t>(height));
        put_le16(info, 1);
        put_le16(info, layout.bits);
        return info;
    }
    put_le32(info, static_cast<std::uint32_t>(layout.width));
    put_le32(info, static_cast<std::uint32_t>(height));
    put_le16(info, 1);
    put_le16(info, layout.bits);
    put_le32(info, layout.compression);
    put_le32(info, layout.size_image);
    put_le32(info, static_cast<std::uint32_t>(layout.pixels_per_metre));
    put_le32(info, static_cast<std::uint32_t>(layout.y_pixels_per_metre.value_or(layout.pixels_per_metre)));
    put_le32(info, layout.clr_used);
    put_le32(info, 0);  // biClrImportant
    // The fields above come to 40 bytes. An info_size of 124 adds 84 zeros, and one of 16 keeps
    // just size, width, height, planes and bits.
    info.resize(layout.info_size, 0);
    return info;
}

// Shared by the palette writer and the pixel offset, so that both agree. A set size wins; 0 means
// 3 bytes with the 12-byte header and 4 with others.
std::size_t palette_entry_size(const BmpLayout& layout)
{
    if (layout.palette_entry_size != 0) {
        return layout.palette_entry_size;
    }
    return layout.info_size == 12 ? 3 : 4;
}

// Writes the number of entries the layout asks for, not the number of colours it holds: colours
// beyond that are dropped and missing ones take a default Rgb.
Bytes bmp_palette(const BmpLayout& layout)
{
    Bytes palette;
    const std::uint32_t entries = bmp_palette_entries(layout);
    const std::size_t entry_size = palette_entry_size(layout);
    for (std::uint32_t k = 0; k < entries; ++k) {
        const Rgb c = k < layout.palette.size() ? layout.palette[k] : Rgb{};
        Bytes entry(entry_size, 0);
        const std::uint8_t bgr[] = {c.b, c.g, c.r};
        // At 4 bytes an entry is b, g, r, 0; at 2 bytes the red is cut off.
        std::copy_n(bgr, std::min(entry_size, std::size(bgr)), entry.begin());
        append(palette, entry);
    }
    return palette;
}

// One row padded to the stride; values of fewer than 8 bits are packed from
// the high bits of each byte down, the leftmost pixel first.
void put_bmp_row(Bytes& out, const BmpLayout& layout, const std::vector<std::uint8_t>& row, std::size_t stride)
{
    const std::size_t start = out.size();
    out.resize(start + stride, 0);
    // Taken after the resize, which may move the buffer.
    std::uint8_t* line = out.data() + start;
    // From 8 bits up the row already holds the stored bytes; what exceeds the stride is cut, and a
    // short row keeps the zeros behind it.
    if (layout.bits >= 8) {
        std::copy_n(row.begin(), std::min(row.size(), stride), line);
        return;
    }
    const unsigned bits = layout.bits;
    const unsigned value_mask = (1U << bits) - 1U;
    for (std::size_t x = 0; x < row.size(); ++x) {
        const std::size_t bit = x * bits;
        if (bit / 8 >= stride) {
            break;
        }
        // With 4 bits, pixel 0 shifts by 4 and pixel 1 by 0, both in byte 0. With 1 bit, pixel 9
        // goes into byte 1, shifted by 6.
        const unsigned shift = 8U - bits - static_cast<unsigned>(bit % 8);
        line[bit / 8] = static_cast<std::uint8_t>(line[bit / 8] | ((row[x] & value_mask) << shift));
    }
}

// A plane row of w pixels: bit 7 - (x mod 8) of byte x div 8 is set when
// pixel x's bit is.
template <typename PixelBit>
Bytes bit_row(std::uint32_t w, PixelBit pixel_bit)
{
    Bytes row(ilbm_row_bytes(w), 0);
    for (std::uint32_t x = 0; x < w; ++x) {
        if (pixel_bit(x)) {
            row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80U >> (x % 8)));
        }
    }
    return row;
}

// Pixel i's value: its index, or its deep value when those are given; 0 past them.
std::uint32_t pixel_value(const IffLayout& layout, std::size_t i)
{
    if (!layout.deep_pixels.empty()) {
        return i < layout.deep_pixels.size() ? layout.deep_pixels[i] : 0;
    }
    return i < layout.pixels.size() ? layout.pixels[i] : 0;
}

// Row y of plane k: bit k of each pixel's value, 0 from plane 32 up.
Bytes plane_row(const IffLayout& layout, std::uint32_t y, unsigned k)
{
    const std::size_t first = std::size_t{y} * layout.width;
    return bit_row(layout.width, [&](std::uint32_t x) {
        // k is tested first because shifting a 32-bit value by 32 or more is undefined.
        return k < 32 && ((pixel_value(layout, first + x) >> k) & 1U) != 0;
    });
}

// Row y of a PBM: the pixels' indices, a byte each, made even with a 0.
Bytes chunky_row(const IffLayout& layout, std::uint32_t y)
{
    const std::size_t first = std::size_t{y} * layout.width;
    Bytes row(std::size_t{layout.width} + (layout.width & 1U), 0);
    for (std::uint32_t x = 0; x < layout.width; ++x) {
        row[x] = static_cast<std::uint8_t>(pixel_value(layout, first + x));
    }
    return row;
}

// Row y of the mask: the given mask values, nonzero for a set bit, or all set.
Bytes mask_row(const IffLayout& layout, std::uint32_t y)
{
    const std::size_t first = std::size_t{y} * layout.width;
    return bit_row(layout.width, [&](std::uint32_t x) {
        // A given mask that is too short leaves the remaining bits clear, whereas an empty one
        // sets them all.
        return layout.mask.empty() || (first + x < layout.mask.size() && layout.mask[first + x] != 0);
    });
}

// Packs one row by itself, so no run crosses from one row into the next; a compression other than
// 1 stores the bytes plain.
void put_body_row(Bytes& body, const Bytes& row, std::uint8_t compression)
{
    append(body, compression == 1 ? pack_byterun1(row) : row);
}

}  // namespace

Bytes operator+(Bytes a, const Bytes& b)
{
    append(a, b);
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

// ---------------------------------------------------------------------------
// BMP

std::uint64_t bmp_stride(std::uint16_t bits, std::int32_t width)
{
    // Rounds the row's bits up to whole 32-bit words and returns bytes: 24 bits at width 3 are 72
    // bits, (72 + 31) / 32 = 3 words, 12 bytes.
    const auto w = static_cast<std::uint64_t>(static_cast<std::uint32_t>(width));
    return (std::uint64_t{bits} * w + 31) / 32 * 4;
}

std::uint32_t bmp_palette_entries(const BmpLayout& layout)
{
    return layout.palette_entries.value_or(full_palette(layout.bits));
}

std::uint64_t bmp_pixel_offset(const BmpLayout& layout)
{
    // 14 is the file header's length. An 8-bit picture with a 40-byte header, 4-byte entries and
    // no masks or gap starts its pixels at 14 + 40 + 256 × 4 = 1078.
    return 14 + std::uint64_t{layout.info_size} + 4 * std::uint64_t{layout.masks.size()} +
           bmp_palette_entries(layout) * palette_entry_size(layout) + layout.gap;
}

// Packs one row as runs (count, pixel) and literals (0, count, pixels), without an end-of-line
// mark. At 8 bits the row 5 5 5 7 8 9 gives 3 5, then 0 3 7 8 9 and a padding 0.
Bytes pack_bmp_rle(const std::vector<std::uint8_t>& row, std::uint16_t bits)
{
    const bool rle4 = bits == 4;
    const auto pixel = [&](std::size_t x) { return static_cast<std::uint8_t>(rle4 ? row[x] & 15 : row[x]); };
    // A 4-bit run alternates between the two nibbles of its byte, so both hold the pixel: 10
    // becomes 0xAA.
    const auto both_nibbles = [&](std::uint8_t p) { return static_cast<std::uint8_t>(rle4 ? (p << 4) | p : p); };
    Bytes out;
    const std::size_t n = row.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 255 && pixel(i + run) == pixel(i)) {
            ++run;
        }
        if (run >= 2) {
            out.insert(out.end(), {static_cast<std::uint8_t>(run), both_nibbles(pixel(i))});
            i += run;
            continue;
        }
        // A literal ends where a run of two begins, or at 255 pixels.
        const std::size_t start = i;
        // The first pixel always passes, as a run of two at i was taken above, so the outer loop
        // makes progress.
        while (i < n && i - start < 255 && !(i + 1 < n && pixel(i) == pixel(i + 1))) {
            ++i;
        }
        const std::size_t count = i - start;
        // After a 0, the counts 0, 1 and 2 mean end of line, end of bitmap and a position jump, so
        // one or two lone pixels are written as runs of 1.
        if (count < 3) {
            for (std::size_t x = start; x < i; ++x) {
                out.insert(out.end(), {1, both_nibbles(pixel(x))});
            }
            continue;
        }
        out.insert(out.end(), {0, static_cast<std::uint8_t>(count)});
        const std::size_t first_byte = out.size();
        for (std::size_t x = start; x < i; ++x) {
            if (!rle4) {
                out.push_back(pixel(x));
            } else if ((x - start) % 2 == 0) {
                out.push_back(static_cast<std::uint8_t>(pixel(x) << 4));
            } else {
                out.back() = static_cast<std::uint8_t>(out.back() | pixel(x));
            }
        }
        // Literals are padded to a 16-bit boundary: five 4-bit pixels take 3 bytes and get one 0.
        if ((out.size() - first_byte) % 2 == 1) {
            out.push_back(0);
        }
    }
    return out;
}

namespace {

// Just these two pairs are packed. With others bmp_file stores plain padded rows, whatever
// compression the header names.
bool packs_rle(const BmpLayout& layout)
{
    return (layout.compression == 1 && layout.bits == 8) || (layout.compression == 2 && layout.bits == 4);
}

// The rows of width pixels each, packed, an end of line between them and the
// end of the bitmap behind the last.
void put_rle_rows(Bytes& out, const BmpLayout& layout, const std::vector<const std::vector<std::uint8_t>*>& rows)
{
    const auto width = static_cast<std::size_t>(std::max(layout.width, 0));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        std::vector<std::uint8_t> row = *rows[y];
        row.resize(width, 0);
        append(out, pack_bmp_rle(row, layout.bits));
        // 0 0 ends a line, 0 1 the bitmap. Without rows nothing is written, the end mark included.
        out.insert(out.end(), {0, static_cast<std::uint8_t>(y + 1 < rows.size() ? 0 : 1)});
    }
}

}  // namespace

Bytes bmp_file(const BmpLayout& layout)
{
    const auto offset = static_cast<std::uint32_t>(bmp_pixel_offset(layout));
    const auto stride = static_cast<std::size_t>(bmp_stride(layout.bits, layout.width));

    Bytes file = text_bytes("BM");
    file.reserve(static_cast<std::size_t>(offset + std::uint64_t{stride} * layout.rows.size()));
    put_le32(file, 0);  // bfSize, the file's length, set at the end
    put_le16(file, 0);
    put_le16(file, 0);
    put_le32(file, layout.off_bits.value_or(offset));
    append(file, bmp_info_header(layout));
    for (const std::uint32_t mask : layout.masks) {
        put_le32(file, mask);
    }
    append(file, bmp_palette(layout));
    file.resize(file.size() + layout.gap, layout.gap_byte);
    std::vector<const std::vector<std::uint8_t>*> stored;  // the rows in the order they are stored
    for (const auto& row : layout.rows) {
        stored.push_back(&row);
    }
    // The layout lists the top row first, whereas a BMP stores the bottom row first unless its
    // height is negative.
    if (!layout.top_down) {
        std::reverse(stored.begin(), stored.end());
    }
    if (packs_rle(layout)) {
        put_rle_rows(file, layout, stored);
    } else {
        for (const auto* row : stored) {
            put_bmp_row(file, layout, *row, stride);
        }
    }
    // The length is known only now, since packed rows vary in size; it replaces the four zeros
    // behind BM, bytes 2 to 5.
    const Bytes size = le32(static_cast<std::uint32_t>(file.size()));
    std::copy(size.begin(), size.end(), file.begin() + 2);
    return file;
}

// ---------------------------------------------------------------------------
// IFF

Bytes chunk_with_size(std::string_view id, std::uint32_t size, const Bytes& data)
{
    // The size is written as given, without a check against the data, and no padding byte is
    // added.
    return text_bytes(id) + be32(size) + data;
}

Bytes chunk(std::string_view id, const Bytes& data)
{
    Bytes c = chunk_with_size(id, static_cast<std::uint32_t>(data.size()), data);
    // IFF chunks start at even offsets, and the added byte is not counted in the size. Three data
    // bytes give size 3 and a chunk of 8 + 3 + 1 = 12.
    if (data.size() % 2 == 1) {
        c.push_back(0);
    }
    return c;
}

Bytes iff_file_with_size(std::uint32_t form_size, const Bytes& chunks, std::string_view form_type)
{
    return text_bytes("FORM") + be32(form_size) + text_bytes(form_type) + chunks;
}

Bytes iff_file(const Bytes& chunks, std::string_view form_type, std::string_view group_id)
{
    // The size counts the 4-byte form type and the chunks, not the 8 bytes before them: 28 bytes
    // of chunks give 32 in a file of 40.
    return text_bytes(group_id) + be32(static_cast<std::uint32_t>(4 + chunks.size())) + text_bytes(form_type) +
           chunks;
}

Bytes bmhd_data(std::uint16_t w, std::uint16_t h, std::uint8_t planes, std::uint8_t compression,
                std::uint8_t masking, std::uint8_t x_aspect, std::uint8_t y_aspect)
{
    // In the file masking comes before compression, the reverse of the parameters. Width and
    // height return at the end as the page size, for 20 bytes in all.
    return be16(w) + be16(h) + be16(0) + be16(0) + Bytes{planes, masking, compression, 0} + be16(0) +
           Bytes{x_aspect, y_aspect} + be16(w) + be16(h);
}

Bytes cmap_data(const std::vector<Rgb>& colours)
{
    Bytes data;
    data.reserve(colours.size() * 3);
    for (const Rgb& c : colours) {
        data.insert(data.end(), {c.r, c.g, c.b});
    }
    return data;
}

Bytes camg_data(std::uint32_t mode) { return be32(mode); }

std::uint32_t ilbm_row_bytes(std::uint32_t w)
{
    // Rounded up to whole bytes, then to an even count: width 17 gives 3, then 4. Adding the
    // remainder separately avoids w + 7, which could wrap.
    const std::uint32_t bytes = w / 8 + (w % 8 != 0 ? 1 : 0);
    return bytes + (bytes & 1U);
}

// A run of n bytes, 3 to 128, becomes 257 - n and the byte; a literal of n bytes becomes n - 1 and
// the bytes. A A A A B C gives 253 A 1 B C. The control byte 128, a no-op in this scheme, is never
// written.
Bytes pack_byterun1(const Bytes& row)
{
    Bytes out;
    const std::size_t n = row.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) {
            ++run;
        }
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // A literal ends where a run of three begins, or at 128 bytes.
        const std::size_t start = i;
        // The first byte always passes, because a run of three at i was taken above, so the
        // literal is never empty. A pair stays inside it.
        while (i < n && i - start < 128 && !(i + 2 < n && row[i] == row[i + 1] && row[i] == row[i + 2])) {
            ++i;
        }
        out.push_back(static_cast<std::uint8_t>(i - start - 1));
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(start),
                   row.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return out;
}

Bytes ilbm_planes(std::uint16_t w, std::uint16_t h, int planes, const std::vector<std::uint8_t>& pixels)
{
    return body_data(IffLayout{.width = w,
                               .height = h,
                               .planes = static_cast<std::uint8_t>(planes),
                               .pixels = pixels});
}

// For two rows and two planes, ILBM writes both planes of row 0, then those of row 1; ACBM writes
// both rows of plane 0, then those of plane 1.
Bytes body_data(const IffLayout& layout)
{
    Bytes body;
    if (layout.form == IffForm::pbm) {
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            put_body_row(body, chunky_row(layout, y), layout.compression);
        }
        return body;
    }
    if (layout.form == IffForm::acbm) {
        for (unsigned k = 0; k < layout.planes; ++k) {
            for (std::uint32_t y = 0; y < layout.height; ++y) {
                put_body_row(body, plane_row(layout, y, k), layout.compression);
            }
        }
        return body;
    }
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        for (unsigned k = 0; k < layout.planes; ++k) {
            put_body_row(body, plane_row(layout, y, k), layout.compression);
        }
        // The mask follows as one more plane row. The other two forms have returned by now, so
        // masking changes only their header.
        if (layout.masking == MASK_HAS_MASK) {
            put_body_row(body, mask_row(layout, y), layout.compression);
        }
    }
    return body;
}

Bytes header_chunks(const IffLayout& layout)
{
    Bytes chunks = chunk("BMHD", bmhd_data(layout.width, layout.height, layout.planes, layout.compression,
                                           layout.masking, layout.x_aspect, layout.y_aspect));
    if (!layout.palette.empty()) {
        append(chunks, chunk("CMAP", cmap_data(layout.palette)));
    }
    // A mode of 0 is written too; only an unset one leaves out the chunk.
    if (layout.camg.has_value()) {
        append(chunks, chunk("CAMG", camg_data(*layout.camg)));
    }
    return chunks;
}

Bytes iff_picture_file(const IffLayout& layout)
{
    Bytes chunks = header_chunks(layout);
    const bool acbm = layout.form == IffForm::acbm;
    append(chunks, chunk(acbm ? "ABIT" : "BODY", body_data(layout)));
    return iff_file(chunks, acbm ? "ACBM" : layout.form == IffForm::pbm ? "PBM " : "ILBM");
}

bool write_file(const char* path, const Bytes& bytes)
{
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first, so the file is closed after a short write as well. Its own failure
    // counts, because buffered bytes may reach the file only then.
    return std::fclose(f) == 0 && written;
}

}  // namespace kelvorn::picture_files
