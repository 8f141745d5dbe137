// JPEG reader, through libjpeg-turbo: scanline by scanline as they decode,
// with libjpeg's accurate integer DCT and fancy upsampling.
//
// Layout: SOI (FF D8), then markers (FF, a code, a 16-bit big-endian length
// and data): APPn (APP1 "Exif\0\0" holds a TIFF header and IFD0, whose tag
// 0x0112 is the orientation, 1 to 8), DQT, DHT, SOFn (precision, height,
// width, components), SOS and its entropy-coded data, EOI (FF D9). A
// progressive file holds several scans, and libjpeg keeps the coefficients of
// the whole picture until the last; max_memory_to_use bounds them.
//
// Grey stays grey; YCbCr becomes RGB as libjpeg converts it; CMYK (inverted
// as Adobe writes it, or plain) becomes RGB, each channel (255 - c)(255 - k)
// div 255 rounded. The EXIF orientation turns or mirrors the picture as it
// is drawn; a turn by a quarter makes each decoded row a drawn column.
//
// Under --fit the picture decodes at the smallest DCT scale (1/8, 1/4, 1/2)
// that still gives every target pixel at least two decoded pixels in each
// direction. Rows decoded at such a scale, and the rows of a turned picture,
// go to the sink in any order (picture/rows.hpp); the others as they come.
//
// A file whose data ends before its last row is refused: the decoder meets
// the end of the image (EOI, or the end of the file, which libjpeg warns of)
// while it still needs data for the rows. A file of several scans that ends
// early lacks some of them, and is refused too. Once the data of the last row
// is there nothing more is needed: a missing EOI is no fault. libjpeg's other
// warnings, such as bytes between markers, are ignored.

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <utility>

#include "loaders/byte_order.hpp"
#include "loaders/library_formats.hpp"
#include "picture/allocation.hpp"
#include "picture/fit.hpp"

namespace kelvorn {

namespace {

constexpr std::array<std::uint8_t, 2> FAKE_EOI = {0xFF, JPEG_EOI};
constexpr std::array<int, 3> SCALE_DENOMINATORS = {8, 4, 2};
constexpr unsigned ORIENTATION_TAG = 0x0112;
constexpr JDIMENSION CROP_MARGIN = 16;  // the widest block of a component, 16 pixels at 2:1

// One load: libjpeg's records and what its callbacks found.
struct JpegLoad {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};

    InputStream* stream = nullptr;
    std::size_t handed = 0;  // bytes of the stream's buffer handed to libjpeg
    std::uint32_t max_scans = 0;
    bool too_many_scans = false;
    bool ended_early = false;  // libjpeg warned that the file ends early
    bool hit_marker = false;   // and that entropy-coded data was missing
    std::array<char, JMSG_LENGTH_MAX> words{};
};

JpegLoad& load_of(j_common_ptr info)
{
    return *static_cast<JpegLoad*>(info->client_data);
}

// libjpeg's errors stop the load with its own words kept; nothing is printed.
[[noreturn]] void on_error(j_common_ptr info)
{
    JpegLoad& load = load_of(info);
    (*info->err->format_message)(info, load.words.data());
    std::longjmp(load.jump, 1);
}

// Warnings are noted, never printed: only two of them can matter.
void on_message(j_common_ptr info, int level)
{
    if (level != -1) {
        return;
    }
    JpegLoad& load = load_of(info);
    if (info->err->msg_code == JWRN_JPEG_EOF) {
        load.ended_early = true;
    } else if (info->err->msg_code == JWRN_HIT_MARKER) {
        load.hit_marker = true;
    }
}

// A progressive file of more scans than the limit is stopped as it reads them.
void on_progress(j_common_ptr info)
{
    JpegLoad& load = load_of(info);
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (static_cast<std::uint32_t>(decompress->input_scan_number) > load.max_scans) {
        load.too_many_scans = true;
        std::longjmp(load.jump, 1);
    }
}

// The source: the stream's own buffer, handed over as it stands.
void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr info)
{
    JpegLoad& load = load_of(reinterpret_cast<j_common_ptr>(info));
    load.stream->consume(load.handed);
    const std::span<const std::uint8_t> bytes = next_bytes(*load.stream);
    load.handed = bytes.size();
    if (bytes.empty()) {
        // As libjpeg's own sources do: an EOI for the decoder, and the warning.
        WARNMS(info, JWRN_JPEG_EOF);
        info->src->next_input_byte = FAKE_EOI.data();
        info->src->bytes_in_buffer = FAKE_EOI.size();
        return TRUE;
    }
    info->src->next_input_byte = bytes.data();
    info->src->bytes_in_buffer = bytes.size();
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count)
{
    jpeg_source_mgr& source = *info->src;
    auto left = static_cast<std::size_t>(std::max(count, 0L));
    while (left > source.bytes_in_buffer) {
        left -= source.bytes_in_buffer;
        source.bytes_in_buffer = 0;
        fill_input_buffer(info);
    }
    source.next_input_byte += left;
    source.bytes_in_buffer -= left;
}

