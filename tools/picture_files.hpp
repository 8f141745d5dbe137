// Writes picture files as bytes: BMP and IFF ILBM/ACBM/PBM, for the tests, the
// benchmark inputs and the bundled examples. It is the one place that knows how
// these files are laid out; everything that makes such a file goes through it
// (the Python scripts through the write_picture front end).
//
// The writer writes what it is told, including files that the reader must
// refuse or that it reads differently from their authors' intent; it checks
// nothing beyond keeping its own indexes in bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "picture/picture.hpp"

namespace kelvorn::picture_files {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b);
Bytes text_bytes(std::string_view text);
Bytes be16(std::uint16_t v);
Bytes be32(std::uint32_t v);
Bytes le16(std::uint16_t v);
Bytes le32(std::uint32_t v);

// ---------------------------------------------------------------------------
// BMP

// A BMP file: 14-byte file header, info header, palette, pixel rows. The rows
// are given top row first and written bottom row first (top row first when
// top_down), each padded with zeros to 32 bits. New fields go at the end only:
// fixtures initialise the first seven by position. Every field has a default
// member initialiser, so that leaving fields out raises no warning.
struct BmpLayout {
    std::int32_t width = 1;                       // biWidth
    std::int32_t height = 1;                      // biHeight (negated when top_down)
    std::uint16_t bits = 8;                       // biBitCount
    std::uint32_t compression = 0;                // biCompression
    // biSize. 12 writes the old core header (16-bit width and height, then
    // planes and bit count), with 3-byte palette entries unless
    // palette_entry_size says otherwise; any other size writes the 40-byte
    // header cut to it or followed by zeros up to it.
    std::uint32_t info_size = 40;
    std::vector<Rgb> palette{};                   // padded with (0, 0, 0) to palette_entries
    // Palette indices, top row first. Only the rows given are written, whatever
    // height says; a short row is padded with index 0. With more than 8 bits per
    // pixel the values are the row's bytes as they are. With compression 1 at 8
    // bits (RLE8) and compression 2 at 4 bits (RLE4) the rows of width pixels
    // are packed (pack_bmp_rle), an end of line between them and the end of the
    // bitmap behind the last.
    std::vector<std::vector<std::uint8_t>> rows{};
    std::uint32_t clr_used = 0;                   // biClrUsed, written as given
    // The palette entries written; unset: 2^bits for fewer than 16 bits, else none.
    std::optional<std::uint32_t> palette_entries{};
    std::uint32_t gap = 0;                        // bytes between the palette and the pixel rows
    std::uint8_t gap_byte = 0;                    // the value of each gap byte
    // bfOffBits; unset: where the pixel rows begin, right behind the palette and the gap.
    std::optional<std::uint32_t> off_bits{};
    bool top_down = false;                        // biHeight written as -height, rows top row first
    std::uint32_t size_image = 0;                 // biSizeImage; 0 is allowed without compression
    std::int32_t pixels_per_metre = 2835;         // biXPelsPerMeter and biYPelsPerMeter (72 dpi)
    // Bytes of each palette entry (blue, green, red, then zeros); 0: 3 with the
    // 12-byte core header, else 4.
    std::uint8_t palette_entry_size = 0;
    // Bit-field masks (red, green, blue, then alpha where given), 32 bits each,
    // written right behind the info header; empty: none.
    std::vector<std::uint32_t> masks{};
    // biYPelsPerMeter; unset: pixels_per_metre, as biXPelsPerMeter.
    std::optional<std::int32_t> y_pixels_per_metre{};
};

// Bytes of one pixel row: bits × width rounded up to 32 bits.
std::uint64_t bmp_stride(std::uint16_t bits, std::int32_t width);
// The palette entries that bmp_file writes.
std::uint32_t bmp_palette_entries(const BmpLayout& layout);
// The file offset at which bmp_file puts the first pixel row.
std::uint64_t bmp_pixel_offset(const BmpLayout& layout);
Bytes bmp_file(const BmpLayout& layout);
// The RLE8 (bits 8) or RLE4 (bits 4) codes of one row, without its end of line:
// a run of 2 to 255 equal pixels as (length, pixel; in RLE4 the pixel in both
// nibbles), 3 to 255 pixels without such a run as a literal (0, count, the
// pixels, padded to an even count of bytes), a pixel alone as a run of one.
Bytes pack_bmp_rle(const std::vector<std::uint8_t>& row, std::uint16_t bits);

// ---------------------------------------------------------------------------
// IFF

