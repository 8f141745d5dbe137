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

    // IFF pictures.
    IffEmptyForm,       // form_size 12 or less: no chunk to read
    IffNoBody,          // no body chunk gave pixels
    IffNoMemory,        // no memory for the body's pixels
    IffDeepPlanes,      // a body of more than 8 bitplanes, neither 24 nor 32 (detail: its bitplanes)
    IffHamPlanes,       // a hold-and-modify picture of neither 6 nor 8 bitplanes (detail: its bitplanes)
    IffPbmPlanes,       // a PBM body of other than 8 bitplanes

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

// The reason in the user's words, without a line end. The words of a reason
// that names a number (refusal_names_number) end where the number goes.
const char* describe_refusal(Refusal reason);

// A refusal and, for a reason that names a number, that number (the bitplanes
// of a picture whose depth is not read); 0 for every other reason.
struct LoadFailure {
    Refusal reason = Refusal::None;
    std::int64_t detail = 0;
};

bool refusal_names_number(Refusal reason);

// The failure in the user's words: describe_refusal's, then the number where
// the reason names one.
std::string describe_failure(const LoadFailure& failure);

}  // namespace kelvorn
