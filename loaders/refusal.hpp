// Why a picture was refused: one code for each failure of either loader, and
// the words the user reads for it on standard error.
#pragma once

#include <cstdint>
#include <string>

namespace kelvorn {

enum class Refusal : std::uint8_t {
    None,  // loaded

    // Either loader.
    ReadError,    // a read failed before the end of the file
    NotAPicture,  // neither an IFF picture nor a BMP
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
};

bool refusal_names_number(Refusal reason);

// The failure in the user's words: describe_refusal's, then the number where
// the reason names one.
std::string describe_failure(const LoadFailure& failure);

}  // namespace kelvorn
