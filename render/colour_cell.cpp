#include "render/colour_cell.hpp"

namespace kelvorn {

CellColour describe_cell_colour(Rgb c)
{
    const ColourPair full = best_colour_pair(c, 16);
    // The count 8 search walks the first half of the count 16 search in the same
    // order, so a full pair whose bg is below 8 is the dither pair as well.
    const ColourPair dither = full.bg < 8 ? full : best_colour_pair(c, 8);
    const auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
    return CellColour{byte(nearest_text_colour(c)), byte(full.fg), byte(full.bg), byte(dither.fg),
                      byte(dither.bg)};
}

std::uint8_t encode_colour_cell(CellTracker& tracker, Rgb upper, Rgb lower, bool dither,
                                OutputWriter& out)
{
    char* cursor = out.reserve(MAX_CELL_BYTES);
    const std::uint8_t character = encode_described_cell(
        tracker, describe_cell_colour(upper), describe_cell_colour(lower), dither, cursor);
    out.commit(cursor);
    return character;
}

}  // namespace kelvorn
