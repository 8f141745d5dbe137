#include "loaders/refusal.hpp"

namespace kelvorn {

const char* describe_refusal(Refusal reason)
{
    switch (reason) {
    case Refusal::None:
        return "no error";
    case Refusal::ReadError:
        return "a read failed before the end of the file";
    case Refusal::NotAPicture:
        return "neither an IFF picture (ILBM, ACBM, PBM) nor a BMP";

    case Refusal::IffEmptyForm:
        return "the IFF form is empty: its size leaves no room for a chunk";
    case Refusal::IffNoBody:
        return "the IFF picture has no BODY chunk with pixels";
    case Refusal::IffNoMemory:
        return "not enough memory for the IFF picture's pixels";
    case Refusal::IffDeepPlanes:
        return "deep ILBMs need 24 or 32 bitplanes and this picture has";
    case Refusal::IffHamPlanes:
        return "HAM needs 6 or 8 bitplanes and this picture has";
    case Refusal::IffPbmPlanes:
        return "PBM pictures need 8 bitplanes";

    case Refusal::BmpShortFileHeader:
        return "the BMP file ends inside its 14-byte file header";
    case Refusal::BmpShortInfoHeader:
        return "the BMP file ends inside its 40-byte info header";
    case Refusal::BmpCompressed:
        return "the BMP is compressed, and only uncompressed BMPs are read";
    case Refusal::BmpBadSize:
        return "the BMP's width or height is zero or negative";
    case Refusal::BmpBadBitCount:
        return "the BMP has a bit count that is not read (4 and 8 are)";
    case Refusal::BmpTooShortForPixels:
        return "the BMP file is too short for its palette and pixels";
    case Refusal::BmpNoMemory:
        return "not enough memory for the BMP's pixels";
    case Refusal::BmpShortPalette:
        return "the BMP file ends inside its palette";
    case Refusal::BmpShortPixels:
        return "the BMP file ends inside its pixel array";
    }
    return "refused";
}

bool refusal_names_number(Refusal reason)
{
    return reason == Refusal::IffDeepPlanes || reason == Refusal::IffHamPlanes;
}

std::string describe_failure(const LoadFailure& failure)
{
    std::string words = describe_refusal(failure.reason);
    if (refusal_names_number(failure.reason)) {
        words += ' ';
        words += std::to_string(failure.detail);
    }
    return words;
}

}  // namespace kelvorn
