// ILBM body decoding: bitplanes, or the bytes of a PBM, stored or
// ByteRun1-compressed.
//
// A BODY interleaves the planes: for each picture row from the top, for each
// plane k from 0 to nPlanes - 1, one plane row of row_bytes bytes, and when
// masking is 1 a mask row of the same length after them (read and dropped). An
// ABIT (ACBM) stores the planes one after another: the h rows of plane 0, then
// the h rows of plane 1, and so on, with no mask rows. Byte i of a plane row
// holds pixels 8i..8i+7, the leftmost in bit 7. Plane k gives bit k of the
// palette index; in a deep body of 24 or 32 planes, bit k % 8 of red (planes
// 0..7), green (8..15) or blue (16..23), and planes 24..31 (alpha) are read
// and dropped. The BODY of a PBM holds one palette index per pixel, each row
// w bytes made even, and no mask rows.
//
// Compression 1 (ByteRun1) packs each plane row (each row of a PBM) on its own:
// a control byte n of 0..127 is followed by n + 1 literal bytes, -1..-127 by
// one byte repeated 1 - n times, and -128 stores nothing (it is reported as
// "MANGLED IFF"). A run is read whole; what would land past the row's end is
// dropped.
//
// Reads past the end of the file give 255, so a body cut short decodes as if
// the file went on with 255s: every plane bit from there on is 1. Rows are
// read whole, since the compression needs it, but only the bytes under the
// sink's columns are kept and turned into pixels.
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

// Bytes of a pixel of a body of nPlanes planes: an index, or r, g, b.
std::uint32_t body_pixel_bytes(int nPlanes)
{
    return nPlanes <= MAX_INDEXED_PLANES ? 1U : 3U;
}

PixelFormat body_format(int nPlanes)
{
    return nPlanes <= MAX_INDEXED_PLANES ? PixelFormat::Indexed : PixelFormat::Rgb;
}

// The bits that planes `first` to nPlanes - 1 set in byte `byte` of a pixel
// (plane k sets bit k % 8 of byte k / 8): what plane rows read at the end of
// the data contribute from plane `first` on.
std::uint8_t plane_bits_from(int first, int nPlanes, std::uint32_t byte)
{
    const int low = static_cast<int>(8 * byte);
    const int from = std::max(first, low) - low;
    const int to = std::min(nPlanes, low + 8) - low;
    if (from >= to) {
        return 0;
    }
    return static_cast<std::uint8_t>(((1U << to) - 1) & ~((1U << from) - 1));
}

