// GIF reader, through giflib's line reader: the first image of the file,
// line by line as its LZW data decodes.
//
// Layout: "GIF87a" or "GIF89a", the logical screen descriptor (its size,
// whether a global colour table follows and its size, 2^(n+1) entries of r,
// g, b), then records: extensions (0x21, a label, data sub-blocks; label 0xF9
// is the graphic control extension, whose flags' bit 0 says that byte 4 is a
// transparent index), image descriptors (0x2C: left, top, width, height, flags
// with interlace and a local colour table, then the table and the LZW data in
// sub-blocks) and the trailer (0x3B).
//
// The picture is the first image alone, at its own width and height (its
// place on the logical screen and the screen's size are not used), indexed,
// with its local colour table or else the global one as the palette: an index
// beyond the table is black. The transparent index of a graphic control
// extension ahead of the image makes that entry black. An interlaced image
// stores rows 0, 8, 16, ..., then 4, 12, ..., then 2, 6, ..., then the odd ones.

#include <gif_lib.h>

#include <array>
#include <cstring>

#include "loaders/library_formats.hpp"
#include "picture/allocation.hpp"

namespace kelvorn {

namespace {

constexpr int GCE_TRANSPARENT_FLAG = 0x01;
constexpr std::array<std::int64_t, 4> PASS_START = {0, 4, 2, 1};
constexpr std::array<std::int64_t, 4> PASS_STEP = {8, 8, 4, 2};

// giflib reads the empty block that ends an image's data together with its
// last row, which is needed no more once that row is decoded: where the file
// ends, one zero byte stands in for it. Data cut short anywhere else still
// fails, giflib taking an empty block inside the data for a defect.
struct GifSource {
    InputStream* stream = nullptr;
    bool end_given = false;
};

int read_bytes(GifFileType* gif, GifByteType* dst, int n)
{
    auto& source = *static_cast<GifSource*>(gif->UserData);
    std::size_t got = read_some(*source.stream, dst, static_cast<std::size_t>(n));
    if (got < static_cast<std::size_t>(n) && !source.end_given) {
        dst[got++] = 0;
        source.end_given = true;
    }
    return static_cast<int>(got);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

struct GifLoad {
    InputStream* stream = nullptr;
    LoadFailure* failure = nullptr;
    int transparent = -1;  // the transparent index of the image's graphic control extension
};

// What a giflib error means for this file: the data ended, or it is damaged.
Refusal refusal_for(GifLoad& load, int error, Refusal cut_short)
{
    if (load.stream->failed()) {
        return Refusal::ReadError;
    }
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM) {
        return Refusal::GifNoMemory;
    }
    if (error == D_GIF_ERR_READ_FAILED || load.stream->at_end()) {
        return cut_short;
    }
    const char* words = GifErrorString(error);
    load.failure->words = words != nullptr ? words : "";
    return Refusal::GifUnreadable;
}

// An extension: a graphic control extension's transparent index is kept.
bool read_extension(GifFileType* gif, GifLoad& load)
{
    int code = 0;
    GifByteType* data = nullptr;
    if (DGifGetExtension(gif, &code, &data) == GIF_ERROR) {
        return false;
    }
    if (code == GRAPHICS_EXT_FUNC_CODE && data != nullptr && data[0] >= 4) {
        load.transparent = (data[1] & GCE_TRANSPARENT_FLAG) != 0 ? data[4] : -1;
    }
    while (data != nullptr) {
        if (DGifGetExtensionNext(gif, &data) == GIF_ERROR) {
            return false;
        }
    }
    return true;
}

// Walks the records up to the first image's descriptor.
Refusal find_first_image(GifFileType* gif, GifLoad& load)
{
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            return refusal_for(load, gif->Error, Refusal::GifNoImage);
        }
        switch (record) {
        case IMAGE_DESC_RECORD_TYPE:
            if (DGifGetImageDesc(gif) == GIF_ERROR) {
                return refusal_for(load, gif->Error, Refusal::GifNoImage);
            }
            return Refusal::None;
        case EXTENSION_RECORD_TYPE:
            if (!read_extension(gif, load)) {
                return refusal_for(load, gif->Error, Refusal::GifNoImage);
            }
            break;
        default:  // the trailer
            return Refusal::GifNoImage;
        }
    }
}

