// Internals of the IFF reader shared by the container walk and the body decoders.
#pragma once

#include <cstdint>
#include <memory>

#include "io/input_stream.hpp"
#include "io/output_writer.hpp"
#include "picture/picture.hpp"

namespace kelvorn {

// The 20 bytes of a BMHD chunk, kept as read; fields are taken big-endian.
struct BitmapHeader {
    std::uint8_t bytes[20] = {};

    [[nodiscard]] std::uint16_t w() const { return be16(0); }
    [[nodiscard]] std::uint16_t h() const { return be16(2); }
    [[nodiscard]] std::uint8_t nPlanes() const { return bytes[8]; }
    [[nodiscard]] std::uint8_t masking() const { return bytes[9]; }
    [[nodiscard]] std::uint8_t compression() const { return bytes[10]; }

private:
    [[nodiscard]] std::uint16_t be16(int at) const
    {
        return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
    }
};

inline constexpr int MAX_PLANES = 8;
// masking 1: a mask row follows the plane rows of every picture row.
inline constexpr std::uint8_t MASK_HAS_MASK = 1;
// Only the plane bytes under the drawn columns are kept: 80 pixels, 10 bytes.
inline constexpr std::uint32_t HELD_PLANE_BYTES = (MAX_COLUMNS + 7) / 8;

// The kept bytes of the plane rows of the picture row being decoded, plane k in row k.
struct PlaneRowBuffer {
    std::uint8_t rows[MAX_PLANES][HELD_PLANE_BYTES];
};

// How a body chunk is laid out: BODY interleaves the planes row by row, ABIT
// stores all rows of plane 0, then all rows of plane 1, and so on.
enum class BodyLayout {
    Interleaved,
    PlaneAfterPlane,
};

// The pixels one body chunk gave, as far as the data reached: rows below
// rows_decoded hold decoded palette indices (held_columns(w) a row); every
// later row is `fill` throughout, written out only by finish_body_pixels, so a
// body that the data never reached costs no work per row.
struct BodyPixels {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint64_t capacity = 0;  // bytes the buffer can hold
    std::uint32_t rows_decoded = 0;
    std::uint8_t fill = 0;
};

// Bytes of one plane row: the bytes that hold w bits, made even.
std::uint32_t row_bytes(std::uint16_t w);

// Decodes a body chunk from the stream's position into body, reusing its
// buffer when it is large enough. False when no buffer could be made (the
// message is written and body is left empty). Needs nPlanes <= 8.
bool decode_ilbm_body(InputStream& stream, const BitmapHeader& header, BodyLayout layout,
                      BodyPixels& body, OutputWriter& out);

// Writes out the rows that the data did not reach; gives the h rows' pixels.
std::unique_ptr<std::uint8_t[]> finish_body_pixels(BodyPixels& body, const BitmapHeader& header);

// Turns the kept plane bytes into the held pixels of one picture row.
void planes_to_pixels(const PlaneRowBuffer& planes, std::uint32_t held, int nPlanes,
                      std::uint8_t* row);

}  // namespace kelvorn
