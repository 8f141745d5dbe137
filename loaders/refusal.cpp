/*
 * Turns a refusal code, with the number or library text that came with it, into one line of words
 * for the user. A loader's result arrives as a LoadFailure; describe_failure takes the fixed part
 * from describe_refusal and joins the variable part to it. Some fixed parts are only fragments
 * that need a format name before them or a number after them, so the texts, refusal_names_number
 * and the joining code have to be changed together. Nothing here keeps state.
 */
#include "loaders/refusal.hpp"

#include "loaders/other_formats.hpp"

namespace kelvorn {

// Each result is a string literal, so the pointer stays valid for the whole run and the caller
// must not free it. The switch has no default label, which lets a compiler warn when a new Refusal
// has no case here.
const char* describe_refusal(Refusal reason)
{
    switch (reason) {
    case Refusal::None:
        return "no error";
    case Refusal::ReadError:
        return "a read failed before the end of the file";
    case Refusal::NotAPicture:
        return "neither an IFF picture (ILBM, ACBM, PBM), a BMP, a PNG, a JPEG nor a GIF";
    case Refusal::IsEmpty:
        return "the file is empty";
    // This text starts with a comma because describe_failure puts the format's name directly
    // before it. On its own it is not a full message.
    case Refusal::OtherFormat:
        return ", which is not read; convert it to PNG first";
    case Refusal::TooLargeToFit:
        return "the picture is too large to fit: one cell would average more than 2^47 of its pixels";

    case Refusal::IffEmptyForm:
        return "the IFF form is empty: its size leaves no room for a chunk";
    case Refusal::IffNoBody:
        return "the IFF picture has no BODY chunk with pixels";
    case Refusal::IffNoMemory:
        return "not enough memory for the IFF picture's pixels";
    // This text and the HAM one below stop at "has" so that the bitplane count can follow. A
    // reason worded this way must also be listed in refusal_names_number, or the sentence is left
    // without its end.
    case Refusal::IffDeepPlanes:
        return "deep ILBMs need 24 or 32 bitplanes and this picture has";
    case Refusal::IffHamPlanes:
        return "HAM needs 6 or 8 bitplanes and this picture has";
    // Unlike the two reasons above, this is a complete sentence, so no number is added even if
    // detail holds one.
    case Refusal::IffPbmPlanes:
        return "PBM pictures need 8 bitplanes";

    case Refusal::BmpShortFileHeader:
        return "the BMP file ends inside its 14-byte file header";
    case Refusal::BmpShortInfoHeader:
        return "the BMP file ends inside its 40-byte info header";
    case Refusal::BmpUnknownCompression:
        return "the BMP's compression (biCompression) is none that BMP files use";
    case Refusal::BmpHoldsJpeg:
        return "the BMP holds JPEG data (compression 4), which is not read";
    case Refusal::BmpHoldsPng:
        return "the BMP holds PNG data (compression 5), which is not read";
    case Refusal::BmpOs2Huffman:
        return "the OS/2 BMP is Huffman-coded (compression 3), which is not read";
    case Refusal::BmpOs2Rle24:
        return "the OS/2 BMP is RLE24-compressed (compression 4), which is not read";
    // -2147483648 is listed beside 0 because its positive counterpart does not fit in 32 signed
    // bits, so it gives no usable row count.
    case Refusal::BmpBadSize:
        return "the BMP's width is below 1, or its height is 0 or -2147483648";
    case Refusal::BmpBadBitCount:
        return "the BMP has a bit count that is not read (1, 2, 4, 8, 16, 24 and 32 are)";
    case Refusal::Bmp64Bits:
        return "the BMP has 64 bits per pixel, which are not read";
    case Refusal::BmpRleDepth:
        return "the BMP's RLE compression does not fit its bit count: RLE8 needs 8 bits, RLE4 needs 4";
    case Refusal::BmpBitFieldsDepth:
        return "the BMP has bit fields at a bit count other than 16 or 32";
    case Refusal::BmpTopDownRle:
        return "the BMP is RLE-compressed and stored top-down, which RLE cannot be";
    case Refusal::BmpMasksMissing:
        return "masks missing: the BMP file ends before the colour masks of its bit fields";
    case Refusal::BmpMaskNotOneRun:
        return "a colour mask of the BMP's bit fields is not one run of 1 bits";
    case Refusal::BmpNoMemory:
        return "not enough memory for the BMP's pixels";
    case Refusal::BmpShortPalette:
        return "the BMP file ends inside its palette";
    case Refusal::BmpShortPixels:
        return "the BMP file ends inside its pixel array";

    case Refusal::PngNotBuilt:
        return "this kelvorn was built without PNG support";
    // Both limits matter: 1048576 is 2^20, so a PNG of full width reaches 2^30 pixels at 1024
    // rows, long before the height limit.
    case Refusal::PngTooLarge:
        return "the PNG is larger than is read (at most 1048576 pixels wide and high, 2^30 pixels in all)";
    case Refusal::PngNoMemory:
        return "not enough memory for the PNG's pixels";
    case Refusal::PngBadCrc:
        return "a critical chunk of the PNG (IHDR, PLTE or IDAT) fails its CRC";
    case Refusal::PngCutShort:
        return "the PNG file ends before its last row";
    case Refusal::PngUnreadable:
        return "the PNG cannot be read";
    case Refusal::JpegNotBuilt:
        return "this kelvorn was built without JPEG support";
    case Refusal::JpegTooLarge:
        return "the JPEG is larger than is read (at most 65500 pixels wide and high)";
    case Refusal::JpegTooManyScans:
        return "the JPEG has more than 1000 progressive scans";
    case Refusal::JpegNeedsTooMuchMemory:
        return "the JPEG needs more than the 256 MiB that decoding it may take";
    case Refusal::JpegNoMemory:
        return "not enough memory for the JPEG's pixels";
    case Refusal::JpegCutShort:
        return "the JPEG file ends before its last row";
    case Refusal::JpegUnreadable:
        return "the JPEG cannot be read";
    case Refusal::GifNotBuilt:
        return "this kelvorn was built without GIF support";
    case Refusal::GifTooLarge:
        return "the GIF is larger than is read (at most 2^30 pixels)";
    case Refusal::GifNoMemory:
        return "not enough memory for the GIF's pixels";
    case Refusal::GifNoImage:
        return "the GIF file ends before its first image";
    case Refusal::GifNoColourTable:
        return "the GIF's first image has neither a local nor a global colour table";
    case Refusal::GifCutShort:
        return "the GIF file ends before its last row";
    case Refusal::GifUnreadable:
        return "the GIF cannot be read";
    }
    // Reached only for a value that matches no case, such as a number cast to Refusal; it keeps
    // the result from ever being null.
    return "refused";
}

// True for exactly the reasons whose text ends where a number belongs. OtherFormat also uses
// detail, but as an index and not as a number to print, so it is not included.
bool refusal_names_number(Refusal reason)
{
    return reason == Refusal::IffDeepPlanes || reason == Refusal::IffHamPlanes;
}

// A HAM picture with detail 5 gives "HAM needs 6 or 8 bitplanes and this picture has 5". The
// number is joined before any library words, so it stays next to the sentence it completes.
std::string describe_failure(const LoadFailure& failure)
{
    // Here detail is an index into the format names, so this case returns before the code that
    // prints detail as a number; failure.words is not used. The cast to an unsigned type means
    // detail must not be negative. Building a std::string first is what lets + join the two texts.
    if (failure.reason == Refusal::OtherFormat) {
        return std::string(other_format_name(static_cast<std::size_t>(failure.detail))) +
               describe_refusal(failure.reason);
    }
    std::string words = describe_refusal(failure.reason);
    if (refusal_names_number(failure.reason)) {
        words += ' ';
        words += std::to_string(failure.detail);
    }
    // Library words are optional: when they are empty the colon is left out too, so the message
    // does not end in a dangling ": ".
    if (!failure.words.empty()) {
        words += ": ";
        words += failure.words;
    }
    return words;
}

}  // namespace kelvorn
