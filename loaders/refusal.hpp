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
    BmpCompressed,       // biCompression is not 0
    BmpBadSize,          // biWidth or biHeight below 1
    BmpBadBitCount,      // biBitCount is neither 4 nor 8
    BmpTooShortForPixels,  // the file's length cannot hold the palette and the rows
    BmpNoMemory,         // no memory for the picture
    BmpShortPalette,     // the file ends inside the palette
    BmpShortPixels,      // the file ends inside the pixel array
};

// The reason in the user's words, without a line end.
const char* describe_refusal(Refusal reason);

}  // namespace kelvorn