// An IFF chunk: id, size, data and the pad byte of an odd size.
Bytes chunk(std::string_view id, const Bytes& data);
// A chunk header with any size, followed by the data as given (no pad byte).
Bytes chunk_with_size(std::string_view id, std::uint32_t size, const Bytes& data);
// The 12-byte file header, form_size counting the form type and the chunks.
Bytes iff_file(const Bytes& chunks, std::string_view form_type = "ILBM",
               std::string_view group_id = "FORM");
// The same with any form_size.
Bytes iff_file_with_size(std::uint32_t form_size, const Bytes& chunks,
                         std::string_view form_type = "ILBM");

// BMHD data: origin 0, transparent colour 0, aspect x_aspect:y_aspect (10:11
// unless given), page size w × h.
Bytes bmhd_data(std::uint16_t w, std::uint16_t h, std::uint8_t planes, std::uint8_t compression,
                std::uint8_t masking = 0, std::uint8_t x_aspect = 10, std::uint8_t y_aspect = 11);
// CMAP data: r, g, b for each colour.
Bytes cmap_data(const std::vector<Rgb>& colours);
// CAMG data: the display mode, big-endian 32 bits.
Bytes camg_data(std::uint32_t mode);
inline constexpr std::uint32_t CAMG_EXTRA_HALFBRITE = 0x80;
inline constexpr std::uint32_t CAMG_HAM = 0x800;

// Bytes of one plane row: the bytes that hold w bits, made even.
std::uint32_t ilbm_row_bytes(std::uint32_t w);
// ByteRun1 of one row: a run of 3 to 128 equal bytes as (257 - length, byte),
// everything else as literals of up to 128 bytes (length - 1, bytes). A run of
// two equal bytes stays inside the literal around it.
Bytes pack_byterun1(const Bytes& row);

// The BMHD masking value that adds a mask row after each picture row's plane rows.
inline constexpr std::uint8_t MASK_HAS_MASK = 1;

enum class IffForm {
    ilbm,  // FORM ILBM with a BODY chunk: plane rows interleaved, picture row by picture row
    acbm,  // FORM ACBM with an ABIT chunk: all rows of plane 0, then of plane 1, ...; no mask rows
    pbm,   // FORM PBM with a BODY chunk: one byte per pixel, each row made even with a 0; no mask rows
};

// An IFF picture file. Fixtures name the fields (designated initialisers), so
// new fields may go anywhere; each has a default member initialiser, so that
// leaving fields out raises no warning.
struct IffLayout {
    std::uint16_t width = 1;       // w
    std::uint16_t height = 1;      // h
    std::uint8_t planes = 1;       // nPlanes; planes from 8 up are all zeros unless deep_pixels are given
    // 0: plane rows as they are; 1: each plane row (and mask row) packed with
    // ByteRun1 on its own. Any other value is written into the BMHD and the rows
    // are written as they are.
    std::uint8_t compression = 0;
    // The BMHD masking value; MASK_HAS_MASK adds the mask rows of an ILBM body.
    std::uint8_t masking = 0;
    std::vector<std::uint8_t> pixels{};  // palette indices, width × height, top row first; missing ones are 0
    // Pixel values of up to 32 planes, written instead of pixels when given:
    // plane k holds bit k (a deep picture's red | green << 8 | blue << 16 |
    // alpha << 24); missing ones are 0.
    std::vector<std::uint32_t> deep_pixels{};
    // With mask rows: one value per pixel as pixels, nonzero sets the pixel's
    // mask bit; empty: every pixel's bit set.
    std::vector<std::uint8_t> mask{};
    std::vector<Rgb> palette{};          // the CMAP chunk's colours; empty: no CMAP chunk
    std::optional<std::uint32_t> camg{}; // the CAMG chunk's mode; unset: no CAMG chunk
    IffForm form = IffForm::ilbm;
    std::uint8_t x_aspect = 10;          // the BMHD's pixel shape, width to height
    std::uint8_t y_aspect = 11;
};

// Uncompressed interleaved plane rows of a picture given as palette indices.
Bytes ilbm_planes(std::uint16_t w, std::uint16_t h, int planes,
                  const std::vector<std::uint8_t>& pixels);
// The data of the BODY chunk (ILBM, PBM) or ABIT chunk (ACBM) of the layout.
Bytes body_data(const IffLayout& layout);
// The chunks ahead of the body: BMHD, then CMAP and CAMG where the layout has them.
Bytes header_chunks(const IffLayout& layout);
// The whole file: the header chunks, then BODY or ABIT.
Bytes iff_picture_file(const IffLayout& layout);

// Writes the bytes to the file at path; false when they cannot all be written.
bool write_file(const char* path, const Bytes& bytes);

}  // namespace kelvorn::picture_files
