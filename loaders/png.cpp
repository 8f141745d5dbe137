// PNG reader, through libpng's progressive reader: the file's bytes are
// pushed in as they are read, and each row reaches the sink as it decodes.
//
// Layout: the 8-byte signature 89 50 4E 47 0D 0A 1A 0A, then chunks of a
// 4-byte big-endian length, a 4-byte type, the data and a CRC: IHDR (width,
// height, bit depth, colour type, interlace), PLTE (palette), tRNS
// (transparency), IDAT (the zlib stream of the filtered rows), IEND.
//   colour type 0 grey         1, 2, 4, 8, 16 bits
//               2 RGB          8, 16 bits a channel
//               3 palette      1, 2, 4, 8 bits an index
//               4 grey, alpha  8, 16 bits
//               6 RGB, alpha   8, 16 bits
// Interlace 1 is Adam7: seven passes of reduced pictures, each pixel of the
// picture in exactly one of them.
//
// What a pixel becomes: samples below 8 bits widen by bit replication, 16
// bits narrow to (v x 255 + 32767) div 65535; alpha (narrowed first) is drawn
// over black, each channel (c x a + 127) div 255; a palette's tRNS does the
// same to its entries, so the picture stays indexed; a grey or RGB tRNS
// colour key, compared at the stored depth, makes its pixels black. gAMA,
// iCCP, sRGB, sBIT, pHYs and every other ancillary chunk are skipped unread
// (sRGB and square pixels are assumed); one whose CRC fails is skipped too.
//
// A file whose data ends before its last row is refused, and so is one whose
// IHDR, PLTE or an IDAT before the last row fails its CRC. Once the last row
// has come nothing more is read: the rest of the zlib stream, the last
// chunk's CRC and IEND are not needed.

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>

#include "loaders/library_formats.hpp"
#include "picture/allocation.hpp"

namespace kelvorn {

namespace {

constexpr int ADAM7_PASSES = 7;
// Where each pass starts, and its step, in columns and rows.
constexpr std::array<std::uint32_t, ADAM7_PASSES> PASS_X0 = {0, 4, 0, 2, 0, 1, 0};
constexpr std::array<std::uint32_t, ADAM7_PASSES> PASS_DX = {8, 8, 4, 4, 2, 2, 1};
constexpr std::array<std::uint32_t, ADAM7_PASSES> PASS_Y0 = {0, 0, 4, 0, 2, 0, 1};
constexpr std::array<std::uint32_t, ADAM7_PASSES> PASS_DY = {8, 8, 8, 4, 4, 2, 2};

constexpr std::size_t WORDS_BYTES = 160;

// One load: what the callbacks need, and what they found.
struct PngLoad {
    InputStream* stream = nullptr;
    RowSink* sink = nullptr;
    Picture* picture = nullptr;
    const LoadLimits* limits = nullptr;
    Refusal refusal = Refusal::None;        // set by our own checks before they stop libpng
    std::array<char, WORDS_BYTES> words{};  // libpng's message when it stops

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 8;
    int colour_type = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    PixelFormat format = PixelFormat::Rgb;
    std::uint32_t columns = 0;  // pixels of each row the sink takes
    bool keyed = false;         // a grey or RGB colour key
    std::array<std::uint32_t, 3> key{};

