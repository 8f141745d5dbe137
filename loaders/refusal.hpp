// Why a picture was refused: one code for each failure of either loader, and
// the words the user reads for it on standard error.
#pragma once

#include <cstdint>

namespace kelvorn {

enum class Refusal : std::uint8_t {
    None,  // loaded

    // Either loader.
    ReadError,    // a read failed before the end of the file
    NotAPicture,  // neither an IFF picture nor a BMP

    // IFF pictures.
    IffEmptyForm,       // form_size 12 or less: no chunk to read
    IffNoBody,          // no body chunk gave pixels
    IffNoMemory,        // no memory for the body's pixels
    IffTooManyPlanes,   // a body of more bitplanes than are read
    IffHoldAndModify,   // a hold-and-modify picture

    // BMP pictures.
    BmpShortFileHeader,  // fewer than 14 bytes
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
    BmpTooShortForPixels,  // the file's length cannot hold the palette and the rows
    BmpNoMemory,         // no memory for the picture
    BmpShortPalette,     // the file ends inside the palette
    BmpShortPixels,      // the file ends inside the pixel array
};

// The reason in the user's words, without a line end.
const char* describe_refusal(Refusal reason);

}  // namespace kelvorn