// Runs one call of libjpeg's; false when libjpeg stopped it. The calls hold
// nothing that needs destroying, so that the jump back skips nothing.
template <typename Call>
bool guarded(JpegLoad& load, Call call)
{
    if (setjmp(load.jump) != 0) {
        return false;
    }
    call();
    return true;
}

// The EXIF orientation, 1 to 8, of an APP1 "Exif\0\0" marker; 1 without one.
int exif_orientation(const jpeg_decompress_struct& info)
{
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        const std::uint8_t* exif = m->data;
        const std::size_t length = m->data_length;
        if (m->marker != JPEG_APP0 + 1 || length < 6 + 8 || std::memcmp(exif, "Exif\0\0", 6) != 0) {
            continue;
        }
        const std::uint8_t* tiff = exif + 6;
        const std::size_t size = length - 6;
        const bool big = tiff[0] == 'M' && tiff[1] == 'M';
        if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) {
            continue;
        }
        const auto u16 = [big, tiff](std::size_t at) { return big ? read_be16(tiff + at) : read_le16(tiff + at); };
        const auto u32 = [big, tiff](std::size_t at) { return big ? read_be32(tiff + at) : read_le32(tiff + at); };
        const std::size_t ifd = u32(4);
        if (ifd > size - 2) {
            continue;
        }
        const std::size_t entries = u16(ifd);
        for (std::size_t e = 0; e < entries && ifd + 2 + 12 * (e + 1) <= size; ++e) {
            const std::size_t at = ifd + 2 + 12 * e;
            if (u16(at) == ORIENTATION_TAG) {
                const unsigned value = u16(at + 8);
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
            }
        }
    }
    return 1;
}

// Orientations 5 to 8 turn the picture by a quarter: stored rows are drawn columns.
bool turns(int orientation) { return orientation >= 5; }
bool mirrors_rows(int orientation) { return orientation == 2 || orientation == 3; }
bool bottom_up(int orientation) { return orientation == 3 || orientation == 4; }

// One decoded pixel as r, g, b.
void put_pixel(const jpeg_decompress_struct& info, const std::uint8_t* in, std::uint8_t* out)
{
    switch (info.out_color_components) {
    case 1:
        out[0] = out[1] = out[2] = in[0];
        return;
    case 4: {
        // Adobe's files store CMYK inverted; plain CMYK is turned the same way first.
        const auto ink = [&info](std::uint8_t v) { return info.saw_Adobe_marker ? unsigned{v} : 255U - v; };
        const unsigned k = ink(in[3]);
        for (int c = 0; c < 3; ++c) {
            out[c] = static_cast<std::uint8_t>((ink(in[c]) * k + 127) / 255);
        }
        return;
    }
    default:
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        return;
    }
}

// Where decoded rows go: straight to the sink (mirrored, or bottom row first,
// as the orientation says), or, for a quarter turn and at a reduced scale,
// pixel by pixel in any order.
struct Placement {
    int orientation = 1;
    bool scattered = false;
    std::uint32_t columns = 0;  // pixels of each drawn row the sink takes
    std::uint32_t decoded_width = 0;
    std::uint32_t decoded_height = 0;
    ScatteredRows rows;
};

// Where stored pixel (c, r) of a w x h decoded picture is drawn.
std::pair<std::int64_t, std::int64_t> drawn_at(int orientation, std::int64_t c, std::int64_t r, std::int64_t w,
                                               std::int64_t h)
{
    switch (orientation) {
    case 2:
        return {w - 1 - c, r};
    case 3:
        return {w - 1 - c, h - 1 - r};
    case 4:
        return {c, h - 1 - r};
    case 5:
        return {r, c};
    case 6:
        return {h - 1 - r, c};
    case 7:
        return {h - 1 - r, w - 1 - c};
    case 8:
        return {r, w - 1 - c};
    default:
        return {c, r};
    }
}

