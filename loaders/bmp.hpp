// Internals of the BMP reader that tests look into: why a file was refused.
#pragma once

#include "io/input_stream.hpp"
#include "picture/picture.hpp"

namespace kelvorn {

// Why the BMP reader refused a file; the user sees "bad or missing file..." for
// every one of them.
enum class BmpRefusal {
    None,              // loaded
    ShortFileHeader,   // fewer than 14 bytes
    NotBm,             // bfType is not "BM"
    ShortInfoHeader,   // the file ends inside the 40-byte info header
    Compressed,        // biCompression is not 0
    BadSize,           // biWidth or biHeight below 1 (a top-down file among them)
    BadBitCount,       // biBitCount is neither 4 nor 8
    TooShortForPixels, // the file's length cannot hold the palette and the rows
    NoMemory,          // no memory for the picture
    ShortPalette,      // the file ends inside the palette
    ShortPixels,       // the file ends inside the pixel array
    ReadError,         // a read failed before the end of the file
};

// The BMP reader, telling why it refused a file.
BmpRefusal read_bmp_picture(InputStream& stream, Picture& picture);

}  // namespace kelvorn
