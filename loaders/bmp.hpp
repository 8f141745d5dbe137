// The BMP reader's parts: the plan its headers give (bmp_header.cpp), the
// colour masks of 16 and 32 bits (bmp_fields.cpp), the uncompressed rows
// (bmp_rows.cpp) and the RLE codes (bmp_rle.cpp); load_bmp_picture
// (bmp.cpp) puts them together. The layout of the file is written out at the
// top of bmp_header.cpp.
#pragma once

#include <array>
#include <cstdint>

#include "io/input_stream.hpp"
#include "loaders/limits.hpp"
#include "loaders/refusal.hpp"
#include "picture/picture.hpp"
#include "picture/rows.hpp"

namespace kelvorn {

// How the pixel array holds the pixels.
enum class Coding : std::uint8_t {
    Indices,  // 1, 2, 4 or 8 bits a pixel: palette indices
    Bgr,      // 24 bits: blue, green, red bytes
    Fields,   // 16 or 32 bits: the channels picked out by masks
    Rle8,
    Rle4,
};

// One colour channel of a pixel of 16 or 32 bits: the bits of its mask, and
// the 8-bit value of each value they can hold.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t top = 0;  // the largest value, 2^n - 1 for a mask of n bits; 0 for none
    // The 8-bit values of a channel of up to 8 bits, worked out once.
    std::array<std::uint8_t, 256> small{};
};

// Where everything of an accepted file lies, worked out from its headers in
// 64 bits: biBitCount x biWidth alone can pass 32.
struct BmpPlan {
    std::int32_t width = 0;
    std::int32_t height = 0;  // rows, whichever way they are stored
    RowOrder order = RowOrder::BottomUp;
    std::uint16_t bits = 0;
    Coding coding = Coding::Indices;
    std::array<Channel, 3> channels{};  // red, green, blue of Coding::Fields
    std::uint64_t stride = 0;           // bytes of one stored row
    std::uint32_t palette_entries = 0;
    std::uint64_t palette_offset = 0;
    std::uint64_t palette_entry_bytes = 4;
    bool palette_read = false;          // the core layout reads it with the header
    std::uint64_t palette_end = 0;      // the end of the palette, or of the header or masks
    std::uint64_t pixel_offset = 0;
    std::int32_t x_pels_per_meter = 0;
    std::int32_t y_pels_per_meter = 0;
};

inline bool is_rle(const BmpPlan& plan) { return plan.coding == Coding::Rle8 || plan.coding == Coding::Rle4; }

inline PixelFormat pixel_format(const BmpPlan& plan)
{
    return plan.coding == Coding::Bgr || plan.coding == Coding::Fields ? PixelFormat::Rgb : PixelFormat::Indexed;
}

// ---------------------------------------------------------------------------
// Header and plan (bmp_header.cpp)

// Reads the headers from the stream's start into the plan; the palette too
// for the OS/2 1.x layout, whose headers cannot be told apart without it.
// None, or why the file is refused.
Refusal read_bmp_plan(InputStream& stream, BmpPlan& plan, Palette& palette);

// The palette entries the plan names, blue, green, red (then a reserved byte
// in all but the core layout), from the plan's offset; false when the input
// ends first. The one reader of a BMP palette.
bool read_bmp_palette(InputStream& stream, const BmpPlan& plan, Palette& palette);

// Why an input of known length too short for the palette and the pixel array
// is refused (RLE data may end early); None where the length is unknown.
Refusal length_refusal(const InputStream& stream, const BmpPlan& plan);

// ---------------------------------------------------------------------------
// Bit fields (bmp_fields.cpp)

// The channels of masks of bit fields, at file offset 54; the stream stands
// behind the 40 bytes of the info header. Moves plan.palette_end past them.
Refusal read_bmp_masks(InputStream& stream, std::uint32_t biCompression, BmpPlan& plan);

// The channels of 16 and 32 bits without bit fields: 5-5-5, and a byte each.
Refusal default_bmp_masks(BmpPlan& plan);

// The first `count` pixels of a stored row of 16- or 32-bit pixels, as r, g, b.
void decode_fields_row(const BmpPlan& plan, const std::uint8_t* stored, std::uint32_t count, std::uint8_t* row);

// ---------------------------------------------------------------------------
// Pixels (bmp_rows.cpp, bmp_rle.cpp)

// Whether the rows are handed on top row first whatever order the file
// stores them in: from a file whose length is known to hold them all.
bool reads_top_first(const InputStream& stream, const BmpPlan& plan);

// The rows of an uncompressed picture, in the order reads_top_first says,
// from the stream standing at the pixel array.
Refusal read_bmp_rows(InputStream& stream, const BmpPlan& plan, RowSink& sink, const LoadLimits& limits);
// The RLE codes, from the stream standing at the pixel array.
Refusal read_bmp_rle(InputStream& stream, const BmpPlan& plan, RowSink& sink, const LoadLimits& limits);

}  // namespace kelvorn
