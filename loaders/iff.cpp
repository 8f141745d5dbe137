// IFF container reader for pictures whose form type ends in "BM" (ILBM, ACBM)
// or is "PBM " (one byte per pixel).
//
// Layout, all numbers big-endian:
//   file header (12 bytes)   group_id (FORM; not examined), form_size (signed
//                            32 bits), form_type (bytes 10 and 11 "BM", or
//                            bytes 8 to 11 "PBM ")
//   chunks                   chunk_id (4 characters), chunk_size (unsigned 32 bits,
//                            the pad byte of an odd size not counted), data, pad byte
//
// Chunks are told apart by the third and fourth characters of their ids:
//   "HD" bitmap header (BMHD: w, h, x, y, nPlanes, masking, compression, ...),
//   "AP" colour map (CMAP: r, g, b per entry), "DY" and "IT" bodies (BODY
// interleaved, ABIT plane after plane; both chunky in a PBM); every other
// chunk is skipped, but a CAMG chunk's display mode is noted first. The last
// one decides, for the planes of an ILBM or ACBM (not for a PBM): Extra
// Half-Brite (0x80) makes colours 32..63 of a 6-plane picture the halves of
// 0..31, and hold-and-modify (0x800) turns the pixel values of 6 or 8 planes
// into colours (ham_row), which wins over Extra Half-Brite; a sink that fits
// the picture takes the colours of a body begun under HAM as they come
// (read_body). A deep body (24 or 32 planes) gives colours of its own, and its
// picture no palette.
//
// walk_position counts the 12 header bytes and, per chunk, 8 + chunk_size,
// pad bytes left out, in wrapping signed 32-bit arithmetic; the walk goes on
// while it is below form_size. Since form_size leaves out the first 8 bytes
// of the file, the walk stops 8 bytes early, one byte later per odd chunk.
#include <algorithm>
#include <cstring>

#include "loaders/byte_order.hpp"
#include "loaders/ilbm.hpp"
#include "loaders/loaders.hpp"