// The pixel whose every plane bit is 1: what rows read at the end of the data hold.
void set_all_planes(int nPlanes, std::uint8_t* pixel)
{
    for (std::uint32_t c = 0; c < body_pixel_bytes(nPlanes); ++c) {
        pixel[c] = plane_bits_from(0, nPlanes, c);
    }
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

// The longest ByteRun1 run: a control byte and 128 literal bytes.
constexpr std::size_t LONGEST_RUN_BYTES = 129;

// Bytes of the run that begins with this control byte.
std::uint32_t run_bytes(unsigned control)
{
    if (control < 128) {
        return control + 2;
    }
    return control == 128 ? 1 : 2;
}

// Decodes the runs that start before `limit`, from `from` on, into the plane
// row from x on, and moves `from` past them; gives the new x. The caller
// makes sure that every such run lies whole in memory.
std::uint32_t decode_runs(const std::uint8_t*& from, const std::uint8_t* limit, const PlaneRow& plane,
                          std::uint32_t x, OutputWriter& out)
{
    const std::uint8_t* p = from;  // a local, which the writes below cannot change
    while (x < plane.kept && p < limit) {  // kept <= length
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
    while (x < plane.length && p < limit) {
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
    from = p;
    return x;
}

// The next run, copied out of the stream, which refills its buffer as it
// needs (past the end of the data the run's bytes read as 255), and decoded
// from the copy.
std::uint32_t decode_copied_run(InputStream& stream, const PlaneRow& plane, std::uint32_t x, OutputWriter& out)
{
    std::uint8_t run[LONGEST_RUN_BYTES];
    run[0] = stream.read_byte();
    stream.read_bytes_or_255(run + 1, run_bytes(run[0]) - 1);
    const std::uint8_t* p = run;
    return decode_runs(p, run + 1, plane, x, out);
}

// The runs are decoded in place from the stream's buffer while a whole run is
// sure to be there; near the buffer's end, one by one from a copy.
void decode_byterun1_plane_row(InputStream& stream, const PlaneRow& plane, OutputWriter& out)
{
    std::uint32_t x = 0;
    while (x < plane.length) {
        const std::span<const std::uint8_t> buffered = stream.buffered();
        if (buffered.size() < LONGEST_RUN_BYTES) {
            x = decode_copied_run(stream, plane, x, out);
            continue;
        }
        const std::uint8_t* p = buffered.data();
        x = decode_runs(p, buffered.data() + buffered.size() - (LONGEST_RUN_BYTES - 1), plane, x, out);
        stream.consume(static_cast<std::size_t>(p - buffered.data()));
    }
}

// What one body's rows are read with.
struct BodyReader {
    InputStream& stream;
    OutputWriter& out;
    bool byterun1;
    std::uint32_t length;  // bytes of a stored row
    std::uint32_t kept;    // the bytes under the sink's columns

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

// The eight pixels of byte i of the plane rows from plane `first` on, at most
// eight planes: byte j holds pixel 8i + j, plane first + k in bit k.
std::uint64_t eight_pixels(const PlaneRows& planes, std::uint32_t i, int first, int count)
{
    std::uint64_t eight = 0;
    for (int k = 0; k < count; ++k) {
        eight |= SPREAD.entry[planes.bytes[static_cast<std::uint32_t>(first + k) * planes.stride + i]] << k;
    }
    return eight;
}

void indexed_pixels(const PlaneRows& planes, std::uint32_t held, int nPlanes, std::uint8_t* row)
{
    for (std::uint32_t i = 0; i * 8 < held; ++i) {
        const std::uint64_t eight = eight_pixels(planes, i, 0, nPlanes);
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

// Red from planes 0..7, green from 8..15, blue from 16..23.
void colour_pixels(const PlaneRows& planes, std::uint32_t held, std::uint8_t* row)
{
    for (std::uint32_t i = 0; i * 8 < held; ++i) {
        const std::uint32_t count = std::min<std::uint32_t>(8, held - i * 8);
        for (std::uint32_t c = 0; c < 3; ++c) {
            const std::uint64_t eight = eight_pixels(planes, i, static_cast<int>(8 * c), 8);
            for (std::uint32_t j = 0; j < count; ++j) {
                row[3 * (i * 8 + j) + c] = static_cast<std::uint8_t>(eight >> (8 * j));
            }
        }
    }
}

// A buffer of at least `bytes` bytes: the old one when it is large enough.
bool make_room(std::unique_ptr<std::uint8_t[]>& buffer, std::uint64_t& capacity, std::uint64_t bytes)
{
    if (buffer && bytes <= capacity) {
        return true;
    }
    // The buffer of an earlier body goes before the new one is asked for.
    buffer.reset();
    capacity = 0;
    buffer = allocate_bytes(bytes);
    if (!buffer) {
        return false;
    }
    capacity = bytes;
    return true;
}

void decode_interleaved(const BodyReader& reader, const BitmapHeader& header, RowSink& sink, BodyPixels& body)
{
    const int planes = header.nPlanes();
    const bool mask = header.masking() == MASK_HAS_MASK;
    const std::uint32_t held = row_columns(sink);
    std::uint8_t* const rows = body.plane_rows.get();
    for (std::uint32_t y = 0; y < header.h(); ++y) {
        if (reader.stream.at_end()) {
            // Every byte from here on reads as 255: all plane bits set.
            set_all_planes(planes, body.fill);
            return;
        }
        for (int k = 0; k < planes; ++k) {
            reader.plane_row(rows + static_cast<std::uint32_t>(k) * reader.kept);
        }
        if (mask) {
            reader.plane_row(rows + static_cast<std::uint32_t>(planes) * reader.kept);
        }
        planes_to_pixels(PlaneRows{rows, reader.kept}, held, planes, next_row(sink));
        commit_row(sink);
    }
}

// A PBM row is its pixels: the kept bytes go to the sink as they are.
void decode_chunky(const BodyReader& reader, const BitmapHeader& header, RowSink& sink, BodyPixels& body)
{
    for (std::uint32_t y = 0; y < header.h(); ++y) {
        if (reader.stream.at_end()) {
            set_all_planes(PBM_PLANES, body.fill);
            return;
        }
        reader.plane_row(next_row(sink));
        commit_row(sink);
    }
}

// Adds the bits of plane k to the held pixels of one row (pixel_bytes each);
// the alpha planes of a deep body have no byte to go to.
void add_plane_bits(const std::uint8_t* plane_bytes, std::uint32_t held, int k, std::uint32_t pixel_bytes,
                    std::uint8_t* row)
{
    const auto byte = static_cast<std::uint32_t>(k / 8);
    if (byte >= pixel_bytes) {
        return;
    }
    const auto shift = static_cast<unsigned>(k % 8);
    for (std::uint32_t x = 0; x < held; ++x) {
        const unsigned bit = (plane_bytes[x / 8] >> (7 - x % 8)) & 1U;
        std::uint8_t& target = row[x * pixel_bytes + byte];
        target = static_cast<std::uint8_t>(target | (bit << shift));
    }
}

// Gives the sink the first `rows` rows of the pixels an ACBM has gathered.
void hand_on_rows(const BodyPixels& body, std::uint32_t rows, std::uint64_t row_length, RowSink& sink)
{
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::memcpy(next_row(sink), body.planes.get() + y * row_length, static_cast<std::size_t>(row_length));
        commit_row(sink);
    }
}

// The body ended in row y of plane k: every bit from there on reads as 1,
// this plane's from row y on and every later plane's in every row. Gives the
// rows that hold pixels.
std::uint32_t end_planes_early(BodyPixels& body, int k, std::uint32_t y, std::uint32_t rows_decoded, int nPlanes,
                               std::uint32_t held)
{
    const std::uint32_t pixel_bytes = body_pixel_bytes(nPlanes);
    if (k == 0) {
        rows_decoded = y;
        set_all_planes(nPlanes, body.fill);
    }
    const std::uint64_t row_length = std::uint64_t{held} * pixel_bytes;
    for (std::uint32_t r = 0; r < rows_decoded; ++r) {
        const int first = r < y ? k + 1 : k;
        std::uint8_t* row = body.planes.get() + r * row_length;
        for (std::uint32_t c = 0; c < pixel_bytes; ++c) {
            const std::uint8_t ones = plane_bits_from(first, nPlanes, c);
            for (std::uint32_t x = 0; x < held; ++x) {
                row[x * pixel_bytes + c] = static_cast<std::uint8_t>(row[x * pixel_bytes + c] | ones);
            }
        }
    }
    return rows_decoded;
}

bool decode_plane_after_plane(const BodyReader& reader, const BitmapHeader& header, RowSink& sink,
                              BodyPixels& body)
{
    const int planes = header.nPlanes();
    const std::uint32_t held = row_columns(sink);
    const std::uint64_t row_length = std::uint64_t{held} * body_pixel_bytes(planes);
    if (!make_room(body.planes, body.capacity, row_length * header.h())) {
        return false;
    }
    std::uint8_t* const plane_bytes = body.plane_rows.get();
    std::uint32_t rows_decoded = header.h();
    for (int k = 0; k < planes; ++k) {
        for (std::uint32_t y = 0; y < header.h(); ++y) {
            if (reader.stream.at_end()) {
                rows_decoded = end_planes_early(body, k, y, rows_decoded, planes, held);
                hand_on_rows(body, rows_decoded, row_length, sink);
                return true;
            }
            reader.plane_row(plane_bytes);
            std::uint8_t* row = body.planes.get() + y * row_length;
            if (k == 0) {
                std::memset(row, 0, static_cast<std::size_t>(row_length));
            }
            add_plane_bits(plane_bytes, held, k, body_pixel_bytes(planes), row);
        }
    }
    hand_on_rows(body, rows_decoded, row_length, sink);
    return true;
}

void no_room(OutputWriter& out) { out.write("\tno VGA buffer allocated\n!"); }

}  // namespace

bool readable_depth(int nPlanes, BodyLayout layout)
{
    if (layout == BodyLayout::Chunky) {
        return nPlanes == PBM_PLANES;
    }
    return nPlanes <= MAX_INDEXED_PLANES || nPlanes == DEEP_PLANES || nPlanes == DEEP_PLANES_WITH_ALPHA;
}

std::uint32_t row_bytes(std::uint16_t w)
{
    const std::uint32_t bytes = (std::uint32_t{w} + 7) / 8;
    return bytes + (bytes & 1U);
}

void planes_to_pixels(const PlaneRows& planes, std::uint32_t held, int nPlanes, std::uint8_t* row)
{
    if (nPlanes <= MAX_INDEXED_PLANES) {
        indexed_pixels(planes, held, nPlanes, row);
    } else {
        colour_pixels(planes, held, row);
    }
}

bool decode_ilbm_body(InputStream& stream, const BitmapHeader& header, BodyLayout layout, RowSink& sink,
                      BodyPixels& body, OutputWriter& out)
{
    std::memset(body.fill, 0, sizeof body.fill);
    const int planes = header.nPlanes();
    if (!readable_depth(planes, layout)) {
        return false;  // the walk skips such bodies
    }
    // At most 80 x 65535 pixels.
    if (!begin_rows(sink, header.w(), header.h(), body_format(planes), RowOrder::TopDown, true)) {
        no_room(out);
        return false;
    }
    const std::uint8_t compression = header.compression();
    if (compression > 1) {
        // Nothing is decoded: the picture shows palette entry 0 throughout
        // (black in a deep one).
        out.write("\tUnknown Compression Algorithm\n");
        return true;
    }
    const std::uint32_t held = row_columns(sink);
    const bool chunky = layout == BodyLayout::Chunky;
    const std::uint32_t length = chunky ? std::uint32_t{header.w()} + (header.w() & 1U) : row_bytes(header.w());
    const BodyReader reader{stream, out, compression == 1, length, chunky ? held : (held + 7) / 8};
    if (compression == 0) {
        out.write("raw-bw=");
        out.write_number(reader.length);
    }
    // A body of no width reads nothing, and with no planes (and no mask) every
    // pixel is 0: neither needs a pass over its rows.
    const bool reads_nothing =
        header.w() == 0 ||
        (planes == 0 && (layout == BodyLayout::PlaneAfterPlane || header.masking() != MASK_HAS_MASK));
    if (reads_nothing) {
        return true;
    }
    if (chunky) {
        decode_chunky(reader, header, sink, body);
        return true;
    }
    // The plane rows of one picture row, and a mask row.
    if (!make_room(body.plane_rows, body.plane_rows_capacity, std::uint64_t{reader.kept} * static_cast<std::uint32_t>(planes + 1))) {
        no_room(out);
        return false;
    }
    if (layout == BodyLayout::Interleaved) {
        decode_interleaved(reader, header, sink, body);
        return true;
    }
    if (!decode_plane_after_plane(reader, header, sink, body)) {
        no_room(out);
        return false;
    }
    return true;
}

}  // namespace kelvorn
