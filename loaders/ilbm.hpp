// Internals of the IFF reader shared by the container walk and the body decoders.
#pragma once

#include <cstdint>
#include <memory>

#include "io/input_stream.hpp"
#include "io/output_writer.hpp"

namespace kelvorn {

// The 20 bytes of a BMHD chunk, kept as read; fields are taken big-endian.
struct BitmapHeader {
    std::uint8_t bytes[20] = {};

    [[nodiscard]] std::uint16_t w() const { return be16(0); }
    [[nodiscard]] std::uint16_t h() const { return be16(2); }
    [[nodiscard]] std::uint8_t nPlanes() const { return bytes[8]; }
    [[nodiscard]] std::uint8_t compression() const { return bytes[10]; }

private:
    [[nodiscard]] std::uint16_t be16(int at) const
    {
        return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
    }
};

inline constexpr int MAX_PLANES = 8;
// The widest plane row a 16-bit width can need: 65535 pixels give 8192 bytes.
inline constexpr int PLANE_ROW_BYTES = 8192;

// The plane rows of the picture row being decoded, plane k in row k.
struct PlaneRowBuffer {
    std::uint8_t rows[MAX_PLANES][PLANE_ROW_BYTES];
};

// Bytes of one plane row: the bytes that hold w bits, made even.
std::uint32_t row_bytes(std::uint16_t w);

// Decodes a body chunk from the stream's position into a buffer of w x h
// palette indices; null when no buffer could be made. Needs nPlanes <= 8.
std::unique_ptr<std::uint8_t[]> decode_ilbm_body(InputStream& stream, const BitmapHeader& header,
                                                 OutputWriter& out);

void decode_raw_body(InputStream& stream, const BitmapHeader& header, PlaneRowBuffer& planes,
                     std::uint8_t* pixels, OutputWriter& out);
void decode_byterun1_body(InputStream& stream, const BitmapHeader& header,
                          PlaneRowBuffer& planes, std::uint8_t* pixels, OutputWriter& out);

// Turns the plane rows into one picture row of w palette indices.
void planes_to_pixels(const PlaneRowBuffer& planes, std::uint16_t w, int nPlanes,
                      std::uint8_t* row);

}  // namespace kelvorn