namespace kelvorn {

namespace {

constexpr std::uint32_t FILE_HEADER_BYTES = 12;
constexpr std::uint32_t CHUNK_HEADER_BYTES = 8;
constexpr std::uint64_t PALETTE_BYTES = 3 * PALETTE_ENTRIES;

// The display mode bits of a CAMG chunk that change what the pixels mean.
constexpr std::uint32_t CAMG_EXTRA_HALF_BRITE = 0x80;
constexpr std::uint32_t CAMG_HOLD_AND_MODIFY = 0x800;
constexpr std::uint32_t CAMG_MODE_BYTES = 4;
// Extra Half-Brite shows colours 32..63 as the halves of 0..31, with 6 planes.
constexpr int EHB_PLANES = 6;
constexpr std::size_t EHB_COLOURS = 32;
// Hold-and-modify has 6 planes (HAM6) or 8 (HAM8).
constexpr int HAM6_PLANES = 6;
constexpr int HAM8_PLANES = 8;

// What the pixels of a loaded picture are.
enum class PixelKind {
    Indexed,  // palette indices
    Ham,      // hold-and-modify values, turned into colours at the end
    Deep,     // colours, from 24 or 32 planes
};

// What one load has gathered so far.
struct IffLoad {
    bool chunky = false;                            // a PBM: one byte per pixel
    BitmapHeader header;                            // the latest BMHD, zero until one is read
    std::uint8_t palette_bytes[PALETTE_BYTES] = {};  // r, g, b from entry 0 on
    BodyPixels body;                                // from the last body chunk
    bool has_body = false;                          // the last body chunk gave pixels
    LoadFailure no_body{Refusal::IffNoBody};        // why it gave none
    BitmapHeader body_header;                       // the header those pixels were decoded with
    std::uint32_t camg_mode = 0;                    // the last CAMG chunk's mode
    std::int32_t walk_position = FILE_HEADER_BYTES;
    // A Fit sink's second reading of the last body, begun under HAM: its
    // colours, row by row (read_body), and the colour of the rows the data
    // never reached.
    RowSink ham_colours;
    bool has_ham_colours = false;
    std::uint8_t ham_fill[MAX_PIXEL_BYTES] = {};
};

// True for an IFF picture, whose form_size and kind it reads.
bool check_iff_header(InputStream& stream, std::int32_t& form_size, bool& chunky)
{
    std::uint8_t bytes[FILE_HEADER_BYTES] = {};
    if (!stream.read_block(bytes, sizeof bytes)) {
        return false;
    }
    form_size = static_cast<std::int32_t>(read_be32(bytes + 4));
    chunky = std::memcmp(bytes + 8, "PBM ", 4) == 0;
    return chunky || (bytes[10] == 'B' && bytes[11] == 'M');
}

void skip_chunk(InputStream& stream, std::uint32_t chunk_size)
{
    stream.seek_relative(std::int64_t{chunk_size} + (chunk_size & 1U));
}

void read_bitmap_header(InputStream& stream, BitmapHeader& header)
{
    // Exactly 20 bytes, whatever chunk_size says; a short read keeps the old tail.
    stream.read_block(header.bytes, sizeof header.bytes);
}

void read_colour_map(InputStream& stream, std::uint32_t chunk_size,
                     std::uint8_t (&palette_bytes)[PALETTE_BYTES])
{
    // The pad byte of an odd map is read too and lands in the next component.
    const std::uint64_t n = std::uint64_t{chunk_size} + (chunk_size & 1U);
    const std::uint64_t kept = std::min(n, PALETTE_BYTES);
    stream.read_block(palette_bytes, static_cast<std::size_t>(kept));
    if (n > kept) {
        // Bytes beyond the 256 entries have no place: skip to the next chunk.
        stream.seek_relative(static_cast<std::int64_t>(n - kept));
    }
}

// The display mode; a chunk too short to hold one, or cut off by the end of
// the file, leaves the mode of an earlier CAMG in force.
void read_display_mode(InputStream& stream, std::uint32_t chunk_size, std::uint32_t& mode)
{
    if (chunk_size < CAMG_MODE_BYTES) {
        skip_chunk(stream, chunk_size);
        return;
    }
    std::uint8_t bytes[CAMG_MODE_BYTES];
    if (stream.read_block(bytes, sizeof bytes)) {
        mode = read_be32(bytes);
    }
    skip_chunk(stream, chunk_size - CAMG_MODE_BYTES);  // odd exactly when chunk_size is
}

// What the pixels of a body of this header are under the display mode read so far.
PixelKind pixel_kind(const IffLoad& load, const BitmapHeader& header)
{
    const int planes = header.nPlanes();
    if (planes > MAX_INDEXED_PLANES) {
        return PixelKind::Deep;
    }
    // A PBM's pixels are palette indices whatever its display mode.
    const bool ham = !load.chunky && (load.camg_mode & CAMG_HOLD_AND_MODIFY) != 0;
    return ham ? PixelKind::Ham : PixelKind::Indexed;
}

// The palette of pixels of that kind, of a body of this header, under the
// CMAP and display mode read so far.
Palette make_palette(const IffLoad& load, const BitmapHeader& header, PixelKind kind)
{
    Palette palette{};
    if (kind == PixelKind::Deep) {
        return palette;  // the pixels are colours; entry 0, shown outside the picture, is black
    }
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        const std::uint8_t* rgb = load.palette_bytes + 3 * k;
        palette[k] = Rgb{rgb[0], rgb[1], rgb[2]};
    }
    const bool half_brite = !load.chunky && (load.camg_mode & CAMG_EXTRA_HALF_BRITE) != 0;
    if (kind == PixelKind::Indexed && half_brite && header.nPlanes() == EHB_PLANES) {
        // The display has no colour registers 32..63 in this mode: it always
        // shows the halves of 0..31 there, whatever the CMAP holds.
        for (std::size_t k = 0; k < EHB_COLOURS; ++k) {
            const Rgb c = palette[k];
            palette[EHB_COLOURS + k] = Rgb{static_cast<std::uint8_t>(c.r / 2),
                                           static_cast<std::uint8_t>(c.g / 2),
                                           static_cast<std::uint8_t>(c.b / 2)};
        }
    }
    return palette;
}

bool ham_depth(int planes) { return planes == HAM6_PLANES || planes == HAM8_PLANES; }

// The body's rows, decoded into the sink: palette indices, with the palette as
// it stands for a Fit sink (a CMAP behind the body comes too late for its
// averages), or a deep body's colours.
//
// A Fit sink needs the colours of each row as the row comes, and so cannot
// wait for the last CAMG, which decides whether the values are
// hold-and-modify (finish_ham_rows, at the end, serves the keeping sink).
// Under it, a body that begins under HAM is read both ways at once: as
// palette indices into the sink, and as the colours the values make with the
// palette known at the body's start into ham_colours, row by row. A last
// CAMG without HAM takes the first, so such a picture fits as it did before
// HAM was read; one with HAM the second. A HAM CAMG that comes only behind
// the BODY is too late for the colours: under --fit such a picture is the
// indexed one.
void read_body(InputStream& stream, std::uint32_t chunk_size, BodyLayout layout, IffLoad& load,
               RowSink& sink, OutputWriter& out)
{
    const int planes = load.header.nPlanes();
    if (!readable_depth(planes, layout)) {
        // No pixels, and the walk goes on at the next chunk instead of reading
        // the body as chunk headers.
        load.has_body = false;
        load.no_body = layout == BodyLayout::Chunky ? LoadFailure{Refusal::IffPbmPlanes}
                                                    : LoadFailure{Refusal::IffDeepPlanes, planes};
        skip_chunk(stream, chunk_size);
        return;
    }
    use_palette(sink, make_palette(load, load.header, PixelKind::Indexed));
    load.ham_colours = RowSink{};  // an earlier body's colours go
    load.has_ham_colours = sink.kind == SinkKind::Fit && pixel_kind(load, load.header) == PixelKind::Ham &&
                           ham_depth(planes);
    if (load.has_ham_colours) {
        load.ham_colours.kind = sink.kind;
        const Palette palette = make_palette(load, load.header, PixelKind::Ham);
        const HamColours ham{load.ham_colours, palette};
        load.has_body = decode_ilbm_body(stream, load.header, layout, sink, load.body, out, &ham);
        ham_row(load.body.fill, 1, planes, palette, load.ham_fill);
    } else {
        load.has_body = decode_ilbm_body(stream, load.header, layout, sink, load.body, out);
    }
    load.no_body = LoadFailure{Refusal::IffNoMemory};
    load.body_header = load.header;
}

// Reads one chunk; false when its header cannot be read whole (the file has ended).
bool read_chunk(InputStream& stream, IffLoad& load, RowSink& sink, OutputWriter& out)
{
    std::uint8_t chunk_header[CHUNK_HEADER_BYTES];
    if (!stream.read_block(chunk_header, sizeof chunk_header)) {
        return false;
    }
    const std::uint32_t chunk_size = read_be32(chunk_header + 4);
    load.walk_position = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(load.walk_position) + CHUNK_HEADER_BYTES + chunk_size);

