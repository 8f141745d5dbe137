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
// columns the sink takes (the 80 drawn ones, or all of them to fit the whole
// picture) are kept and turned into pixels.
#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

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
// (plane k sets bit k % 8 of byte k / 8).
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

// Where a body's diagnostics go: the writer, or nowhere for a walk that only
// learns what the body holds; the -128 control bytes met are counted either way.
struct BodyMessages {
    OutputWriter* out;
    std::uint64_t mangled = 0;

    void write(std::string_view text) const
    {
        if (out != nullptr) {
            out->write_message(text);
        }
    }
    void mangled_control()
    {
        ++mangled;
        write("MANGLED IFF\n");
    }
};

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

// The ByteRun1 rule, the one place that reads a control byte: n of 0..127
// copies the n + 1 bytes behind it, -1..-127 repeats the one byte behind it
// 1 - n times, -128 stores nothing. Worked out without a branch on the run's
// kind, which in real art cannot be predicted, and without a table, whose
// look-up would lengthen the chain from one control byte to the next.
struct Run {
    std::uint32_t pixels;  // bytes of plane row it gives: 0 for -128
    std::uint32_t data;    // bytes behind the control byte: n + 1, 1 or 0
    bool literal;
};

constexpr Run run_of(unsigned control)
{
    const bool literal = control < 128;
    const bool nothing = control == 128;
    return {literal ? control + 1 : nothing ? 0U : 257 - control, literal ? control + 1 : nothing ? 0U : 1U, literal};
}

// Bytes of the run that begins with this control byte.
std::uint32_t run_bytes(unsigned control) { return 1U + run_of(control).data; }

// Decodes the runs that start before `limit`, from `from` on, into the plane
// row from x on, and moves `from` past them; gives the new x. The caller
// makes sure that every such run lies whole in memory.
std::uint32_t decode_runs(const std::uint8_t*& from, const std::uint8_t* limit, const PlaneRow& plane,
                          std::uint32_t x, BodyMessages& messages)
{
    const std::uint8_t* p = from;  // a local, which the writes below cannot change
    while (x < plane.kept && p < limit) {  // kept <= length
        const Run run = run_of(*p++);
        if (run.pixels == 0) {
            messages.mangled_control();
            continue;
        }
        const std::uint32_t kept = std::min<std::uint32_t>(run.pixels, plane.kept - x);
        if (run.literal) {
            std::memcpy(plane.row + x, p, kept);
        } else {
            std::memset(plane.row + x, *p, kept);
        }
        p += run.data;
        x += run.pixels;
    }
    // Past the kept bytes only the lengths matter: the table steps over the
    // runs without a branch on their kind, which in real art cannot be
    // predicted.
    while (x < plane.length && p < limit) {
        const Run run = run_of(*p++);
        if (run.pixels == 0) {
            messages.mangled_control();
        }
        p += run.data;
        x += run.pixels;
    }
    from = p;
    return x;
}

// The next run, copied out of the stream, which refills its buffer as it
// needs (past the end of the data the run's bytes read as 255), and decoded
// from the copy.
std::uint32_t decode_copied_run(InputStream& stream, const PlaneRow& plane, std::uint32_t x, BodyMessages& messages)
{
    std::uint8_t run[LONGEST_RUN_BYTES];
    run[0] = stream.read_byte();
    stream.read_bytes_or_255(run + 1, run_bytes(run[0]) - 1);
    const std::uint8_t* p = run;
    return decode_runs(p, run + 1, plane, x, messages);
}

// The runs are decoded in place from the stream's buffer while a whole run is
// sure to be there; near the buffer's end, one by one from a copy.
void decode_byterun1_plane_row(InputStream& stream, const PlaneRow& plane, BodyMessages& messages)
{
    std::uint32_t x = 0;
    while (x < plane.length) {
        const std::span<const std::uint8_t> buffered = stream.buffered();
        if (buffered.size() < LONGEST_RUN_BYTES) {
            x = decode_copied_run(stream, plane, x, messages);
            continue;
        }
        const std::uint8_t* p = buffered.data();
        x = decode_runs(p, buffered.data() + buffered.size() - (LONGEST_RUN_BYTES - 1), plane, x, messages);
        stream.consume(static_cast<std::size_t>(p - buffered.data()));
    }
}