bool place_row(const jpeg_decompress_struct& info, Placement& place, RowSink& sink, const std::uint8_t* in,
               std::uint32_t row, std::uint8_t* colours)
{
    const auto components = static_cast<std::size_t>(info.out_color_components);
    const std::uint32_t width = place.decoded_width;
    if (!place.scattered) {
        std::uint8_t* out = next_row(sink);
        if (out == nullptr) {
            return false;
        }
        const bool mirrored = mirrors_rows(place.orientation);
        for (std::uint32_t x = 0; x < place.columns; ++x) {
            const std::uint32_t from = mirrored ? width - 1 - x : x;
            put_pixel(info, in + from * components, out + 3 * std::size_t{x});
        }
        commit_row(sink);
        return true;
    }
    // A turned row is one drawn column: none of it is used when that column is not.
    const std::int64_t needed = columns_needed(place.rows);
    if (turns(place.orientation) && drawn_at(place.orientation, 0, row, width, place.decoded_height).first >= needed) {
        return true;
    }
    for (std::uint32_t c = 0; c < width; ++c) {
        const auto [x, y] = drawn_at(place.orientation, c, row, width, place.decoded_height);
        if (x >= needed) {
            continue;
        }
        put_pixel(info, in + c * components, colours);
        if (!kelvorn::put_pixel(place.rows, x, y, colours)) {
            return false;
        }
    }
    return true;
}

// The drawn size of a decoded width x height.
FitSize drawn(std::uint32_t width, std::uint32_t height, int orientation)
{
    return turns(orientation) ? FitSize{height, width} : FitSize{width, height};
}

// The smallest DCT scale that leaves at least two decoded pixels to every
// pixel of `wanted`, the size the sink wants the drawn picture at, in each
// direction: none smaller than the whole for a sink that keeps every row.
// Sets the scale in info.
bool choose_scale(JpegLoad& load, int orientation, const FitSize& wanted)
{
    jpeg_decompress_struct& info = load.info;
    for (const int denominator : SCALE_DENOMINATORS) {
        info.scale_num = 1;
        info.scale_denom = static_cast<unsigned>(denominator);
        if (!guarded(load, [&info] { jpeg_calc_output_dimensions(&info); })) {
            return false;
        }
        const FitSize scaled = drawn(info.output_width, info.output_height, orientation);
        if (scaled.width >= 2 * wanted.width && scaled.height >= 2 * wanted.height) {
            return true;
        }
    }
    info.scale_num = 1;
    info.scale_denom = 1;
    return true;
}

// The entropy-coded data ran out before the rows did: the decoder met the end
// of the image (the file's EOI, or the one put in where the file ends) while
// it still needed data, or, in a picture of one scan, any marker at all, since
// no later scan can give the rows that are missing. Libjpeg draws the rest
// grey; the file is refused. (A 344-byte file declaring 65500 x 65500 pixels,
// its data broken off by a stray marker, took seconds of grey rows.)
bool ran_out(JpegLoad& load)
{
    const bool one_scan = jpeg_has_multiple_scans(&load.info) == FALSE;
    return load.hit_marker && (load.info.unread_marker == JPEG_EOI || one_scan);
}

Refusal stopped(const JpegLoad& load)
{
    if (load.stream->failed()) {
        return Refusal::ReadError;
    }
    if (load.too_many_scans) {
        return Refusal::JpegTooManyScans;
    }
    if (load.ended_early) {
        return Refusal::JpegCutShort;
    }
    switch (load.errors.msg_code) {
    case JERR_OUT_OF_MEMORY:
        return Refusal::JpegNoMemory;
    case JERR_NO_BACKING_STORE:
        return Refusal::JpegNeedsTooMuchMemory;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return Refusal::JpegTooLarge;
    default:
        return Refusal::JpegUnreadable;
    }
}

void set_up(JpegLoad& load, InputStream& stream, const LoadLimits& limits)
{
    load.stream = &stream;
    load.max_scans = limits.jpeg_max_scans;
    load.info.err = jpeg_std_error(&load.errors);
    load.errors.error_exit = on_error;
    load.errors.emit_message = on_message;
    load.info.client_data = &load;
    load.source.init_source = init_source;
    load.source.fill_input_buffer = fill_input_buffer;
    load.source.skip_input_data = skip_input_data;
    load.source.resync_to_restart = jpeg_resync_to_restart;
    load.source.term_source = term_source;
    load.progress.progress_monitor = on_progress;
}