    const char third = static_cast<char>(chunk_header[2]);
    const char fourth = static_cast<char>(chunk_header[3]);
    if (std::memcmp(chunk_header, "CAMG", 4) == 0) {
        read_display_mode(stream, chunk_size, load.camg_mode);
    } else if (third == 'H' && fourth == 'D') {
        read_bitmap_header(stream, load.header);
    } else if (third == 'A' && fourth == 'P') {
        read_colour_map(stream, chunk_size, load.palette_bytes);
    } else if (third == 'D' && fourth == 'Y') {
        read_body(stream, chunk_size, load.chunky ? BodyLayout::Chunky : BodyLayout::Interleaved, load, sink, out);
    } else if (third == 'I' && fourth == 'T') {
        read_body(stream, chunk_size, load.chunky ? BodyLayout::Chunky : BodyLayout::PlaneAfterPlane, load, sink,
                  out);
    } else {
        skip_chunk(stream, chunk_size);
    }
    return true;
}

// Why a walk that has ended gave no picture; None when it gave one.
LoadFailure failure_after_walk(const InputStream& stream, const IffLoad& load, std::int32_t form_size)
{
    if (stream.failed()) {
        return LoadFailure{Refusal::ReadError};
    }
    if (form_size <= static_cast<std::int32_t>(FILE_HEADER_BYTES)) {
        return LoadFailure{Refusal::IffEmptyForm};
    }
    if (!load.has_body) {
        return load.no_body;
    }
    const int planes = load.body_header.nPlanes();
    if (pixel_kind(load, load.body_header) == PixelKind::Ham && !ham_depth(planes)) {
        return LoadFailure{Refusal::IffHamPlanes, planes};
    }
    return LoadFailure{Refusal::None};
}

