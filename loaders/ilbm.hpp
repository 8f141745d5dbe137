// Internals of the IFF reader shared by the container walk and the body decoders.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "io/input_stream.hpp"
#include "io/output_writer.hpp"
#include "loaders/byte_order.hpp"
#include "picture/picture.hpp"
#include "picture/rows.hpp"

namespace kelvorn {

// The 20 bytes of a BMHD chunk, kept as read; fields are taken big-endian.
struct BitmapHeader {
    std::uint8_t bytes[20] = {};

    [[nodiscard]] std::uint16_t w() const { return read_be16(bytes); }
    [[nodiscard]] std::uint16_t h() const { return read_be16(bytes + 2); }
    [[nodiscard]] std::uint8_t nPlanes() const { return bytes[8]; }
    [[nodiscard]] std::uint8_t masking() const { return bytes[9]; }
    [[nodiscard]] std::uint8_t compression() const { return bytes[10]; }
    [[nodiscard]] std::uint8_t xAspect() const { return bytes[14]; }
    [[nodiscard]] std::uint8_t yAspect() const { return bytes[15]; }
};

inline constexpr int MAX_PLANES = 8;
// masking 1: a mask row follows the plane rows of every picture row.
inline constexpr std::uint8_t MASK_HAS_MASK = 1;

// The kept bytes of one row of each plane, plane k at [k]: the bytes under the
// columns the sink takes (row_columns), 10 for 80 columns, 8192 at most.
using PlaneRows = std::array<const std::uint8_t*, MAX_PLANES>;

// How a body chunk is laid out: BODY interleaves the planes row by row, ABIT
// stores all rows of plane 0, then all rows of plane 1, and so on.
enum class BodyLayout {
    Interleaved,
    PlaneAfterPlane,
};

// What one body chunk gave beyond the rows it handed to the sink: the rows
// the data never reached are `fill` throughout, so a body that the data never
// reached costs no work per row. `planes` holds the kept bytes of plane rows
// while they are decoded: one picture row's (ILBM), or every row of the planes
// an ACBM has given so far, since there a row is only complete when the last
// plane has arrived; the buffer is reused by a later body.
struct BodyPixels {
    std::unique_ptr<std::uint8_t[]> planes;
    std::uint64_t capacity = 0;  // bytes planes can hold
    std::uint8_t fill = 0;
};

// Bytes of one plane row: the bytes that hold w bits, made even.
std::uint32_t row_bytes(std::uint16_t w);

// Decodes a body chunk from the stream's position, handing its rows to the
// sink (begun afresh for this body). False when no room for the pixels could
// be made (the message is written). Needs nPlanes <= 8.
bool decode_ilbm_body(InputStream& stream, const BitmapHeader& header, BodyLayout layout, RowSink& sink,
                      BodyPixels& body, OutputWriter& out);

// Turns the kept plane bytes into the first `columns` pixels of one picture row.
void planes_to_pixels(const PlaneRows& planes, std::uint32_t columns, int nPlanes, std::uint8_t* row);

}  // namespace kelvorn
