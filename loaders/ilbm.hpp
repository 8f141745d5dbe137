// Internals of the IFF reader shared by the container walk and the body decoders.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "io/input_stream.hpp"
#include "io/output_writer.hpp"
#include "loaders/byte_order.hpp"
#include "picture/allocation.hpp"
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

// Bitplanes whose bits make a palette index: plane k gives bit k.
inline constexpr int MAX_INDEXED_PLANES = 8;
// A deep ILBM: planes 0..7 give red, 8..15 green, 16..23 blue (plane 0 the
// lowest bit of red); a 32-plane one has 8 planes of alpha after them, which
// are read and dropped.
inline constexpr int DEEP_PLANES = 24;
inline constexpr int DEEP_PLANES_WITH_ALPHA = 32;
// PBM pictures store one palette index per byte, as 8 planes would hold it.
inline constexpr int PBM_PLANES = 8;
// masking 1: a mask row follows the plane rows of every picture row.
inline constexpr std::uint8_t MASK_HAS_MASK = 1;
// The most bitplanes a body is read with: a deep one with alpha.
inline constexpr int MAX_PLANES = DEEP_PLANES_WITH_ALPHA;

// The kept bytes of one row of each plane, plane k at [k]: the bytes under the
// columns the sink takes (row_columns), 10 for 80 columns, 8192 at most.
using PlaneRows = std::array<const std::uint8_t*, MAX_PLANES>;

// How a body chunk is laid out: BODY interleaves the planes row by row, ABIT
// stores all rows of plane 0, then all rows of plane 1, and so on; the BODY of
// a PBM holds one byte per pixel, row by row.
enum class BodyLayout {
    Interleaved,
    PlaneAfterPlane,
    Chunky,
};

// The depths a body of this layout can be read with: 0 to 8 planes (palette
// indices), 24 or 32 planes (colours); a chunky body 8 planes only.
bool readable_depth(int nPlanes, BodyLayout layout);

// What one body chunk gave beyond the rows it handed to the sink: the rows
// the data never reached are `fill` throughout, so a body that the data never
// reached costs no work per row. `planes` holds the kept bytes of plane rows
// while they are decoded: one picture row's (ILBM), or every row of the planes
// an ACBM has given so far, since there a row is only complete when the last
// plane has arrived; the buffer is reused by a later body. `fill` is a palette
// index, or r, g, b for a deep body.
struct BodyPixels {
    std::unique_ptr<std::uint8_t[]> planes;
    std::uint64_t capacity = 0;  // bytes planes can hold
    std::uint64_t max_buffer_bytes = MAX_BUFFER_BYTES;  // the load's limit for planes
    std::uint8_t fill[MAX_PIXEL_BYTES] = {};
    bool cut_short = false;  // the data ended before a row began: the rows from there on are fill
};

// What a walk over a body chunk learnt without keeping a pixel: where each of
// its ByteRun1 plane rows begins (bytes from the body's first; planes 0 to
// nPlanes - 1 of each picture row in turn, mask rows left out), the -128
// control bytes it met, and whether the body can be drawn from the file
// afterwards, as its rows arrive: an interleaved or PBM body of compression 0
// or 1 that reads its rows, whose data lasted to its last row, with no -128
// byte (whose message comes ahead of the art) and every row's start noted.
// The starts cost 4 bytes a plane row, and follow the rows the data holds.
struct BodyWalk {
    std::uint64_t start = 0;  // input offset of the body's first byte
    std::unique_ptr<std::uint32_t[]> row_starts;
    std::uint64_t rows = 0;      // starts noted
    std::uint64_t capacity = 0;  // starts row_starts can hold
    std::uint64_t max_buffer_bytes = MAX_BUFFER_BYTES;
    std::uint64_t mangled = 0;
    bool placed = true;  // every start noted: each one under 4 GiB from start, and room for them
    bool drawable = false;
};

// Bytes of one plane row: the bytes that hold w bits, made even.
std::uint32_t row_bytes(std::uint16_t w);

// Decodes a body chunk from the stream's position, handing its rows to the
// sink (begun afresh for this body): palette indices for up to 8 planes and a
// chunky body, colours for a deep one. False when no room for the pixels
// could be made (the message is written). Needs readable_depth(nPlanes, layout).
// With `walked`, a drawable walk of this same body, the rows are final
// (rows_are_final): each ByteRun1 plane row is read where the walk found it,
// only as far as the columns the sink takes, and a failed read ends the rows
// before the row it fell in.
bool decode_ilbm_body(InputStream& stream, const BitmapHeader& header, BodyLayout layout, RowSink& sink,
                      BodyPixels& body, OutputWriter& out, const BodyWalk* walked = nullptr);

// Reads a body chunk from the stream's position as decode_ilbm_body does,
// leaving the stream where it would, and writes the diagnostics it would
// write to out (none when out is null), but keeps no pixel and asks for no
// room for rows: what it learns goes to walk, its fill to body.
void walk_ilbm_body(InputStream& stream, const BitmapHeader& header, BodyLayout layout, BodyPixels& body,
                    BodyWalk& walk, OutputWriter* out);

// Turns the kept plane bytes into the first `columns` pixels of one picture
// row: palette indices (one byte each) for up to 8 planes, r, g, b for 24 or 32.
void planes_to_pixels(const PlaneRows& planes, std::uint32_t columns, int nPlanes, std::uint8_t* row);

// Hold-and-modify, 6 or 8 planes: turns a row of `count` pixel values into
// colours (r, g, b each). The top two bits of a value say what it does: 0
// takes the palette entry that the other bits name, 1 replaces the blue of the
// colour left of it by those bits, 2 its red, 3 its green; left of the first
// pixel stands palette entry 0.
void ham_row(const std::uint8_t* values, std::uint32_t count, int nPlanes, const Palette& palette,
             std::uint8_t* colours);

// The stage in front of a sink that turns a hold-and-modify body's values
// into colours with this palette, for nPlanes (6 or 8) planes.
RowStage ham_stage(const Palette& palette, int nPlanes);

}  // namespace kelvorn