// Notes where a ByteRun1 plane row begins, from the body's first byte; a row
// that begins 4 GiB or more from it, or no room for the note, leaves the walk
// unplaced.
void note_row_start(BodyWalk& walk, std::uint64_t at)
{
    if (!walk.placed) {
        return;
    }
    if (walk.rows == walk.capacity) {
        const std::uint64_t more = std::max<std::uint64_t>(1024, 2 * walk.capacity);
        auto bigger = more * sizeof(std::uint32_t) <= walk.max_buffer_bytes ? allocate_array<std::uint32_t>(more)
                                                                              : nullptr;
        if (!bigger) {
            walk.placed = false;
            return;
        }
        if (walk.rows > 0) {
            std::memcpy(bigger.get(), walk.row_starts.get(), static_cast<std::size_t>(walk.rows) * sizeof(std::uint32_t));
        }
        walk.row_starts = std::move(bigger);
        walk.capacity = more;
    }
    const std::uint64_t offset = at - walk.start;
    if (at < walk.start || offset > UINT32_MAX) {
        walk.placed = false;
        return;
    }
    walk.row_starts[static_cast<std::size_t>(walk.rows++)] = static_cast<std::uint32_t>(offset);
}

// What one body's rows are read with. A walk (noting) reads every row whole
// and keeps none of it; a drawing after a walk (walked) reads each ByteRun1
// plane row where the walk found it, only as far as its kept bytes, and skips
// the mask rows.
struct BodyReader {
    InputStream& stream;
    BodyMessages& messages;
    bool byterun1;
    std::uint32_t length;  // bytes of a stored row
    std::uint32_t kept;    // the bytes under the columns the sink takes
    BodyWalk* noting = nullptr;
    const BodyWalk* walked = nullptr;
    std::uint64_t next = 0;  // the walked plane row read next

    [[nodiscard]] bool reads_walked_rows() const { return walked != nullptr && byterun1; }

    void plane_row(std::uint8_t* row) { read_row(row, true); }

    void mask_row(std::uint8_t* row)
    {
        if (!reads_walked_rows()) {
            read_row(row, false);
        }
    }

    void read_row(std::uint8_t* row, bool noted)
    {
        if (reads_walked_rows() && next < walked->rows) {
            stream.seek_absolute(walked->start + walked->row_starts[static_cast<std::size_t>(next++)]);
            decode_byterun1_plane_row(stream, PlaneRow{row, kept, kept}, messages);
            return;
        }
        const PlaneRow plane{row, kept, length};
        if (byterun1) {
            if (noting != nullptr && noted) {
                note_row_start(*noting, stream.read_position());
            }
            decode_byterun1_plane_row(stream, plane, messages);
        } else {
            decode_raw_plane_row(stream, plane);
        }
    }
};

// Room for `bytes` of plane rows in the body's buffer, keeping its first
// `keep` bytes. With nothing to keep, the old buffer goes before the new one
// is asked for: a body replaces the one before it.
bool make_room(BodyPixels& body, std::uint64_t bytes, std::uint64_t keep)
{
    if (body.planes && bytes <= body.capacity) {
        return true;
    }
    if (keep == 0) {
        body.planes.reset();
        body.capacity = 0;
    }
    auto bigger = allocate_bytes(bytes, body.max_buffer_bytes);
    if (!bigger) {
        return false;
    }
    if (keep > 0) {
        std::memcpy(bigger.get(), body.planes.get(), static_cast<std::size_t>(keep));
    }
    body.planes = std::move(bigger);
    body.capacity = bytes;
    return true;
}

