// IFF container reader for pictures whose form type ends in "BM" (ILBM, ACBM).
//
// Layout, all numbers big-endian:
//   file header (12 bytes)   group_id (FORM; not examined), form_size (signed
//                            32 bits), form_type (bytes 10 and 11 must be "BM")
//   chunks                   chunk_id (4 characters), chunk_size (unsigned 32 bits,
//                            the pad byte of an odd size not counted), data, pad byte
//
// Chunks are told apart by the third and fourth characters of their ids:
//   "HD" bitmap header (BMHD: w, h, x, y, nPlanes, masking, compression, ...),
//   "AP" colour map (CMAP: r, g, b per entry), "DY" and "IT" bodies (BODY
// interleaved, ABIT plane after plane); every other chunk is skipped, but a
// CAMG chunk's display mode is noted first: Extra Half-Brite (0x80) makes
// colours 32..63 of a 6-plane picture the halves of 0..31, and hold-and-modify
// (0x800) pictures are refused, since their pixels are no palette indices.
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

// What one load has gathered so far.
struct IffLoad {
    BitmapHeader header;                            // the latest BMHD, zero until one is read
    std::uint8_t palette_bytes[PALETTE_BYTES] = {};  // r, g, b from entry 0 on
    BodyPixels body;                                // from the last body chunk
    bool has_body = false;                          // the last body chunk gave pixels
    Refusal no_body = Refusal::IffNoBody;           // why it gave none
    BitmapHeader body_header;                       // the header those pixels were decoded with
    std::uint32_t camg_mode = 0;                    // the last CAMG chunk's mode
    std::int32_t walk_position = FILE_HEADER_BYTES;
};

bool check_iff_header(InputStream& stream, std::int32_t& form_size)
{
    std::uint8_t bytes[FILE_HEADER_BYTES] = {};
    if (!stream.read_block(bytes, sizeof bytes)) {
        return false;
    }
    form_size = static_cast<std::int32_t>(read_be32(bytes + 4));
    return bytes[10] == 'B' && bytes[11] == 'M';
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

Palette make_palette(const IffLoad& load, int depth);

void read_body(InputStream& stream, std::uint32_t chunk_size, BodyLayout layout, IffLoad& load,
               RowSink& sink, OutputWriter& out)
{
    if (load.header.nPlanes() > MAX_PLANES) {
        // Palette indices cannot hold a deeper picture: no pixels, and the walk
        // goes on at the next chunk instead of reading the body as chunk headers.
        load.has_body = false;
        load.no_body = Refusal::IffTooManyPlanes;
        skip_chunk(stream, chunk_size);
        return;
    }
    use_palette(sink, make_palette(load, load.header.nPlanes()));  // a CMAP behind the body comes too late
    load.has_body = decode_ilbm_body(stream, load.header, layout, sink, load.body, out);
    load.no_body = Refusal::IffNoMemory;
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
        read_body(stream, chunk_size, BodyLayout::Interleaved, load, sink, out);
    } else if (third == 'I' && fourth == 'T') {
        read_body(stream, chunk_size, BodyLayout::PlaneAfterPlane, load, sink, out);
    } else {
        skip_chunk(stream, chunk_size);
    }
    return true;
}

Palette make_palette(const IffLoad& load, int depth)
{
    Palette palette{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        const std::uint8_t* rgb = load.palette_bytes + 3 * k;
        palette[k] = Rgb{rgb[0], rgb[1], rgb[2]};
    }
    if (depth == EHB_PLANES && (load.camg_mode & CAMG_EXTRA_HALF_BRITE) != 0) {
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

// Why a walk that has ended gave no picture; None when it gave one.
Refusal refusal_after_walk(const InputStream& stream, const IffLoad& load, std::int32_t form_size)
{
    if (stream.failed()) {
        return Refusal::ReadError;
    }
    if (form_size <= static_cast<std::int32_t>(FILE_HEADER_BYTES)) {
        return Refusal::IffEmptyForm;
    }
    if (!load.has_body) {
        return load.no_body;
    }
    // Hold-and-modify pixels are no palette indices: such a picture would be noise.
    if ((load.camg_mode & CAMG_HOLD_AND_MODIFY) != 0) {
        return Refusal::IffHoldAndModify;
    }
    return Refusal::None;
}

}  // namespace

LoadResult load_iff_picture(InputStream& stream, RowSink& sink, Picture& picture, Refusal& reason,
                            OutputWriter& out)
{
    std::int32_t form_size = 0;
    if (!check_iff_header(stream, form_size)) {
        reason = stream.failed() ? Refusal::ReadError : Refusal::NotAPicture;
        return stream.failed() ? LoadResult::Failed : LoadResult::NotThisFormat;
    }
    IffLoad load;
    // Every chunk read moves the stream at least 8 bytes on, so the end of the
    // file ends the walk even where walk_position has wrapped.
    while (load.walk_position < form_size && read_chunk(stream, load, sink, out)) {
    }
    reason = refusal_after_walk(stream, load, form_size);
    if (reason != Refusal::None) {
        return LoadResult::Failed;
    }
    picture.width = load.body_header.w();
    picture.height = load.body_header.h();
    picture.depth = load.body_header.nPlanes();
    picture.palette = make_palette(load, picture.depth);
    picture.pixel_width = load.body_header.xAspect();
    picture.pixel_height = load.body_header.yAspect();
    finish_rows(sink, &load.body.fill, picture);
    return LoadResult::Loaded;
}

}  // namespace kelvorn