// The body's hold-and-modify values, as the sink holds them, handed to it
// again as the colours they stand for. Each colour follows from the values
// left of it alone, so the sink's columns are all it needs. A row the data
// never reached is one value throughout, and so one colour: after the first
// pixel, every pixel takes what the one before it took, or changes the same
// channel to the same value.
bool finish_ham_rows(RowSink& sink, const IffLoad& load, const Palette& palette, Picture& picture)
{
    const int planes = load.body_header.nPlanes();
    const std::uint32_t columns = row_columns(sink);
    Picture values;
    finish_rows(sink, load.body.fill, values);
    const auto rows = static_cast<std::uint64_t>(values.stored_end - values.stored_top);
    const std::uint16_t height = load.body_header.h();
    if (!begin_rows(sink, load.body_header.w(), height, PixelFormat::Rgb, RowOrder::TopDown, rows == height)) {
        return false;
    }
    for (std::uint64_t y = 0; y < rows; ++y) {
        std::uint8_t* row = next_row(sink);
        if (row == nullptr) {
            return false;
        }
        ham_row(values.pixels.get() + y * columns, columns, planes, palette, row);
        commit_row(sink);
    }
    std::uint8_t fill[MAX_PIXEL_BYTES];
    ham_row(load.body.fill, 1, planes, palette, fill);
    finish_rows(sink, fill, picture);
    return true;
}

}  // namespace

LoadResult load_iff_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                            OutputWriter& out)
{
    std::int32_t form_size = 0;
    IffLoad load;
    if (!check_iff_header(stream, form_size, load.chunky)) {
        failure = LoadFailure{stream.failed() ? Refusal::ReadError : Refusal::NotAPicture};
        return stream.failed() ? LoadResult::Failed : LoadResult::NotThisFormat;
    }
    // Every chunk read moves the stream at least 8 bytes on, so the end of the
    // file ends the walk even where walk_position has wrapped.
    while (load.walk_position < form_size && read_chunk(stream, load, sink, out)) {
    }
    failure = failure_after_walk(stream, load, form_size);
    if (failure.reason != Refusal::None) {
        return LoadResult::Failed;
    }
    const PixelKind kind = pixel_kind(load, load.body_header);
    picture.width = load.body_header.w();
    picture.height = load.body_header.h();
    picture.depth = load.body_header.nPlanes();
    picture.palette = make_palette(load, load.body_header, kind);
    picture.pixel_width = load.body_header.xAspect();
    picture.pixel_height = load.body_header.yAspect();
    if (kind == PixelKind::Ham && load.has_ham_colours) {
        finish_rows(load.ham_colours, load.ham_fill, picture);
    } else if (kind != PixelKind::Ham || sink.kind == SinkKind::Fit) {
        finish_rows(sink, load.body.fill, picture);
    } else if (!finish_ham_rows(sink, load, picture.palette, picture)) {
        failure = LoadFailure{Refusal::IffNoMemory};
        return LoadResult::Failed;
    }
    return LoadResult::Loaded;
}

}  // namespace kelvorn