    std::uint64_t rows_due = 0;   // rows of every pass together
    std::uint64_t rows_seen = 0;
    ScatteredRows passes;
    std::unique_ptr<std::uint8_t[]> pass_row;  // a pass's row as the sink holds pixels
};

PngLoad& load_of(png_structp png) { return *static_cast<PngLoad*>(png_get_progressive_ptr(png)); }

// libpng's own message becomes the reason's words; nothing is printed.
[[noreturn]] void on_error(png_structp png, png_const_charp message)
{
    PngLoad& load = *static_cast<PngLoad*>(png_get_error_ptr(png));
    std::strncpy(load.words.data(), message, load.words.size() - 1);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

std::uint32_t channels_of(int colour_type)
{
    switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// A stored sample as 8 bits: bit replication below 8, rounding from 16.
std::uint32_t narrow(std::uint32_t v, int bit_depth)
{
    switch (bit_depth) {
    case 1:
        return v * 255;
    case 2:
        return v * 0x55;
    case 4:
        return v * 0x11;
    case 16:
        return (v * 255 + 32767) / 65535;
    default:
        return v;
    }
}

std::uint8_t over_black(std::uint32_t c, std::uint32_t a) { return static_cast<std::uint8_t>((c * a + 127) / 255); }

// Sample c of the pixel at `in` (libpng unpacks samples below 8 bits to a byte each).
std::uint32_t sample(const std::uint8_t* in, std::uint32_t c, bool wide)
{
    return wide ? (std::uint32_t{in[2 * c]} << 8 | in[2 * c + 1]) : in[c];
}

// One pixel of the row as the sink holds it.
void put_pixel(const PngLoad& load, const std::uint8_t* in, std::uint8_t* out)
{
    const bool wide = load.bit_depth == 16;
    const int depth = load.bit_depth;
    switch (load.colour_type) {
    case PNG_COLOR_TYPE_PALETTE:
        out[0] = in[0];
        return;
    case PNG_COLOR_TYPE_GRAY: {
        const std::uint32_t v = sample(in, 0, wide);
        const auto g = static_cast<std::uint8_t>(load.keyed && v == load.key[0] ? 0 : narrow(v, depth));
        out[0] = out[1] = out[2] = g;
        return;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const std::uint8_t g = over_black(narrow(sample(in, 0, wide), depth), narrow(sample(in, 1, wide), depth));
        out[0] = out[1] = out[2] = g;
        return;
    }
    case PNG_COLOR_TYPE_RGB: {
        const std::array<std::uint32_t, 3> v = {sample(in, 0, wide), sample(in, 1, wide), sample(in, 2, wide)};
        const bool clear = load.keyed && v == load.key;
        for (std::uint32_t c = 0; c < 3; ++c) {
            out[c] = static_cast<std::uint8_t>(clear ? 0 : narrow(v[c], depth));
        }
        return;
    }
    default: {  // RGB and alpha
        const std::uint32_t a = narrow(sample(in, 3, wide), depth);
        for (std::uint32_t c = 0; c < 3; ++c) {
            out[c] = over_black(narrow(sample(in, c, wide), depth), a);
        }
        return;
    }
    }
}

// The first `count` pixels of a row libpng gives, as the sink holds them.
void put_row(const PngLoad& load, const std::uint8_t* in, std::uint32_t count, std::uint8_t* out)
{
    const std::uint32_t in_size = channels_of(load.colour_type) * (load.bit_depth == 16 ? 2U : 1U);
    const std::uint32_t out_size = pixel_bytes(load.format);
    const bool plain = load.bit_depth == 8 && !load.keyed &&
                       (load.colour_type == PNG_COLOR_TYPE_RGB || load.colour_type == PNG_COLOR_TYPE_PALETTE);
    if (plain) {
        std::memcpy(out, in, std::size_t{count} * out_size);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        put_pixel(load, in + std::size_t{i} * in_size, out + std::size_t{i} * out_size);
    }
}

// PLTE, with a tRNS's alpha drawn over black.
Palette palette_of(png_structp png, png_infop info)
{
    Palette palette{};
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) == 0) {
        return palette;
    }
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alpha_count, &key) == 0) {
        alpha_count = 0;
    }
    for (int k = 0; k < std::min(count, static_cast<int>(PALETTE_ENTRIES)); ++k) {
        const std::uint32_t a = k < alpha_count ? alpha[k] : 255U;
        palette[static_cast<std::size_t>(k)] = {over_black(entries[k].red, a), over_black(entries[k].green, a),
                                                over_black(entries[k].blue, a)};
    }
    return palette;
}