// The eight pixels of byte i of the plane rows from plane `first` on, at most
// eight planes: byte j holds pixel 8i + j, plane first + k in bit k.
std::uint64_t eight_pixels(const PlaneRows& planes, std::uint32_t i, int first, int count)
{
    std::uint64_t eight = 0;
    for (int k = 0; k < count; ++k) {
        eight |= SPREAD.entry[planes[static_cast<std::size_t>(first + k)][i]] << k;
    }
    return eight;
}

void indexed_pixels(const PlaneRows& planes, std::uint32_t columns, int nPlanes, std::uint8_t* row)
{
    for (std::uint32_t i = 0; i * 8 < columns; ++i) {
        const std::uint64_t eight = eight_pixels(planes, i, 0, nPlanes);
        const std::uint32_t count = std::min<std::uint32_t>(8, columns - i * 8);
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
void colour_pixels(const PlaneRows& planes, std::uint32_t columns, std::uint8_t* row)
{
    for (std::uint32_t i = 0; i * 8 < columns; ++i) {
        const std::uint32_t count = std::min<std::uint32_t>(8, columns - i * 8);
        for (std::uint32_t c = 0; c < 3; ++c) {
            const std::uint64_t eight = eight_pixels(planes, i, static_cast<int>(8 * c), 8);
            for (std::uint32_t j = 0; j < count; ++j) {
                row[3 * (i * 8 + j) + c] = static_cast<std::uint8_t>(eight >> (8 * j));
            }
        }
    }
}

// Where the picture rows of a body go: nowhere in a walk.
struct RowTargets {
    RowSink* sink;
    int nPlanes;

    // The next picture row, made from one row of each plane; false when there
    // is no memory for it.
    [[nodiscard]] bool hand_on(const PlaneRows& planes) const
    {
        if (sink == nullptr) {
            return true;
        }
        std::uint8_t* row = next_row(*sink);
        if (row == nullptr) {
            return false;
        }
        planes_to_pixels(planes, row_columns(*sink), nPlanes, row);
        commit_row(*sink);
        return true;
    }
};

// False when there is no memory for the plane rows or a picture row.
bool decode_interleaved(BodyReader& reader, const BitmapHeader& header, const RowTargets& targets,
                        BodyPixels& body)
{
    const int planes = header.nPlanes();
    const bool mask = header.masking() == MASK_HAS_MASK;
    // One row of each plane, and the mask row behind them.
    const std::uint64_t kept = reader.kept;
    if (!make_room(body, (static_cast<std::uint64_t>(planes) + 1) * kept, 0)) {
        return false;
    }
    PlaneRows rows{};
    for (int k = 0; k < planes; ++k) {
        rows[static_cast<std::size_t>(k)] = body.planes.get() + static_cast<std::uint64_t>(k) * kept;
    }
    std::uint8_t* dropped = body.planes.get() + static_cast<std::uint64_t>(planes) * kept;
    for (std::uint32_t y = 0; y < header.h(); ++y) {
        if (reader.stream.at_end()) {
            // Every byte from here on reads as 255: all plane bits set.
            set_all_planes(planes, body.fill);
            body.cut_short = true;
            return true;
        }
        for (int k = 0; k < planes; ++k) {
            reader.plane_row(body.planes.get() + static_cast<std::uint64_t>(k) * kept);
        }
        if (mask) {
            reader.mask_row(dropped);
        }
        if (reader.walked != nullptr && reader.stream.failed()) {
            return true;  // a row read after a failed read is not drawn
        }
        if (!targets.hand_on(rows)) {
            return false;
        }
    }
    return true;
}

// A PBM row is its pixels: the kept bytes go to the sink as they are. False
// when there is no memory for a picture row.
bool decode_chunky(BodyReader& reader, const BitmapHeader& header, const RowTargets& targets, BodyPixels& body)
{
    std::uint8_t nowhere = 0;  // a walk keeps no byte
    for (std::uint32_t y = 0; y < header.h(); ++y) {
        if (reader.stream.at_end()) {
            set_all_planes(PBM_PLANES, body.fill);
            body.cut_short = true;
            return true;
        }
        std::uint8_t* row = targets.sink == nullptr ? &nowhere : next_row(*targets.sink);
        if (row == nullptr) {
            return false;
        }
        reader.plane_row(row);
        if (reader.walked != nullptr && reader.stream.failed()) {
            return true;
        }
        if (targets.sink != nullptr) {
            commit_row(*targets.sink);
        }
    }
    return true;
}

// An ACBM body, plane after plane: a picture row is complete only with its
// row of the last plane. The rows of every other plane that gives the pixels
// bits are held as they are decoded, their kept bytes (the bytes under the
// columns the sink takes), in a buffer that grows with the rows decoded, never
// ahead of them: its memory follows the data, not the w x h that the header
// declares. A plane row costs at least a byte of the body uncompressed, and 2
// bytes for each 128 of ByteRun1, so it holds at most 64 bytes per byte read
// (twice that while the buffer doubles); the 24 colour planes of a 32-plane
// picture of 65535 x 65535 pixels, 12 GiB, at most. The rows of the last
// plane then complete the picture rows one by one; the alpha planes of a deep
// body are decoded into the same row and dropped.
struct PlaneStore {
    // Where the rows lie in the body's buffer, in rows of `kept` bytes: a row
    // of ones (a plane that the data never reached), the row of the last plane
    // being decoded, then row y of plane k at HELD_START + k x height + y.
    static constexpr std::uint64_t ONES = 0;
    static constexpr std::uint64_t LAST_PLANE = 1;
    static constexpr std::uint64_t HELD_START = 2;

    BodyPixels& body;
    int planes;
    std::uint32_t height;
    std::uint32_t kept;

    // The planes held, 0 up to this one: all but the last, and of a deep
    // body with alpha the colour planes alone.
    [[nodiscard]] int held_planes() const
    {
        return planes > MAX_INDEXED_PLANES ? std::min(planes - 1, DEEP_PLANES) : planes - 1;
    }

    [[nodiscard]] std::uint64_t offset(int k, std::uint32_t y) const
    {
        return (HELD_START + static_cast<std::uint64_t>(k) * height + y) * kept;
    }

    bool begin()
    {
        if (!make_room(body, HELD_START * kept, 0)) {
            return false;
        }
        std::memset(body.planes.get() + ONES * kept, 0xFF, kept);
        return true;
    }

    // Where row y of plane k is decoded to; null when no room can be made.
    std::uint8_t* slot(int k, std::uint32_t y)
    {
        if (k >= held_planes()) {
            return body.planes.get() + LAST_PLANE * kept;
        }
        const std::uint64_t end = offset(k, y) + kept;
        if (end > body.capacity) {
            const std::uint64_t whole = offset(held_planes(), 0);
            if (!make_room(body, std::min(whole, std::max(end, 2 * body.capacity)), offset(k, y))) {
                return nullptr;
            }
        }
        return body.planes.get() + offset(k, y);
    }

    // Row y of every plane, as far as the data has reached: planes before
    // `plane`, and `plane` itself above `row`, were read; the rest read as 1s.
    // With `plane` past the last plane, every plane was read.
    [[nodiscard]] PlaneRows rows_of(std::uint32_t y, int plane, std::uint32_t row) const
    {
        PlaneRows rows{};
        for (int k = 0; k < planes; ++k) {
            const bool read = k < plane || (k == plane && y < row);
            const std::uint64_t at = !read ? ONES * kept : k >= held_planes() ? LAST_PLANE * kept : offset(k, y);
            rows[static_cast<std::size_t>(k)] = body.planes.get() + at;
        }
        return rows;
    }
};

// The rows not yet handed on when the data ends at row y of plane k: every bit
// from there on reads as 1, this plane's from row y on and every later plane's
// in every row. The rows above y were handed on already if k is the last
// plane; if k is the first, the rows from y on have no bit of data and are
// the body's fill.
bool hand_on_rows_cut_short(const PlaneStore& store, int k, std::uint32_t y, const BitmapHeader& header,
                            const RowTargets& targets, BodyPixels& body)
{
    const int planes = header.nPlanes();
    const std::uint32_t first = k + 1 == planes ? y : 0;
    const std::uint32_t rows = k == 0 ? y : header.h();
    if (k == 0) {
        set_all_planes(planes, body.fill);
    }
    for (std::uint32_t r = first; r < rows; ++r) {
        if (!targets.hand_on(store.rows_of(r, k, y))) {
            return false;
        }
    }
    return true;
}

bool decode_plane_after_plane(BodyReader& reader, const BitmapHeader& header, const RowTargets& targets,
                              BodyPixels& body)
{
    const int planes = header.nPlanes();
    PlaneStore store{body, planes, header.h(), reader.kept};
    if (!store.begin()) {
        return false;
    }
    for (int k = 0; k < planes; ++k) {
        for (std::uint32_t y = 0; y < header.h(); ++y) {
            if (reader.stream.at_end()) {
                body.cut_short = true;
                return hand_on_rows_cut_short(store, k, y, header, targets, body);
            }
            std::uint8_t* plane_row = store.slot(k, y);
            if (plane_row == nullptr) {
                return false;
            }
            reader.plane_row(plane_row);
            if (k + 1 == planes && !targets.hand_on(store.rows_of(y, planes, 0))) {
                return false;
            }
        }
    }
    return true;
}

bool begin_body_rows(const BitmapHeader& header, RowSink& sink)
{
    use_pixel_shape(sink, header.xAspect(), header.yAspect());
    // At most 80 x 65535 pixels, held or fitted.
    return begin_rows(sink, header.w(), header.h(), body_format(header.nPlanes()), RowOrder::TopDown, true);
}

void no_room(OutputWriter& out) { out.write_message("\tno VGA buffer allocated\n!"); }

constexpr std::string_view UNKNOWN_COMPRESSION = "\tUnknown Compression Algorithm\n";

std::string raw_message(std::uint32_t length) { return "raw-bw=" + std::to_string(length); }

// Bytes of a stored row: a plane row, or a PBM row of w bytes made even.
std::uint32_t stored_row_bytes(const BitmapHeader& header, BodyLayout layout)
{
    return layout == BodyLayout::Chunky ? std::uint32_t{header.w()} + (header.w() & 1U) : row_bytes(header.w());
}

// A body of no width reads nothing, and with no planes (and no mask) every
// pixel is 0: neither needs a pass over its rows.
bool reads_nothing(const BitmapHeader& header, BodyLayout layout)
{
    return header.w() == 0 ||
           (header.nPlanes() == 0 && (layout == BodyLayout::PlaneAfterPlane || header.masking() != MASK_HAS_MASK));
}

// The body's rows, by its layout; false when there is no memory for them.
bool read_rows(BodyReader& reader, const BitmapHeader& header, BodyLayout layout, const RowTargets& targets,
               BodyPixels& body)
{
    switch (layout) {
    case BodyLayout::Interleaved:
        return decode_interleaved(reader, header, targets, body);
    case BodyLayout::PlaneAfterPlane:
        return decode_plane_after_plane(reader, header, targets, body);
    case BodyLayout::Chunky:
        return decode_chunky(reader, header, targets, body);
    }
    return false;
}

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

void planes_to_pixels(const PlaneRows& planes, std::uint32_t columns, int nPlanes, std::uint8_t* row)
{
    if (nPlanes <= MAX_INDEXED_PLANES) {
        indexed_pixels(planes, columns, nPlanes, row);
    } else {
        colour_pixels(planes, columns, row);
    }
}

namespace {

// An uncompressed body from a file of known length, walked without a read:
// where its rows lie follows from the header. A row that begins at or past
// the file's end is fill, as the decoder finds it; the stream goes where the
// decoder's seeks past each row would take it, or, past the end, to the end.
void walk_raw_body(InputStream& stream, const BitmapHeader& header, BodyLayout layout, std::uint32_t length,
                   BodyPixels& body, BodyWalk& walk)
{
    const bool mask = layout == BodyLayout::Interleaved && header.masking() == MASK_HAS_MASK;
    const std::uint64_t rows = layout == BodyLayout::Chunky ? 1 : std::uint64_t{header.nPlanes()} + (mask ? 1 : 0);
    const std::uint64_t row = rows * length;  // the stored rows of one picture row
    const std::uint64_t size = stream.size().value_or(0);
    const std::uint64_t h = header.h();
    const std::uint64_t last_row = layout == BodyLayout::PlaneAfterPlane ? h * row - length : (h - 1) * row;
    if (h == 0) {
        walk.drawable = false;
        return;
    }
    if (walk.start + last_row >= size) {
        set_all_planes(layout == BodyLayout::Chunky ? PBM_PLANES : header.nPlanes(), body.fill);
        body.cut_short = true;
        stream.seek_absolute(std::max(size, walk.start));
        return;
    }
    stream.seek_absolute(walk.start + h * row);
    walk.drawable = layout != BodyLayout::PlaneAfterPlane;
}

}  // namespace

void walk_ilbm_body(InputStream& stream, const BitmapHeader& header, BodyLayout layout, BodyPixels& body,
                    BodyWalk& walk, OutputWriter* out)
{
    std::memset(body.fill, 0, sizeof body.fill);
    body.cut_short = false;
    walk.start = stream.read_position();
    walk.rows = 0;
    walk.mangled = 0;
    walk.placed = true;
    walk.drawable = false;
    const int planes = header.nPlanes();
    if (!readable_depth(planes, layout)) {
        return;
    }
    const std::uint8_t compression = header.compression();
    if (compression > 1) {
        if (out != nullptr) {
            out->write_message(UNKNOWN_COMPRESSION);
        }
        return;
    }
    const std::uint32_t length = stored_row_bytes(header, layout);
    if (compression == 0 && out != nullptr) {
        out->write_message(raw_message(length));
    }
    if (reads_nothing(header, layout)) {
        return;
    }
    if (compression == 0) {
        walk_raw_body(stream, header, layout, length, body, walk);
        return;
    }
    BodyMessages messages{out};
    BodyReader reader{stream, messages, true, length, 0, &walk};
    const bool read = read_rows(reader, header, layout, RowTargets{nullptr, planes}, body);
    walk.mangled = messages.mangled;
    walk.drawable = read && walk.placed && !body.cut_short && walk.mangled == 0 && header.h() > 0 &&
                    layout != BodyLayout::PlaneAfterPlane;
}

bool decode_ilbm_body(InputStream& stream, const BitmapHeader& header, BodyLayout layout, RowSink& sink,
                      BodyPixels& body, OutputWriter& out, const BodyWalk* walked)
{
    std::memset(body.fill, 0, sizeof body.fill);
    body.cut_short = false;
    const int planes = header.nPlanes();
    if (!readable_depth(planes, layout)) {
        return false;  // the walk skips such bodies
    }
    if (!begin_body_rows(header, sink)) {
        no_room(out);
        return false;
    }
    if (walked != nullptr) {
        rows_are_final(sink, planes);
    }
    const std::uint8_t compression = header.compression();
    if (compression > 1) {
        // Nothing is decoded: the picture shows palette entry 0 throughout
        // (black in a deep one).
        out.write_message(UNKNOWN_COMPRESSION);
        return true;
    }
    const std::uint32_t columns = row_columns(sink);
    const std::uint32_t length = stored_row_bytes(header, layout);
    BodyMessages messages{&out};
    BodyReader reader{stream,   messages, compression == 1, length, layout == BodyLayout::Chunky ? columns : (columns + 7) / 8,
                      nullptr, walked};
    if (compression == 0) {
        out.write_message(raw_message(length));
    }
    if (reads_nothing(header, layout)) {
        return true;
    }
    if (!read_rows(reader, header, layout, RowTargets{&sink, planes}, body)) {
        no_room(out);
        return false;
    }
    return true;
}

}  // namespace kelvorn
