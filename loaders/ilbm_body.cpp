// ILBM body decoding: bitplanes, stored or ByteRun1-compressed.
//
// A BODY interleaves the planes: for each picture row from the top, for each
// plane k from 0 to nPlanes - 1, one plane row of row_bytes bytes, and when
// masking is 1 a mask row of the same length after them (read and dropped). An
// ABIT (ACBM) stores the planes one after another: the h rows of plane 0, then
// the h rows of plane 1, and so on, with no mask rows. Byte i of a plane row
// holds pixels 8i..8i+7, the leftmost in bit 7, and plane k gives bit k of the
// palette index.
//
// Compression 1 (ByteRun1) packs each plane row on its own: a control byte n of
// 0..127 is followed by n + 1 literal bytes, -1..-127 by one byte repeated
// 1 - n times, and -128 stores nothing (it is reported as "MANGLED IFF"). A run is read whole; what would land
// past the row's end is dropped.
//
// Reads past the end of the file give 255, so a body cut short decodes as if
// the file went on with 255s: every plane bit from there on is 1. Rows are
// read whole, since the compression needs it, but only the bytes under the
// drawn columns are kept and turned into pixels.
#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "picture/allocation.hpp"
#include "loaders/ilbm.hpp"

namespace kelvorn {

namespace {

// SPREAD[b] holds bit 7 - j of b in bit 0 of byte j: the eight pixels that one
// plane byte touches, each in its own byte.
struct SpreadTable {
    std::uint64_t entry[256];
    constexpr SpreadTable() : entry{}
    {
        for (unsigned b = 0; b < 256; ++b) {
            std::uint64_t spread = 0;
            for (unsigned j = 0; j < 8; ++j) {
                spread |= std::uint64_t{(b >> (7 - j)) & 1U} << (8 * j);
            }
            entry[b] = spread;
        }
    }
};
constexpr SpreadTable SPREAD;

std::uint8_t all_planes_value(int nPlanes)
{
    return static_cast<std::uint8_t>((1U << nPlanes) - 1);
}

// The bits of planes from `first` up: what a plane row read at the end of the
// data contributes from that plane on.
std::uint8_t planes_from(int first, int nPlanes)
{
    return static_cast<std::uint8_t>(all_planes_value(nPlanes) & ~all_planes_value(first));
}

// One plane row of `length` bytes, of which the first `kept` go to row.
struct PlaneRow {
    std::uint8_t* row;
    std::uint32_t kept;
    std::uint32_t length;
};

void decode_raw_plane_row(InputStream& stream, const PlaneRow& plane)
{
    stream.read_bytes_or_255(plane.row, plane.kept);
    stream.seek_relative(plane.length - plane.kept);
}

// The longest ByteRun1 operation: a control byte and 128 literal bytes.
constexpr std::size_t LONGEST_RUN_BYTES = 129;

// Decodes from the bytes in the stream's buffer, as long as a whole run is
// sure to be among them; gives the new x. The same steps as the byte-at-a-time
// loop below, without a call per byte.
std::uint32_t decode_byterun1_buffered(InputStream& stream, const PlaneRow& plane, std::uint32_t x,
                                   OutputWriter& out)
{
    const std::span<const std::uint8_t> buffered = stream.buffered();
    if (buffered.size() <= LONGEST_RUN_BYTES) {
        return x;
    }
    const std::uint8_t* p = buffered.data();
    const std::uint8_t* const last_start = buffered.data() + buffered.size() - LONGEST_RUN_BYTES;
    while (x < plane.kept && p <= last_start) {  // kept <= length
        const auto n = static_cast<std::int8_t>(*p++);
        if (n >= 0) {
            const std::uint32_t count = static_cast<std::uint32_t>(n) + 1;
            std::memcpy(plane.row + x, p, std::min(count, plane.kept - x));
            p += count;
            x += count;
        } else if (n != -128) {
            const std::uint32_t count = 1U - static_cast<std::uint32_t>(n);
            std::memset(plane.row + x, *p, std::min(count, plane.kept - x));
            ++p;
            x += count;
        } else {
            out.write("MANGLED IFF\n");
        }
    }
    // Past the kept bytes only the lengths matter: step over the runs without
    // a branch on their kind, which in real art cannot be predicted.
    while (x < plane.length && p <= last_start) {
        const unsigned control = *p++;
        if (control == 128) {
            out.write("MANGLED IFF\n");
            continue;
        }
        const bool literal = control < 128;
        const unsigned count = literal ? control + 1 : 257 - control;
        p += literal ? count : 1;
        x += count;
    }
    stream.consume(static_cast<std::size_t>(p - buffered.data()));
    return x;
}

void decode_byterun1_plane_row(InputStream& stream, const PlaneRow& plane, OutputWriter& out)
{
    std::uint32_t x = decode_byterun1_buffered(stream, plane, 0, out);
    while (x < plane.length) {
        const auto n = static_cast<std::int8_t>(stream.read_byte());
        if (n >= 0) {
            const std::uint32_t count = static_cast<std::uint32_t>(n) + 1;
            const std::uint32_t kept = x < plane.kept ? std::min(count, plane.kept - x) : 0;
            if (kept > 0) {
                stream.read_bytes_or_255(plane.row + x, kept);
            }
            stream.seek_relative(count - kept);
            x += count;
        } else if (n != -128) {
            const std::uint32_t count = 1U - static_cast<std::uint32_t>(n);
            const std::uint8_t value = stream.read_byte();
            if (x < plane.kept) {
                std::memset(plane.row + x, value, std::min(count, plane.kept - x));
            }
            x += count;
        } else {
            out.write("MANGLED IFF\n");
        }
        x = decode_byterun1_buffered(stream, plane, x, out);
    }
}

// What one body's plane rows are read with.
struct BodyReader {
    InputStream& stream;
    OutputWriter& out;
    bool byterun1;
    std::uint32_t length;  // row_bytes
    std::uint32_t kept;    // the bytes under the held columns