void read_colour_key(png_structp png, png_infop info, PngLoad& load)
{
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alpha_count, &key) == 0 || key == nullptr) {
        return;
    }
    if (load.colour_type == PNG_COLOR_TYPE_GRAY) {
        load.keyed = true;
        load.key = {key->gray, 0, 0};
    } else if (load.colour_type == PNG_COLOR_TYPE_RGB) {
        load.keyed = true;
        load.key = {key->red, key->green, key->blue};
    }
}

// The rows of every pass: a pass with no columns or no rows has none.
std::uint64_t rows_due(const PngLoad& load)
{
    if (!load.interlaced) {
        return load.height;
    }
    std::uint64_t rows = 0;
    for (int p = 0; p < ADAM7_PASSES; ++p) {
        const auto i = static_cast<std::size_t>(p);
        if (load.width > PASS_X0[i] && load.height > PASS_Y0[i]) {
            rows += (load.height - PASS_Y0[i] + PASS_DY[i] - 1) / PASS_DY[i];
        }
    }
    return rows;
}

// The header is known (libpng has read every chunk ahead of the first IDAT):
// the picture is announced and the sink made ready.
Refusal start_picture(png_structp png, png_infop info, PngLoad& load)
{
    int interlace = PNG_INTERLACE_NONE;
    png_get_IHDR(png, info, &load.width, &load.height, &load.bit_depth, &load.colour_type, &interlace, nullptr,
                 nullptr);
    const LoadLimits& limits = *load.limits;
    if (load.width > limits.max_width || load.height > limits.max_height ||
        std::uint64_t{load.width} * load.height > limits.max_pixels) {
        return Refusal::PngTooLarge;
    }
    load.interlaced = interlace != PNG_INTERLACE_NONE;
    if (load.bit_depth < 8) {
        png_set_packing(png);
    }
    png_read_update_info(png, info);

    Picture& picture = *load.picture;
    const bool indexed = load.colour_type == PNG_COLOR_TYPE_PALETTE;
    load.format = indexed ? PixelFormat::Indexed : PixelFormat::Rgb;
    picture.width = static_cast<std::int32_t>(load.width);
    picture.height = static_cast<std::int32_t>(load.height);
    picture.depth = load.bit_depth * static_cast<std::int32_t>(channels_of(load.colour_type));
    picture.palette = indexed ? palette_of(png, info) : Palette{};
    read_colour_key(png, info, load);
    load.rows_due = rows_due(load);

    RowSink& sink = *load.sink;
    if (load.interlaced) {
        if (!begin_scattered_rows(load.passes, sink, picture.width, picture.height, load.format, picture.palette)) {
            return Refusal::PngNoMemory;
        }
        load.columns = static_cast<std::uint32_t>(columns_needed(load.passes));
        load.pass_row = allocate_bytes(std::uint64_t{load.columns} * pixel_bytes(load.format));
        return load.pass_row ? Refusal::None : Refusal::PngNoMemory;
    }
    use_palette(sink, picture.palette);
    if (!begin_rows(sink, picture.width, picture.height, load.format, RowOrder::TopDown, false)) {
        return Refusal::PngNoMemory;
    }
    load.columns = row_columns(sink);
    return Refusal::None;
}

// A decoded row: row `row` of the picture, or of an Adam7 pass's reduced picture.
Refusal take_row(PngLoad& load, const std::uint8_t* in, png_uint_32 row, int pass)
{
    if (!load.interlaced) {
        std::uint8_t* out = next_row(*load.sink);
        if (out == nullptr) {
            return Refusal::PngNoMemory;
        }
        put_row(load, in, load.columns, out);
        commit_row(*load.sink);
    } else {
        // The pass's pixels in the columns that are used, at x0, x0 + dx, ...
        const auto p = static_cast<std::size_t>(pass);
        const std::int64_t y = std::int64_t{PASS_Y0[p]} + std::int64_t{row} * PASS_DY[p];
        const std::uint32_t count = load.columns > PASS_X0[p] ? (load.columns - PASS_X0[p] + PASS_DX[p] - 1) / PASS_DX[p] : 0;
        put_row(load, in, count, load.pass_row.get());
        if (!put_row_pixels(load.passes, y, PASS_X0[p], PASS_DX[p], load.pass_row.get(), count)) {
            return Refusal::PngNoMemory;
        }
    }
    ++load.rows_seen;
    return Refusal::None;
}

