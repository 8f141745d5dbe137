#include "render/colour_cell.hpp"

namespace kelvorn {

namespace {

constexpr std::uint8_t SPACE = 32;
constexpr std::uint8_t MEDIUM_SHADE = 177;
constexpr std::uint8_t FULL_BLOCK = 219;
constexpr std::uint8_t LOWER_HALF_BLOCK = 220;
constexpr std::uint8_t UPPER_HALF_BLOCK = 223;

// "\033[<attribute>;<k1><v1>;<k2><v2>m", where each k is '3' (foreground) or
// '4' (background) and each v one digit 0-7. The attribute 1 sets bold, 0
// resets everything; either way both colours follow, so each sequence alone
// fixes the look of the cells after it.
void write_sequence(OutputWriter& out, char attribute, char k1, int v1, char k2, int v2)
{
    const char sequence[] = {'\033', '[', attribute, ';', k1, static_cast<char>('0' + v1), ';',
                             k2,     static_cast<char>('0' + v2), 'm'};
    out.write(std::string_view(sequence, sizeof sequence));
}

std::uint8_t write_split_cell(int t, int u, OutputWriter& out)
{
    if (t >= 8) {
        // A bright upper class takes the foreground; the lower one shows at
        // normal intensity as background.
        write_sequence(out, '1', '3', t - 8, '4', u % 8);
        return UPPER_HALF_BLOCK;
    }
    if (u >= 8) {
        write_sequence(out, '1', '4', t, '3', u - 8);
        return LOWER_HALF_BLOCK;
    }
    write_sequence(out, '0', '4', t, '3', u);
    return LOWER_HALF_BLOCK;
}

std::uint8_t write_plain_cell(int t, OutputWriter& out)
{
    if (t >= 8) {
        write_sequence(out, '1', '3', t - 8, '4', 0);
        return FULL_BLOCK;
    }
    write_sequence(out, '0', '4', t, '3', 0);
    return SPACE;
}

std::uint8_t write_dithered_cell(ColourPair pair, OutputWriter& out)
{
    if (pair.fg >= 8) {
        write_sequence(out, '1', '3', pair.fg - 8, '4', pair.bg);
    } else {
        write_sequence(out, '0', '3', pair.fg, '4', pair.bg);
    }
    return MEDIUM_SHADE;
}

}  // namespace

CellColour describe_cell_colour(Rgb c)
{
    return CellColour{nearest_text_colour(c), best_colour_pair(c, 16), best_colour_pair(c, 8)};
}

std::uint8_t encode_described_cell(CellTracker& tracker, const CellColour& upper,
                                   const CellColour& lower, bool dither, OutputWriter& out)
{
    const int t = upper.colour_class;
    const int u = lower.colour_class;
    const bool split = t != u;
    const bool dithered = !split && dither && upper.full_pair.fg != upper.full_pair.bg;

    std::uint8_t character = tracker.last_char;
    if (dithered) {
        const ColourPair pair = upper.dither_pair;
        if (pair.fg != tracker.last_fg || pair.bg != tracker.last_bg) {
            character = write_dithered_cell(pair, out);
        }
        // The terminal now shows the pair, not the class: a plain cell of the
        // same class that follows must write its own sequence, so no class is
        // left on record.
        tracker = CellTracker{NO_CLASS, NO_CLASS, pair.fg, pair.bg, character};
        return character;
    }
    if (t != tracker.last_top || u != tracker.last_bottom) {
        character = split ? write_split_cell(t, u, out) : write_plain_cell(t, out);
    }
    const ColourPair recorded = split ? ColourPair{NO_CLASS, NO_CLASS} : upper.full_pair;
    tracker = CellTracker{t, u, recorded.fg, recorded.bg, character};
    return character;
}

std::uint8_t encode_colour_cell(CellTracker& tracker, Rgb upper, Rgb lower, bool dither,
                                OutputWriter& out)
{
    return encode_described_cell(tracker, describe_cell_colour(upper), describe_cell_colour(lower),
                                 dither, out);
}

}  // namespace kelvorn