    void plane_row(std::uint8_t* row) const
    {
        const PlaneRow plane{row, kept, length};
        if (byterun1) {
            decode_byterun1_plane_row(stream, plane, out);
        } else {
            decode_raw_plane_row(stream, plane);
        }
    }
};

// Adds the bits of plane k to the held pixels of one row.
void add_plane_bits(const std::uint8_t* plane_bytes, std::uint32_t held, int k, std::uint8_t* row)
{
    for (std::uint32_t x = 0; x < held; ++x) {
        const unsigned bit = (plane_bytes[x / 8] >> (7 - x % 8)) & 1U;
        row[x] = static_cast<std::uint8_t>(row[x] | (bit << k));
    }
}

void decode_interleaved(const BodyReader& reader, const BitmapHeader& header, RowSink& sink,
                        BodyPixels& body)
{
    const int planes = header.nPlanes();
    const bool mask = header.masking() == MASK_HAS_MASK;
    const std::uint32_t held = row_columns(sink);
    PlaneRowBuffer rows{};
    std::uint8_t dropped[HELD_PLANE_BYTES];
    for (std::uint32_t y = 0; y < header.h(); ++y) {
        if (reader.stream.at_end()) {
            // Every byte from here on reads as 255: all plane bits set.
            body.fill = all_planes_value(planes);
            return;
        }
        for (int k = 0; k < planes; ++k) {
            reader.plane_row(rows.rows[k]);
        }
        if (mask) {
            reader.plane_row(dropped);
        }
        planes_to_pixels(rows, held, planes, next_row(sink));
        commit_row(sink);
    }
}

// The held pixels of w x h, the old buffer when it is large enough: a body
// replaces the one before it, which is released first.
bool make_room(BodyPixels& body, std::uint64_t bytes)
{
    if (body.planes && bytes <= body.capacity) {
        return true;
    }
    body.planes.reset();
    body.capacity = 0;
    body.planes = allocate_bytes(bytes);
    if (!body.planes) {
        return false;
    }
    body.capacity = bytes;
    return true;
}

// Gives the sink the first `rows` rows of the planes an ACBM has gathered.
void hand_on_rows(const BodyPixels& body, std::uint32_t rows, RowSink& sink)
{
    const std::uint32_t held = row_columns(sink);
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::memcpy(next_row(sink), body.planes.get() + std::uint64_t{y} * held, held);
        commit_row(sink);
    }
}

bool decode_plane_after_plane(const BodyReader& reader, const BitmapHeader& header, RowSink& sink,
                              BodyPixels& body)
{
    const int planes = header.nPlanes();
    const std::uint32_t held = row_columns(sink);
    if (!make_room(body, std::uint64_t{held} * header.h())) {
        return false;
    }
    std::uint8_t plane_bytes[HELD_PLANE_BYTES];
    std::uint32_t rows_decoded = header.h();
    for (int k = 0; k < planes; ++k) {
        for (std::uint32_t y = 0; y < header.h(); ++y) {
            if (reader.stream.at_end()) {
                // Every bit from here on reads as 1: this plane's from row y
                // on, and every later plane's in every row.
                if (k == 0) {
                    rows_decoded = y;
                    body.fill = all_planes_value(planes);
                }
                for (std::uint32_t r = 0; r < rows_decoded; ++r) {
                    const std::uint8_t ones = planes_from(r < y ? k + 1 : k, planes);
                    std::uint8_t* row = body.planes.get() + std::uint64_t{r} * held;
                    for (std::uint32_t x = 0; x < held; ++x) {
                        row[x] = static_cast<std::uint8_t>(row[x] | ones);
                    }
                }
                hand_on_rows(body, rows_decoded, sink);
                return true;
            }
            reader.plane_row(plane_bytes);
            std::uint8_t* row = body.planes.get() + std::uint64_t{y} * held;
            if (k == 0) {
                std::memset(row, 0, held);
            }
            add_plane_bits(plane_bytes, held, k, row);
        }
    }
    hand_on_rows(body, rows_decoded, sink);
    return true;
}

}  // namespace