Refusal read_jpeg(JpegLoad& load, RowSink& sink, Picture& picture, const LoadLimits& limits, Placement& place)
{
    jpeg_decompress_struct& info = load.info;
    if (!guarded(load, [&load, &info, &limits] {
            jpeg_create_decompress(&info);
            info.src = &load.source;
            info.progress = &load.progress;
            info.mem->max_memory_to_use = static_cast<long>(limits.jpeg_max_memory);
            jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
            jpeg_read_header(&info, TRUE);
        })) {
        return stopped(load);
    }
    if (info.image_width > limits.max_width || info.image_height > limits.max_height) {
        return Refusal::JpegTooLarge;
    }
    place.orientation = exif_orientation(info);
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    const FitSize shown = drawn(info.image_width, info.image_height, place.orientation);
    picture.width = static_cast<std::int32_t>(shown.width);
    picture.height = static_cast<std::int32_t>(shown.height);
    picture.depth = 8 * info.num_components;
    const FitSize wanted = wanted_size(sink, shown.width, shown.height);
    if (!choose_scale(load, place.orientation, wanted)) {
        return stopped(load);
    }
    if (!guarded(load, [&info] { jpeg_start_decompress(&info); })) {
        return stopped(load);
    }
    // A file of several scans has been read to its end: one that ended
    // early lacks scans, or the end of one.
    if (load.ended_early && jpeg_has_multiple_scans(&info)) {
        return Refusal::JpegCutShort;
    }
    place.decoded_width = info.output_width;
    place.decoded_height = info.output_height;
    const FitSize decoded = drawn(info.output_width, info.output_height, place.orientation);
    const bool reduced = info.scale_num < info.scale_denom;
    place.scattered = turns(place.orientation) || reduced;
    if (place.scattered) {
        // Decoded at a reduced scale, the picture is still wanted at the
        // size of the whole, and its spans are spans of the decoded pixels.
        if (!begin_scattered_rows(place.rows, sink, static_cast<std::int32_t>(decoded.width),
                                  static_cast<std::int32_t>(decoded.height), PixelFormat::Rgb, Palette{},
                                  reduced ? wanted : FitSize{})) {
            return Refusal::JpegNoMemory;
        }
    } else {
        if (!begin_rows(sink, static_cast<std::int32_t>(decoded.width), static_cast<std::int32_t>(decoded.height),
                        PixelFormat::Rgb, bottom_up(place.orientation) ? RowOrder::BottomUp : RowOrder::TopDown,
                        false)) {
            return Refusal::JpegNoMemory;
        }
        place.columns = row_columns(sink);
        // Unmirrored rows need only their first columns decoded (libjpeg
        // still reads all of the data, so a file cut short is found alike),
        // and a block more: upsampling reads the pixels right of a column.
        if (!mirrors_rows(place.orientation) && place.columns + CROP_MARGIN < info.output_width) {
            JDIMENSION x = 0;
            JDIMENSION width = place.columns + CROP_MARGIN;
            if (!guarded(load, [&info, &x, &width] { jpeg_crop_scanline(&info, &x, &width); })) {
                return stopped(load);
            }
        }
    }
    const auto row = allocate_bytes(std::uint64_t{info.output_width} * static_cast<unsigned>(info.out_color_components));
    if (!row) {
        return Refusal::JpegNoMemory;
    }
    std::array<std::uint8_t, 3> colour{};
    for (std::uint32_t y = 0; y < info.output_height; ++y) {
        JSAMPROW rows[] = {row.get()};
        if (!guarded(load, [&info, &rows] { jpeg_read_scanlines(&info, rows, 1); })) {
            return stopped(load);
        }
        if (ran_out(load)) {
            return Refusal::JpegCutShort;
        }
        if (!place_row(info, place, sink, row.get(), y, colour.data())) {
            return Refusal::JpegNoMemory;
        }
    }
    if (place.scattered && !hand_rows_on(place.rows, sink)) {
        return Refusal::JpegNoMemory;
    }
    return Refusal::None;
}

}  // namespace

LoadResult load_jpeg_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                             const LoadLimits& limits)
{
    JpegLoad load;
    set_up(load, stream, limits);
    Placement place;
    failure.reason = read_jpeg(load, sink, picture, limits, place);
    jpeg_destroy_decompress(&load.info);
    if (failure.reason == Refusal::JpegUnreadable) {
        failure.words = load.words.data();
    }
    return finish_library_load(sink, picture, failure);
}

}  // namespace kelvorn
