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
// interleaved, ABIT plane after plane; a PBM holds its pixels in a chunky
// BODY alone, and skips an ABIT as other readers of the form do); every other
// chunk is skipped, but a CAMG chunk's display mode is noted first. The last
// one decides, for the planes of an ILBM or ACBM (not for a PBM): Extra
// Half-Brite (0x80) makes colours 32..63 of a 6-plane picture the halves of
// 0..31, and hold-and-modify (0x800) turns the pixel values of 6 or 8 planes
// into colours (a stage in front of the sink, ham_stage), which wins over
// Extra Half-Brite. A deep body (24 or 32 planes) gives colours of its own, and its
// picture no palette.
//
// From a file that can seek, into a sink that draws rows as they come, the
// chunks are walked twice where the last body can be drawn so (BodyReading):
// once to learn, without a pixel or a message, where each body ends and what
// the whole file says of the last one, and once to write the diagnostics and
// draw that body under the palette and display mode the file ends with. An
// uncompressed body's rows are placed by arithmetic, a ByteRun1 body's by a
// walk of its control bytes that notes where each plane row begins.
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
    Ham,      // hold-and-modify values, turned into colours by a stage
    Deep,     // colours, from 24 or 32 planes
};

// How the walk reads the bodies it meets. A picture from a file that can
// seek is walked twice when it can be drawn as its rows arrive: first
// learning what the file holds, keeping no pixel and writing nothing, then
// again from the first chunk, writing the diagnostics of the bodies as they
// come and drawing the last body, under the palette and display mode that the
// whole file gives it. Since every diagnostic comes from a body, and the last
// body is drawn only where it writes none after its rows begin, the
// diagnostics come ahead of the art, as they do when the rows are kept.
enum class BodyReading : std::uint8_t {
    Decode,  // into the sink, the diagnostics written as they arise
    Learn,   // silent and pixel-free: where each body ends, whether the last can be drawn
    Replay,  // the diagnostics written, pixel-free, up to the last body, which is drawn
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
    BodyReading reading = BodyReading::Decode;
    std::uint64_t bodies = 0;          // body chunks met
    BodyWalk walk;                     // Learn: of the body that gave the pixels; Replay: of the drawn body
    std::uint64_t walked_body = 0;     // which body that is, counted from 1
    bool walk_ended = false;           // Learn: an ACBM body met; Replay: the drawn body read
    bool keeping_fits = true;          // Learn: every body could have been kept within the limits
    Palette drawn_palette{};           // Replay: the palette and stage of the whole file
    RowStage drawn_stage;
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

// The stage that turns a body's values into colours: hold-and-modify, for
// pixels of that kind and depth, with this palette; else none.
RowStage stage_for(PixelKind kind, int planes, const Palette& palette)
{
    return kind == PixelKind::Ham && ham_depth(planes) ? ham_stage(palette, planes) : RowStage{};
}

// Whether keeping the rows of a body of this header, and their colours under
// a stage, would ask for no buffer above the limit: then a body drawn instead
// of kept writes what a kept one would, "no VGA buffer allocated" never among it.
bool keeping_fits(const BitmapHeader& header, BodyLayout layout, std::uint64_t limit)
{
    const std::uint64_t held = held_columns(header.w());
    const std::uint64_t kept = layout == BodyLayout::Chunky ? held : (held + 7) / 8;
    const std::uint64_t rows = (std::uint64_t{header.h()} + 1) * held * MAX_PIXEL_BYTES;
    const std::uint64_t plane_rows = (std::uint64_t{header.nPlanes()} + 1) * kept;
    return std::max(rows, plane_rows) <= limit;
}

// Drawing a ByteRun1 body as its rows arrive reads it twice, since the walk
// must have passed its last byte before the first line: that costs more
// than keeping its drawn columns (some 10% of the time of an 8-plane picture
// of 2048 x 2048, a third of a HAM8 one) until they take about 1 MiB, some
// 3,300 rows of 80 columns (values and the colours of HAM). An uncompressed
// body is walked without a read.
constexpr std::uint64_t DRAWN_PIXELS_WORTH_A_SECOND_READ = std::uint64_t{1} << 18;

bool worth_drawing(const BitmapHeader& header)
{
    return header.compression() != 1 ||
           std::uint64_t{header.h()} * held_columns(header.w()) > DRAWN_PIXELS_WORTH_A_SECOND_READ;
}

// A body of the first walk: read without its pixels. The walk stops at a
// body that is not to be drawn: an ACBM one, or a ByteRun1 one whose rows
// cost less to keep.
void learn_body(InputStream& stream, BodyLayout layout, IffLoad& load)
{
    if (layout == BodyLayout::PlaneAfterPlane || !worth_drawing(load.header)) {
        load.walk_ended = true;
        return;
    }
    load.keeping_fits = load.keeping_fits && keeping_fits(load.header, layout, load.body.max_buffer_bytes);
    walk_ilbm_body(stream, load.header, layout, load.body, load.walk, nullptr);
    load.walked_body = load.bodies;
    load.has_body = true;
    load.no_body = LoadFailure{Refusal::IffNoMemory};
    load.body_header = load.header;
}

// A body of the second walk: the ones before the last give their
// diagnostics; the last is drawn, and ends the walk.
void replay_body(InputStream& stream, BodyLayout layout, IffLoad& load, RowSink& sink, OutputWriter& out)
{
    if (load.bodies < load.walked_body) {
        BodyWalk earlier;
        earlier.max_buffer_bytes = load.body.max_buffer_bytes;
        walk_ilbm_body(stream, load.header, layout, load.body, earlier, &out);
        return;
    }
    use_palette(sink, load.drawn_palette);
    use_stage(sink, load.drawn_stage);
    load.has_body = decode_ilbm_body(stream, load.header, layout, sink, load.body, out, &load.walk);
    load.no_body = LoadFailure{Refusal::IffNoMemory};
    load.body_header = load.header;
    load.walk_ended = true;
}

// The body's rows, decoded into the sink: palette indices or a deep body's
// colours, with the palette as it stands (a CMAP behind the body comes too
// late for a sink that fits the picture as the rows come), and, under the
// display mode read so far, the hold-and-modify stage. Which mode the values
// have is settled only after the walk, by the last CAMG (load_iff_picture).
void read_body(InputStream& stream, std::uint32_t chunk_size, BodyLayout layout, IffLoad& load,
               RowSink& sink, OutputWriter& out)
{
    const int planes = load.header.nPlanes();
    ++load.bodies;
    if (!readable_depth(planes, layout)) {
        // No pixels, and the walk goes on at the next chunk instead of reading
        // the body as chunk headers.
        load.has_body = false;
        load.no_body = layout == BodyLayout::Chunky ? LoadFailure{Refusal::IffPbmPlanes}
                                                    : LoadFailure{Refusal::IffDeepPlanes, planes};
        skip_chunk(stream, chunk_size);
        return;
    }
    if (load.reading == BodyReading::Learn) {
        learn_body(stream, layout, load);
        return;
    }
    if (load.reading == BodyReading::Replay) {
        replay_body(stream, layout, load, sink, out);
        return;
    }
    use_palette(sink, make_palette(load, load.header, PixelKind::Indexed));
    const PixelKind kind = pixel_kind(load, load.header);
    use_stage(sink, stage_for(kind, planes, make_palette(load, load.header, kind)));
    load.has_body = decode_ilbm_body(stream, load.header, layout, sink, load.body, out);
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
    } else if (third == 'I' && fourth == 'T' && !load.chunky) {
        read_body(stream, chunk_size, BodyLayout::PlaneAfterPlane, load, sink, out);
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

// Walks the chunks from the first one on, as load.reading says, until the
// form or the file ends (or the walk is told to end).
void walk_chunks(InputStream& stream, std::int32_t form_size, IffLoad& load, RowSink& sink, OutputWriter& out)
{
    // Every chunk read moves the stream at least 8 bytes on, so the end of the
    // file ends the walk even where walk_position has wrapped.
    while (!load.walk_ended && load.walk_position < form_size && read_chunk(stream, load, sink, out)) {
    }
}

// The picture of a load whose walk gave one.
void give_picture(const IffLoad& load, const Palette& palette, Picture& picture)
{
    picture.width = load.body_header.w();
    picture.height = load.body_header.h();
    picture.depth = load.body_header.nPlanes();
    picture.palette = palette;
}

// From a file that can seek, into a sink that would draw them: the first
// walk learns whether the last body's rows are final, and, where they are,
// the second draws them. False, with the stream where the walk began, when
// the picture is to be loaded as it always is.
bool draw_as_rows_arrive(InputStream& stream, std::int32_t form_size, bool chunky, RowSink& sink,
                         Picture& picture, LoadFailure& failure, OutputWriter& out, const LoadLimits& limits)
{
    if (!draws_final_rows(sink) || !stream.size()) {
        return false;
    }
    IffLoad learnt;
    learnt.chunky = chunky;
    learnt.reading = BodyReading::Learn;
    learnt.body.max_buffer_bytes = limits.max_buffer_bytes;
    learnt.walk.max_buffer_bytes = limits.max_buffer_bytes;
    walk_chunks(stream, form_size, learnt, sink, out);
    const bool drawable = !learnt.walk_ended && learnt.keeping_fits && learnt.walk.drawable &&
                          failure_after_walk(stream, learnt, form_size).reason == Refusal::None;
    stream.seek_absolute(FILE_HEADER_BYTES);
    if (!drawable) {
        return false;
    }
    const PixelKind kind = pixel_kind(learnt, learnt.body_header);
    IffLoad load;
    load.chunky = chunky;
    load.reading = BodyReading::Replay;
    load.body.max_buffer_bytes = limits.max_buffer_bytes;
    load.walk = std::move(learnt.walk);
    load.walked_body = learnt.walked_body;
    load.drawn_palette = make_palette(learnt, learnt.body_header, kind);
    load.drawn_stage = stage_for(kind, learnt.body_header.nPlanes(), load.drawn_palette);
    walk_chunks(stream, form_size, load, sink, out);
    // The first walk found nothing to refuse; the second can fail only in
    // the reading (the chunks behind the drawn body are not read again).
    failure = LoadFailure{Refusal::None};
    if (stream.failed()) {
        failure = LoadFailure{Refusal::ReadError};
    } else if (!load.has_body) {
        failure = load.no_body;
    } else if (!rows_drawn(sink) && !settle_stage(sink, load.drawn_stage)) {
        failure = LoadFailure{Refusal::IffNoMemory};
    }
    if (failure.reason == Refusal::None) {
        give_picture(load, load.drawn_palette, picture);
        finish_rows(sink, load.body.fill, picture);
    }
    return true;
}

}  // namespace

LoadResult load_iff_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                            OutputWriter& out, const LoadLimits& limits)
{
    std::int32_t form_size = 0;
    IffLoad load;
    limit_sink(sink, limits);
    load.body.max_buffer_bytes = limits.max_buffer_bytes;
    if (!check_iff_header(stream, form_size, load.chunky)) {
        failure = LoadFailure{stream.failed() ? Refusal::ReadError : Refusal::NotAPicture};
        return stream.failed() ? LoadResult::Failed : LoadResult::NotThisFormat;
    }
    if (draw_as_rows_arrive(stream, form_size, load.chunky, sink, picture, failure, out, limits)) {
        return failure.reason == Refusal::None ? LoadResult::Loaded : LoadResult::Failed;
    }
    walk_chunks(stream, form_size, load, sink, out);
    failure = failure_after_walk(stream, load, form_size);
    if (failure.reason != Refusal::None) {
        return LoadResult::Failed;
    }
    const PixelKind kind = pixel_kind(load, load.body_header);
    give_picture(load, make_palette(load, load.body_header, kind), picture);
    // The last CAMG says what the values are, and the palette is the whole file's.
    if (!settle_stage(sink, stage_for(kind, picture.depth, picture.palette))) {
        failure = LoadFailure{Refusal::IffNoMemory};
        return LoadResult::Failed;
    }
    finish_rows(sink, load.body.fill, picture);
    return LoadResult::Loaded;
}

}  // namespace kelvorn
