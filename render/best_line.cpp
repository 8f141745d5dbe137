#include "render/best_line.hpp"

#include <algorithm>

#include "picture/fit.hpp"

namespace kelvorn {

namespace {

// Where a pixel's error goes, in sixteenths.
struct Kernel {
    std::int32_t next_upper;   // the next cell's upper pixel
    std::int32_t next_lower;   // the next cell's lower pixel
    std::int32_t below_left;   // the next line's upper pixels, left of the cell,
    std::int32_t below;        // below it
    std::int32_t below_right;  // and right of it
};
constexpr Kernel UPPER_KERNEL{8, 4, 1, 2, 1};
constexpr Kernel LOWER_KERNEL{0, 8, 3, 4, 1};
constexpr bool whole(const Kernel& k)
{
    return k.next_upper + k.next_lower + k.below_left + k.below + k.below_right == 16;
}
static_assert(whole(UPPER_KERNEL) && whole(LOWER_KERNEL));

LinearRgb operator+(const LinearRgb& p, const LinearRgb& q)
{
    return LinearRgb{p.r + q.r, p.g + q.g, p.b + q.b};
}

LinearRgb operator-(const LinearRgb& p, const LinearRgb& q)
{
    return LinearRgb{p.r - q.r, p.g - q.g, p.b - q.b};
}

// 3/16 of full light: more lets a large area of a colour no cell shows pile
// error up and let it out in single cells of a far colour.
constexpr std::int32_t MOST_RECEIVED = 12288;

// Each channel held to low to high.
LinearRgb clamped(const LinearRgb& c, std::int32_t low, std::int32_t high)
{
    return LinearRgb{std::clamp(c.r, low, high), std::clamp(c.g, low, high), std::clamp(c.b, low, high)};
}

// What a pixel wants: its own colour and the error it received, the error
// held to MOST_RECEIVED either way, the sum to what a colour can be.
LinearRgb wanted(const LinearRgb& own, const LinearRgb& error)
{
    return clamped(own + clamped(error, -MOST_RECEIVED, MOST_RECEIVED), 0, 65535);
}

LinearRgb linear_of(const Rgb& c)
{
    return LinearRgb{LINEAR[c.r], LINEAR[c.g], LINEAR[c.b]};
}

// The grey of a colour's luminance, for monochrome cells.
LinearRgb grey_of(const LinearRgb& c)
{
    const std::int32_t y = luminance_of(c);
    return LinearRgb{y, y, y};
}

// An error split by a kernel: next upper, next lower, below left, below,
// below right. The shares add up to the error exactly (|error| <= 65535, so
// the products stay far below 2^31).
using Shares = std::array<LinearRgb, 5>;

template <const Kernel& K>
Shares split(const LinearRgb& error)
{
    constexpr std::int32_t weights[5] = {K.next_upper, K.next_lower, K.below_left, K.below, K.below_right};
    Shares shares{};
    std::int32_t running = 0;
    LinearRgb before{};
    for (std::size_t i = 0; i < 5; ++i) {
        running += weights[i];
        const LinearRgb upto{(error.r * running) >> 4, (error.g * running) >> 4, (error.b * running) >> 4};
        shares[i] = upto - before;
        before = upto;
    }
    return shares;
}

char digit(int v)
{
    return static_cast<char>('0' + v);
}

// The sequence that sets fg and bg. Code page 437: "ESC[" then 1 (bold, a
// bright foreground) or 0, ";5" for a bright background (blink, which iCE
// colour viewers show as bright), ";4" bg, ";3" fg, "m". UTF-8: "ESC[0;", 40 +
// bg or 100 + bg - 8, ";", 30 + fg or 90 + fg - 8, "m".
char* put_sequence(int fg, int bg, Glyphs glyphs, char* cursor)
{
    *cursor++ = '\033';
    *cursor++ = '[';
    if (glyphs == Glyphs::Cp437) {
        *cursor++ = fg >= 8 ? '1' : '0';
        if (bg >= 8) {
            *cursor++ = ';';
            *cursor++ = '5';
        }
        *cursor++ = ';';
        *cursor++ = '4';
        *cursor++ = digit(bg % 8);
        *cursor++ = ';';
        *cursor++ = '3';
    } else {
        *cursor++ = '0';
        *cursor++ = ';';
        if (bg >= 8) {
            *cursor++ = '1';
            *cursor++ = '0';
        } else {
            *cursor++ = '4';
        }
        *cursor++ = digit(bg % 8);
        *cursor++ = ';';
        *cursor++ = fg >= 8 ? '9' : '3';
    }
    *cursor++ = digit(fg % 8);
    *cursor++ = 'm';
    return cursor;
}

char* put_character(std::uint8_t character, Glyphs glyphs, char* cursor)
{
    return glyphs == Glyphs::Utf8 ? put_glyph<Glyphs::Utf8>(glyph<Glyphs::Utf8>(character), cursor)
                                  : put_glyph<Glyphs::Cp437>(glyph<Glyphs::Cp437>(character), cursor);
}

// What a cell's two halves show.
struct Halves {
    LinearRgb upper;
    LinearRgb lower;
};

// The cell for what the two pixels want: its character, written to cursor with
// the sequence it needs, and what its halves show.
Halves paint_cell(BestPainter& painter, const LinearRgb& upper, const LinearRgb& lower, char*& cursor)
{
    const BestSettings& settings = painter.settings;
    if (settings.mono) {
        const std::uint8_t character = closest_mono_character(lightness_of(upper.r), lightness_of(lower.r));
        cursor = put_character(character, settings.glyphs, cursor);
        return Halves{shown_half(painter.looks, 7, 0, upper_quarters(character)),
                      shown_half(painter.looks, 7, 0, lower_quarters(character))};
    }
    const auto [upper_lab, lower_lab] = labs_of(upper, lower);
    const ColoursInForce in_force = painter.in_force;
    if (!(upper_lab == painter.last_upper && lower_lab == painter.last_lower &&
          in_force.fg == painter.last_in_force.fg && in_force.bg == painter.last_in_force.bg)) {
        painter.last_cell = closest_cell(painter.looks, painter.grid, upper_lab, lower_lab, in_force);
        painter.last_upper = upper_lab;
        painter.last_lower = lower_lab;
        painter.last_in_force = in_force;
    }
    const BestCell cell = painter.last_cell;
    if (cell.writes_sequence) {
        cursor = put_sequence(cell.fg, cell.bg, settings.glyphs, cursor);
        painter.in_force = ColoursInForce{cell.fg, cell.bg};
    }
    cursor = put_character(cell.character, settings.glyphs, cursor);
    return Halves{shown_half(painter.looks, cell.fg, cell.bg, upper_quarters(cell.character)),
                  shown_half(painter.looks, cell.fg, cell.bg, lower_quarters(cell.character))};
}

}  // namespace

BestPainter make_best_painter(const BestSettings& settings, std::int32_t columns)
{
    BestPainter painter;
    painter.upper_errors.resize(static_cast<std::size_t>(std::clamp(columns, 0, MAX_LINE_CELLS)));
    painter.settings = settings;
    // Monochrome art has no sequences, so no bright background either.
    painter.settings.ice = settings.ice && !settings.mono;
    painter.looks = make_best_looks(painter.settings.ice);
    painter.grid = make_mix_grid();
    return painter;
}

char* paint_best_line(BestPainter& painter, const Rgb* upper, const Rgb* lower, std::int32_t columns,
                      bool upper_outside, bool lower_outside, char* cursor)
{
    const std::int32_t cells = std::clamp(columns, 0, static_cast<std::int32_t>(painter.upper_errors.size()));
    const bool carry = painter.settings.dither;
    const bool mono = painter.settings.mono;
    if (painter.settings.lines_start_afresh) {
        painter.in_force = ColoursInForce{};
    }
    // What the next cell's two pixels receive from this one, and what the
    // next line's upper pixels below and right of the cell receive, until the
    // cells right of it have added theirs: held here rather than in the rows
    // of errors, so that no cell waits for a store of the cell before it.
    LinearRgb to_next_upper{};
    LinearRgb to_next_lower{};
    LinearRgb below{};
    LinearRgb ahead{};
    for (std::int32_t x = 0; x < cells; ++x) {
        const auto at = static_cast<std::size_t>(x);
        const LinearRgb own_upper = mono ? grey_of(linear_of(upper[at])) : linear_of(upper[at]);
        const LinearRgb own_lower = mono ? grey_of(linear_of(lower[at])) : linear_of(lower[at]);
        const bool carry_upper = carry && !upper_outside;
        const bool carry_lower = carry && !lower_outside;
        const LinearRgb want_upper =
            carry_upper ? wanted(own_upper, painter.upper_errors[at] + to_next_upper) : own_upper;
        const LinearRgb want_lower = carry_lower ? wanted(own_lower, to_next_lower) : own_lower;
        const Halves shown = paint_cell(painter, want_upper, want_lower, cursor);
        if (!carry) {
            continue;
        }
        const Shares from_upper = split<UPPER_KERNEL>(carry_upper ? want_upper - shown.upper : LinearRgb{});
        const Shares from_lower = split<LOWER_KERNEL>(carry_lower ? want_lower - shown.lower : LinearRgb{});
        const bool right = x + 1 < cells;
        to_next_upper = right ? from_upper[0] + from_lower[0] : LinearRgb{};
        to_next_lower = right ? from_upper[1] + from_lower[1] : LinearRgb{};
        if (x > 0) {
            painter.upper_errors[at - 1] = below + from_upper[2] + from_lower[2];
        }
        below = ahead + from_upper[3] + from_lower[3];
        ahead = right ? from_upper[4] + from_lower[4] : LinearRgb{};
    }
    if (carry && cells > 0) {
        painter.upper_errors[static_cast<std::size_t>(cells - 1)] = below;
    }
    return cursor;
}

}  // namespace kelvorn