Palette palette_of(const ColorMapObject& table, int transparent)
{
    Palette palette{};
    for (int k = 0; k < table.ColorCount && k < static_cast<int>(PALETTE_ENTRIES); ++k) {
        const GifColorType c = table.Colors[k];
        palette[static_cast<std::size_t>(k)] = {c.Red, c.Green, c.Blue};
    }
    if (transparent >= 0) {
        palette[static_cast<std::size_t>(transparent)] = Rgb{};
    }
    return palette;
}

// The image's rows, in the order the file stores them, each decoded into
// `line` and handed to take(y, line); take is false when it has no memory.
template <typename Take>
Refusal read_lines(GifFileType* gif, GifLoad& load, std::uint8_t* line, Take take)
{
    const std::int64_t width = gif->Image.Width;
    const std::int64_t height = gif->Image.Height;
    const bool interlaced = gif->Image.Interlace;
    for (std::size_t pass = 0; pass < (interlaced ? PASS_START.size() : 1); ++pass) {
        const std::int64_t start = interlaced ? PASS_START[pass] : 0;
        const std::int64_t step = interlaced ? PASS_STEP[pass] : 1;
        for (std::int64_t y = start; y < height; y += step) {
            if (DGifGetLine(gif, line, static_cast<int>(width)) == GIF_ERROR) {
                return refusal_for(load, gif->Error, Refusal::GifCutShort);
            }
            if (!take(y, line)) {
                return Refusal::GifNoMemory;
            }
        }
    }
    return Refusal::None;
}

Refusal read_gif(InputStream& stream, RowSink& sink, Picture& picture, GifLoad& load, const LoadLimits& limits)
{
    int error = 0;
    GifSource source{&stream};
    const GifFile gif(DGifOpen(&source, read_bytes, &error));
    if (!gif) {
        return refusal_for(load, error, Refusal::GifNoImage);
    }
    const Refusal found = find_first_image(gif.get(), load);
    if (found != Refusal::None) {
        return found;
    }
    const GifImageDesc& image = gif->Image;
    const ColorMapObject* table = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    if (table == nullptr) {
        return Refusal::GifNoColourTable;
    }
    const auto width = static_cast<std::uint32_t>(image.Width);
    const auto height = static_cast<std::uint32_t>(image.Height);
    if (width > limits.max_width || height > limits.max_height ||
        std::uint64_t{width} * height > limits.max_pixels) {
        return Refusal::GifTooLarge;
    }
    picture.width = image.Width;
    picture.height = image.Height;
    picture.depth = 8;
    picture.palette = palette_of(*table, load.transparent);
    const auto line = allocate_bytes(width);
    if (!line) {
        return Refusal::GifNoMemory;
    }
    if (!image.Interlace) {
        use_palette(sink, picture.palette);
        if (!begin_rows(sink, picture.width, picture.height, PixelFormat::Indexed, RowOrder::TopDown, false)) {
            return Refusal::GifNoMemory;
        }
        const std::uint32_t columns = row_columns(sink);
        return read_lines(gif.get(), load, line.get(), [&sink, columns](std::int64_t, const std::uint8_t* pixels) {
            std::uint8_t* row = next_row(sink);
            if (row == nullptr) {
                return false;
            }
            std::memcpy(row, pixels, columns);
            commit_row(sink);
            return true;
        });
    }
    ScatteredRows passes;
    if (!begin_scattered_rows(passes, sink, picture.width, picture.height, PixelFormat::Indexed, picture.palette)) {
        return Refusal::GifNoMemory;
    }
    const std::int64_t columns = columns_needed(passes);
    const Refusal read =
        read_lines(gif.get(), load, line.get(), [&passes, columns](std::int64_t y, const std::uint8_t* pixels) {
            return put_row_pixels(passes, y, 0, 1, pixels, static_cast<std::uint32_t>(columns));
        });
    if (read != Refusal::None) {
        return read;
    }
    return hand_rows_on(passes, sink) ? Refusal::None : Refusal::GifNoMemory;
}

}  // namespace

LoadResult load_gif_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                            const LoadLimits& limits)
{
    GifLoad load;
    load.stream = &stream;
    load.failure = &failure;
    failure.reason = read_gif(stream, sink, picture, load, limits);
    return finish_library_load(sink, picture, failure);
}

}  // namespace kelvorn