// The callbacks hold nothing that needs destroying when libpng stops them.
void on_info(png_structp png, png_infop info)
{
    PngLoad& load = load_of(png);
    load.refusal = start_picture(png, info, load);
    if (load.refusal != Refusal::None) {
        png_error(png, "refused");
    }
}

void on_row(png_structp png, png_bytep row, png_uint_32 row_number, int pass)
{
    PngLoad& load = load_of(png);
    if (row == nullptr || load.rows_seen >= load.rows_due) {
        return;
    }
    load.refusal = take_row(load, row, row_number, pass);
    if (load.refusal != Refusal::None) {
        png_error(png, "refused");
    }
}

// Hands bytes to libpng; false when it stopped with an error.
bool push(png_structp png, png_infop info, std::span<const std::uint8_t> bytes)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_process_data(png, info, const_cast<png_bytep>(bytes.data()), bytes.size());
    return true;
}

// Frees libpng's records on every path.
struct PngRecords {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngRecords() = default;
    PngRecords(const PngRecords&) = delete;
    PngRecords& operator=(const PngRecords&) = delete;
    ~PngRecords() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

bool set_up(PngRecords& records, PngLoad& load)
{
    records.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &load, on_error, on_warning);
    if (records.png == nullptr) {
        return false;
    }
    records.info = png_create_info_struct(records.png);
    if (records.info == nullptr) {
        return false;
    }
    png_set_progressive_read_fn(records.png, &load, on_info, on_row, nullptr);
    // Our own limits are checked against IHDR, against the picture's size.
    png_set_user_limits(records.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_crc_action(records.png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
    // Every ancillary chunk but tRNS is skipped without being read.
    png_set_keep_unknown_chunks(records.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    return true;
}

Refusal read_png(InputStream& stream, PngLoad& load)
{
    PngRecords records;
    if (!set_up(records, load)) {
        return Refusal::PngNoMemory;
    }
    // libpng refuses a width or height of 0, so a started picture has rows.
    const auto all_rows = [&load] { return load.rows_due > 0 && load.rows_seen == load.rows_due; };
    bool stopped = false;
    while (!stopped && !all_rows()) {
        const std::span<const std::uint8_t> bytes = next_bytes(stream);
        if (bytes.empty()) {
            break;
        }
        stopped = !push(records.png, records.info, bytes);
        stream.consume(bytes.size());
    }
    if (all_rows()) {
        return Refusal::None;  // whatever libpng says of what follows the last row
    }
    if (stream.failed()) {
        return Refusal::ReadError;
    }
    if (load.refusal != Refusal::None) {
        return load.refusal;
    }
    if (stopped) {
        return std::strstr(load.words.data(), "CRC") != nullptr ? Refusal::PngBadCrc : Refusal::PngUnreadable;
    }
    return Refusal::PngCutShort;
}

}  // namespace

LoadResult load_png_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                            const LoadLimits& limits)
{
    PngLoad load;
    load.stream = &stream;
    load.sink = &sink;
    load.picture = &picture;
    load.limits = &limits;
    failure.reason = read_png(stream, load);
    if (failure.reason == Refusal::PngUnreadable) {
        failure.words = load.words.data();
    }
    if (failure.reason == Refusal::None && load.interlaced && !hand_rows_on(load.passes, sink)) {
        failure.reason = Refusal::PngNoMemory;
    }
    return finish_library_load(sink, picture, failure);
}

}  // namespace kelvorn