std::uint32_t row_bytes(std::uint16_t w)
{
    const std::uint32_t bytes = (std::uint32_t{w} + 7) / 8;
    return bytes + (bytes & 1U);
}

void planes_to_pixels(const PlaneRowBuffer& planes, std::uint32_t held, int nPlanes,
                      std::uint8_t* row)
{
    for (std::uint32_t i = 0; i * 8 < held; ++i) {
        std::uint64_t eight = 0;
        for (int k = 0; k < nPlanes; ++k) {
            eight |= SPREAD.entry[planes.rows[k][i]] << k;
        }
        const std::uint32_t count = std::min<std::uint32_t>(8, held - i * 8);
        if constexpr (std::endian::native == std::endian::little) {
            if (count == 8) {
                std::memcpy(row + i * 8, &eight, 8);  // byte j of eight is pixel 8i + j
                continue;
            }
        }
        for (std::uint32_t j = 0; j < count; ++j) {
            row[i * 8 + j] = static_cast<std::uint8_t>(eight >> (8 * j));
        }
    }
}

bool decode_ilbm_body(InputStream& stream, const BitmapHeader& header, BodyLayout layout, RowSink& sink,
                      BodyPixels& body, OutputWriter& out)
{
    body.fill = 0;
    if (header.nPlanes() > MAX_PLANES) {
        return false;  // palette indices hold 8 planes; the walk skips such bodies
    }
    // At most 80 x 65535 bytes.
    if (!begin_rows(sink, header.w(), header.h(), PixelFormat::Indexed, RowOrder::TopDown, true)) {
        out.write("\tno VGA buffer allocated\n!");
        return false;
    }
    const std::uint8_t compression = header.compression();
    if (compression > 1) {
        // Nothing is decoded: the picture shows palette entry 0 throughout.
        out.write("\tUnknown Compression Algorithm\n");
        return true;
    }
    const std::uint32_t held = row_columns(sink);
    const BodyReader reader{stream, out, compression == 1, row_bytes(header.w()), (held + 7) / 8};
    if (compression == 0) {
        out.write("raw-bw=");
        out.write_number(reader.length);
    }
    // A body of no width reads nothing, and with no planes (and no mask) every
    // pixel is 0: neither needs a pass over its rows.
    const bool reads_nothing =
        header.w() == 0 ||
        (header.nPlanes() == 0 && (layout == BodyLayout::PlaneAfterPlane || header.masking() != MASK_HAS_MASK));
    if (reads_nothing) {
        return true;
    }
    if (layout == BodyLayout::Interleaved) {
        decode_interleaved(reader, header, sink, body);
        return true;
    }
    if (!decode_plane_after_plane(reader, header, sink, body)) {
        out.write("\tno VGA buffer allocated\n!");
        return false;
    }
    return true;
}

}  // namespace kelvorn
