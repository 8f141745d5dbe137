// Why a picture was refused: one code for each failure of a loader, and the
// words the user reads for it on standard error.
#pragma once

#include <cstdint>
#include <string>

namespace kelvorn {

enum class Refusal : std::uint8_t {
    None,  // loaded

    // Every loader.
    ReadError,    // a read failed before the end of the file
    NotAPicture,  // no format that is read: neither IFF, BMP, PNG, JPEG nor GIF
    IsEmpty,      // an input of no bytes
    OtherFormat,  // a picture of a format that is not read (detail: its index, loaders/other_formats.hpp)
    TooLargeToFit,  // one target pixel of --fit would average more than 2^47 pixels

    // IFF pictures.
    IffEmptyForm,       // form_size 12 or less: no chunk to read
    IffNoBody,          // no body chunk gave pixels
    IffNoMemory,        // no memory for the body's pixels
    IffDeepPlanes,      // a body of more than 8 bitplanes, neither 24 nor 32 (detail: its bitplanes)
    IffHamPlanes,       // a hold-and-modify picture of neither 6 nor 8 bitplanes (detail: its bitplanes)
    IffPbmPlanes,       // a PBM body of other than 8 bitplanes

    // BMP pictures.
    BmpShortFileHeader,  // "BM", then fewer than 14 bytes in all
    BmpShortInfoHeader,  // the file ends inside the 40-byte info header
    BmpUnknownCompression,  // a biCompression that no BMP layout has
    BmpHoldsJpeg,        // biCompression 4: a JPEG file inside
    BmpHoldsPng,         // biCompression 5: a PNG file inside
    BmpOs2Huffman,       // biSize 64 and compression 3: OS/2 Huffman coding
    BmpOs2Rle24,         // biSize 64 and compression 4: OS/2 RLE24
    BmpBadSize,          // biWidth below 1, biHeight 0 or -2^31
    BmpBadBitCount,      // biBitCount is none of 1, 2, 4, 8, 16, 24, 32 (or 64)
    Bmp64Bits,           // biBitCount 64
    BmpRleDepth,         // RLE8 at other than 8 bits, RLE4 at other than 4
    BmpBitFieldsDepth,   // bit fields at other than 16 or 32 bits
    BmpTopDownRle,       // RLE with a negative biHeight
    BmpMasksMissing,     // the file ends before its bit fields' masks
    BmpMaskNotOneRun,    // a mask whose 1 bits are not side by side
    BmpNoMemory,         // no memory for the picture
    BmpShortPalette,     // the file ends inside the palette
    BmpShortPixels,      // the file ends inside the pixel array

    // PNG, JPEG and GIF pictures, read through their libraries. A reason that
    // ends in "Unreadable" carries the library's own words: damage, or a
    // kind of file the library does not read (a lossless JPEG).
    PngNotBuilt,         // this build has no libpng
    PngTooLarge,         // beyond the limits of width, height or pixels
    PngNoMemory,
    PngBadCrc,           // IHDR, PLTE or an IDAT before the last row fails its CRC
    PngCutShort,         // the data ends before the last row
    PngUnreadable,
    JpegNotBuilt,
    JpegTooLarge,
    JpegTooManyScans,    // more progressive scans than the limit
    JpegNeedsTooMuchMemory,  // libjpeg would need more than its memory limit
    JpegNoMemory,
    JpegCutShort,
    JpegUnreadable,
    GifNotBuilt,
    GifTooLarge,
    GifNoMemory,
    GifNoImage,          // the file ends before its first image
    GifNoColourTable,    // the first image has neither a local nor a global colour table
    GifCutShort,
    GifUnreadable,
};

// The reason in the user's words, without a line end. The words of a reason
// that names a number (refusal_names_number) end where the number goes; those
// of another format follow its name.
const char* describe_refusal(Refusal reason);

// A refusal and, for a reason that names a number, that number (the bitplanes
// of a picture whose depth is not read), or for a picture of another format
// its index; 0 for every other reason.
struct LoadFailure {
    Refusal reason = Refusal::None;
    std::int64_t detail = 0;
    std::string words{};  // a library's own words for a damaged file, else empty
};

bool refusal_names_number(Refusal reason);

// The failure in the user's words: describe_refusal's, then the number where
// the reason names one, or the library's words where it gave some.
std::string describe_failure(const LoadFailure& failure);

}  // namespace kelvorn
