#include "render/render.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "render/best_line.hpp"
#include "render/characters.hpp"
#include "render/colour_cell.hpp"

namespace kelvorn {

namespace {

// The monochrome characters by the upper pixel's level.
constexpr std::array<std::uint8_t, 5> MONO_SHADES = {
    cp437::SPACE,         // level 0
    cp437::LIGHT_SHADE,   // level 1
    cp437::MEDIUM_SHADE,  // level 2
    cp437::DARK_SHADE,    // level 3
    cp437::FULL_BLOCK,    // level 4
};

// How the art is written. The one place that knows the modes: a further mode
// is a further entry here.
struct OutputMode {
    bool colour;                    // escape sequences, or monochrome shades alone
    Glyphs glyphs;                  // the characters as code page 437 bytes or in UTF-8
    BrightForeground bright;        // how a bright foreground is written
    bool every_line_ends;           // or only lines of other than MAX_COLUMNS cells
    std::string_view line_end;      // written ahead of the line feed
    std::string_view closing;       // written after the last line (its line feeds as the writer ends lines)
};

// The room the cells of a line of the mode are written into.
constexpr std::size_t cells_bytes(const OutputMode& mode, std::int32_t columns)
{
    const auto cells = static_cast<std::size_t>(columns);
    return mode.colour ? colour_line_bytes(cells, mode.glyphs) : cells * glyph_bytes(mode.glyphs);
}

// The bytes a line end is copied in: its text and its line feed, and zeros
// after them that what follows writes over.
inline constexpr std::size_t LINE_END_STORE_BYTES = 8;

// The room a line end of the mode is written into.
constexpr std::size_t line_end_bytes(const OutputMode& mode)
{
    return std::max(mode.line_end.size() + OutputWriter::MAX_NEWLINE_BYTES, LINE_END_STORE_BYTES);
}

// The room a line of the mode is written into: its cells and its line end.
constexpr std::size_t line_bytes(const OutputMode& mode, std::int32_t columns = MAX_COLUMNS)
{
    return cells_bytes(mode, columns) + line_end_bytes(mode);
}

// Code page 437, as ANSI-art viewers and .ans files have it: a line of 80
// cells carries no line end, since an 80-column screen wraps there by itself;
// a narrower line, and a wider one of a fit into more columns, ends on a
// black background. The art ends red on black.
constexpr OutputMode CP437_COLOUR{true, Glyphs::Cp437, BrightForeground::Bold, false, "\033[40m", "\033[0;40;31m\n"};
// iCE colour: a narrower line ends with a reset, since a bright background
// (blink) would stay on for the rest of the screen line.
constexpr OutputMode CP437_ICE{true, Glyphs::Cp437, BrightForeground::Bold, false, "\033[0m", "\033[0;40;31m\n"};
constexpr OutputMode CP437_MONO{false, Glyphs::Cp437, BrightForeground::Bold, false, "", ""};
// UTF-8, for today's terminals of any width: every line ends, and its end
// resets the terminal, so nothing needs closing.
constexpr OutputMode UTF8_COLOUR{true, Glyphs::Utf8, BrightForeground::HighIntensity, true, "\033[0m", ""};
constexpr OutputMode UTF8_MONO{false, Glyphs::Utf8, BrightForeground::HighIntensity, true, "", ""};

// Code page 437 for a terminal whose locale is not UTF-8: every line ends, as
// a narrower line does above, since the window may be of any width, and the
// art closes with the reset alone, so that the prompt keeps its colours.
constexpr OutputMode CP437_TERMINAL_COLOUR{true, Glyphs::Cp437, BrightForeground::Bold, true, "\033[40m", "\033[0m"};
constexpr OutputMode CP437_TERMINAL_ICE{true, Glyphs::Cp437, BrightForeground::Bold, true, "\033[0m", "\033[0m"};
constexpr OutputMode CP437_TERMINAL_MONO{false, Glyphs::Cp437, BrightForeground::Bold, true, "", ""};

constexpr OutputMode MODES[] = {CP437_COLOUR,          CP437_ICE,          CP437_MONO,         UTF8_COLOUR,
                                UTF8_MONO,             CP437_TERMINAL_COLOUR, CP437_TERMINAL_ICE, CP437_TERMINAL_MONO};
static_assert(std::all_of(std::begin(MODES), std::end(MODES),
                          [](const OutputMode& mode) { return line_bytes(mode) <= OutputWriter::MAX_RESERVED_BYTES; }));
static_assert(std::all_of(std::begin(MODES), std::end(MODES), [](const OutputMode& mode) {
    return mode.line_end.size() + OutputWriter::MAX_NEWLINE_BYTES <= LINE_END_STORE_BYTES;
}));

const OutputMode& output_mode(const RenderSettings& settings)
{
    if (settings.utf8) {
        return settings.mono ? UTF8_MONO : UTF8_COLOUR;
    }
    if (settings.for_terminal) {
        return settings.mono ? CP437_TERMINAL_MONO : settings.ice ? CP437_TERMINAL_ICE : CP437_TERMINAL_COLOUR;
    }
    if (settings.mono) {
        return CP437_MONO;
    }
    return settings.ice ? CP437_ICE : CP437_COLOUR;
}

// A line end as the lines of one picture write it: the mode's text and the
// writer's line feed, in one copy of LINE_END_STORE_BYTES.
struct LineEndText {
    char bytes[LINE_END_STORE_BYTES] = {};
    std::size_t length = 0;
};

LineEndText line_end_text(const OutputMode& mode, std::string_view newline)
{
    LineEndText text;
    for (const std::string_view part : {mode.line_end, newline}) {
        for (const char c : part) {
            text.bytes[text.length++] = c;
        }
    }
    return text;
}

// The pixels of every row a line can show that the picture does not hold: a
// row outside the picture (row -1 under the offset, row `height` below an odd
// last row), which shows palette entry 0, and a row the file's data never
// reached, which is the picture's fill.
// A row of a line's cells, as many as the widest line has (65535 columns of
// 3 bytes at most).
using HeldRow = std::vector<std::uint8_t>;

struct RowsNotHeld {
    HeldRow outside;
    HeldRow fill;
};

// The cells of the picture's lines: the held columns (80 at most), or as many
// as it was fitted into.
std::int32_t line_cells(const Picture& picture)
{
    return picture.fitted_width > 0 ? std::min(picture.fitted_width, MAX_LINE_CELLS)
                                    : static_cast<std::int32_t>(held_columns(picture.width));
}

// A row of pixels outside the picture: palette entry 0, as an index or as its colour.
HeldRow outside_row(PixelFormat format, const Palette& palette, std::int32_t columns)
{
    const std::uint32_t bytes = pixel_bytes(format);
    HeldRow row(static_cast<std::size_t>(columns) * bytes);
    const Rgb entry0 = palette[0];
    const std::uint8_t outside_rgb[MAX_PIXEL_BYTES] = {entry0.r, entry0.g, entry0.b};
    for (std::size_t x = 0; x < static_cast<std::size_t>(columns); ++x) {
        for (std::uint32_t i = 0; i < bytes; ++i) {
            row[x * bytes + i] = format == PixelFormat::Rgb ? outside_rgb[i] : 0;
        }
    }
    return row;
}

RowsNotHeld rows_not_held(const Picture& picture)
{
    RowsNotHeld rows;
    const std::int32_t columns = line_cells(picture);
    rows.outside = outside_row(picture.format, picture.palette, columns);
    const std::uint32_t bytes = pixel_bytes(picture.format);
    rows.fill.resize(static_cast<std::size_t>(columns) * bytes);
    for (std::size_t x = 0; x < static_cast<std::size_t>(columns); ++x) {
        for (std::uint32_t i = 0; i < bytes; ++i) {
            rows.fill[x * bytes + i] = picture.fill[i];
        }
    }
    return rows;
}

// The held pixels of a picture row, or of a row the picture does not hold.
const std::uint8_t* row_pixels(const Picture& picture, const RowsNotHeld& not_held, std::int64_t y)
{
    // A picture of no width has no cells to read, whatever its rows say.
    if (y < 0 || y >= grid_height(picture) || grid_width(picture) <= 0) {
        return not_held.outside.data();
    }
    if (y < picture.stored_top || y >= picture.stored_end) {
        return not_held.fill.data();
    }
    const std::uint64_t row_bytes = std::uint64_t{held_columns(grid_width(picture))} * pixel_bytes(picture.format);
    return picture.pixels.get() + static_cast<std::uint64_t>(y - picture.stored_top) * row_bytes;
}

// The colours of a line's row under --best, into `colours` (columns of them).
void best_row(PixelFormat format, const Palette& palette, const std::uint8_t* pixels, std::int32_t columns,
              Rgb* colours)
{
    for (std::size_t x = 0; x < static_cast<std::size_t>(columns); ++x) {
        colours[x] = format == PixelFormat::Rgb ? Rgb{pixels[3 * x], pixels[3 * x + 1], pixels[3 * x + 2]}
                                                : palette[pixels[x]];
    }
}

// The brightness level of every palette entry, for monochrome cells.
using PaletteLevels = std::array<std::uint8_t, PALETTE_ENTRIES>;

PaletteLevels brightness_levels(const Palette& palette)
{
    PaletteLevels levels{};
    for (std::size_t k = 0; k < PALETTE_ENTRIES; ++k) {
        levels[k] = static_cast<std::uint8_t>(brightness_level(palette[k]));
    }
    return levels;
}

// One line of monochrome cells (columns of them, 0 to MAX_LINE_CELLS), written
// from cursor on; gives the end of what it wrote.
template <Glyphs G>
char* mono_line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns,
                const PaletteLevels& levels, char* cursor)
{
    for (std::int32_t x = 0; x < columns; ++x) {
        cursor = put_glyph<G>(glyph<G>(mono_character(levels[upper[x]], levels[lower[x]])), cursor);
    }
    return cursor;
}

// The same for a line of colours.
template <Glyphs G>
char* mono_line_rgb(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns, char* cursor)
{
    for (std::size_t x = 0; x < static_cast<std::size_t>(columns); ++x) {
        const std::uint8_t* u = upper + 3 * x;
        const std::uint8_t* l = lower + 3 * x;
        const std::uint8_t character =
            mono_character(brightness_level(Rgb{u[0], u[1], u[2]}), brightness_level(Rgb{l[0], l[1], l[2]}));
        cursor = put_glyph<G>(glyph<G>(character), cursor);
    }
    return cursor;
}

// What the cells of one picture are drawn with: the codes of its palette, or
// of the colours its pixels hold, by the table and the dithering the options
// choose, or for monochrome cells the palette's brightness levels.
struct CellPainter {
    PixelFormat format;
    const OutputMode& mode;
    ColourStyle style;
    PaletteLevels levels{};
    // Made only for the pictures that use them, since every page of memory
    // touched costs a fault: about 17 KiB for colour cells of palette indices,
    // about 48 KiB for those of a picture of colours.
    std::optional<PaletteLooks> looks;
    std::optional<ColourCache> cache;

    CellPainter(PixelFormat f, const Palette& palette, const OutputMode& m, const RenderSettings& settings)
        : format(f), mode(m), style{m.bright, m.glyphs}
    {
        const ColourTable table = settings.vga ? ColourTable::Vga : ColourTable::Text;
        if (format == PixelFormat::Rgb) {
            if (mode.colour) {
                cache.emplace();
                cache->table = table;
                cache->dither = settings.dither;
            }
        } else if (mode.colour) {
            looks.emplace(palette_looks(describe_palette(palette, table), settings.dither));
        } else {
            levels = brightness_levels(palette);
        }
    }

    // A line of cells, columns of them (0 to MAX_LINE_CELLS), into
    // cells_bytes(mode, columns) at most.
    char* line(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns, CellTracker& tracker,
               char* cursor)
    {
        const bool rgb = format == PixelFormat::Rgb;
        if (mode.colour) {
            return rgb ? encode_colour_line_rgb(upper, lower, columns, *cache, style, tracker, cursor)
                       : encode_colour_line(upper, lower, columns, *looks, style, tracker, cursor);
        }
        return mode.glyphs == Glyphs::Utf8 ? mono_line_in<Glyphs::Utf8>(upper, lower, columns, cursor)
                                           : mono_line_in<Glyphs::Cp437>(upper, lower, columns, cursor);
    }

    template <Glyphs G>
    char* mono_line_in(const std::uint8_t* upper, const std::uint8_t* lower, std::int32_t columns, char* cursor)
    {
        return format == PixelFormat::Rgb ? mono_line_rgb<G>(upper, lower, columns, cursor)
                                                  : mono_line<G>(upper, lower, columns, levels, cursor);
    }
};

}  // namespace

unsigned brightness_level(Rgb c)
{
    return std::max({c.r, c.g, c.b}) / 52U;
}

std::uint8_t mono_character(unsigned upper_level, unsigned lower_level)
{
    if (upper_level == 4 && lower_level == 0) {
        return cp437::UPPER_HALF_BLOCK;
    }
    if (upper_level == 0 && lower_level == 4) {
        return cp437::LOWER_HALF_BLOCK;
    }
    return MONO_SHADES[std::min(upper_level, 4U)];
}

// The state of a picture being drawn: the mode, the painter, the tracker of
// the cell before, and the upper row of the line being gathered.
struct ArtState {
    OutputWriter& out;
    const OutputMode& mode;
    std::int32_t columns;  // cells a line, 0 to MAX_LINE_CELLS
    bool line_ends;
    LineEndText line_end;  // the writer's line feed is the same for the whole picture
    std::uint32_t row_bytes;  // of a held row
    CellPainter painter;
    CellTracker tracker{};
    std::optional<BestPainter> best;  // --best
    PixelFormat format;
    Palette palette;
    HeldRow outside;
    HeldRow upper;
    // Under --best, the colours of a line's two rows.
    std::vector<Rgb> best_upper;
    std::vector<Rgb> best_lower;
    // A line wider than the writer can give room for is written here first.
    std::vector<char> wide_line;
    // 64 bits, so that stepping past a height near 2^31 cannot overflow.
    std::int64_t rows_added = 0;
    std::int64_t line_top;  // the picture row of the next line's upper pixels

    // Lines of `cells` cells (0 to MAX_LINE_CELLS).
    ArtState(PixelFormat f, const Palette& p, std::int32_t cells, const RenderSettings& settings, OutputWriter& o)
        : out(o),
          mode(output_mode(settings)),
          columns(cells),
          line_ends(mode.every_line_ends || columns != MAX_COLUMNS),
          line_end(line_end_text(mode, o.newline())),
          row_bytes(static_cast<std::uint32_t>(columns) * pixel_bytes(f)),
          painter(f, p, mode, settings),
          format(f),
          palette(p),
          outside(outside_row(f, p, columns)),
          upper(outside.size()),
          line_top(settings.offset_down ? -1 : 0)
    {
        if (settings.best) {
            best = make_best_painter(
                BestSettings{settings.dither, settings.ice, settings.mono, line_ends, mode.glyphs}, columns);
            best_upper.resize(static_cast<std::size_t>(columns));
            best_lower.resize(static_cast<std::size_t>(columns));
        }
        if (line_room() > OutputWriter::MAX_RESERVED_BYTES) {
            wide_line.resize(line_room());
        }
    }

    // The most bytes a line writes, its line end included.
    [[nodiscard]] std::size_t line_room() const
    {
        return best ? best_line_bytes(columns) + line_end_bytes(mode) : line_bytes(mode, columns);
    }

    // A line of the upper and the lower pixels; under --best a row outside the
    // picture (`upper_outside`, `lower_outside`) takes the other row's colours,
    // which are the nearest row's, or palette entry 0 when both lie outside.
    // Inlined into its callers, so that a line of few cells pays no call.
    [[gnu::always_inline]] void line(const std::uint8_t* upper_pixels, const std::uint8_t* lower_pixels,
                                     bool upper_outside, bool lower_outside)
    {
        // A line goes straight into the output buffer, in room for the longest
        // line the mode writes; a line too long for that room goes into a
        // buffer of its own first.
        const bool wide = !wide_line.empty();
        char* const start = wide ? wide_line.data() : out.reserve(line_room());
        char* cursor = start;
        if (best) {
            const std::uint8_t* upper_nearest = upper_outside && !lower_outside ? lower_pixels : upper_pixels;
            const std::uint8_t* lower_nearest = lower_outside && !upper_outside ? upper_pixels : lower_pixels;
            best_row(format, palette, upper_nearest, columns, best_upper.data());
            best_row(format, palette, lower_nearest, columns, best_lower.data());
            cursor = paint_best_line(*best, best_upper.data(), best_lower.data(), columns, upper_outside,
                                     lower_outside, cursor);
        } else {
            cursor = painter.line(upper_pixels, lower_pixels, columns, tracker, cursor);
        }
        if (line_ends) {
            std::memcpy(cursor, line_end.bytes, LINE_END_STORE_BYTES);
            cursor += line_end.length;
            // Every line starts afresh, so its first cell writes its own
            // colours instead of inheriting what the line end left.
            tracker = CellTracker{};
        }
        if (wide) {
            out.write_bytes(start, static_cast<std::size_t>(cursor - start));
        } else {
            out.commit(cursor);
        }
        line_top += 2;
    }
};

ArtLines::ArtLines() = default;
ArtLines::~ArtLines() = default;

void begin_art(ArtLines& art, PixelFormat format, const Palette& palette, std::int32_t width,
               const RenderSettings& settings, OutputWriter& out)
{
    // A picture of no width, or less, has lines of no cells.
    art.state = std::make_unique<ArtState>(format, palette, static_cast<std::int32_t>(held_columns(width)), settings,
                                           out);
}

void add_art_row(ArtLines& art, const std::uint8_t* row)
{
    ArtState& s = *art.state;
    const std::int64_t y = s.rows_added++;
    if (y == s.line_top) {
        std::memcpy(s.upper.data(), row, s.row_bytes);
    } else {
        const bool upper_outside = s.line_top < 0;
        s.line(upper_outside ? s.outside.data() : s.upper.data(), row, upper_outside, false);
    }
}

void end_art(ArtLines& art, std::int64_t height)
{
    ArtState& s = *art.state;
    // The last line, whose lower row lies below the picture, and under the
    // offset the one line of a picture of no rows.
    while (s.line_top < height) {
        const bool upper_outside = s.line_top < 0 || s.line_top >= s.rows_added;
        s.line(upper_outside ? s.outside.data() : s.upper.data(), s.outside.data(), upper_outside, true);
    }
    s.out.write(s.mode.closing);
    art.state.reset();
}

void render_picture(const Picture& picture, const RenderSettings& settings, OutputWriter& out)
{
    // The lines straight from the picture's rows, with no row copied.
    const RowsNotHeld not_held = rows_not_held(picture);
    ArtState s(picture.format, picture.palette, line_cells(picture), settings, out);
    const std::int64_t rows = grid_height(picture);
    while (s.line_top < rows) {
        const std::int64_t y = s.line_top;
        s.line(row_pixels(picture, not_held, y), row_pixels(picture, not_held, y + 1), y < 0, y + 1 >= rows);
    }
    out.write(s.mode.closing);
}

std::int64_t art_line_count(const Picture& picture, const RenderSettings& settings)
{
    const std::int64_t first = settings.offset_down ? -1 : 0;
    const std::int64_t rows = grid_height(picture);
    return rows > first ? (rows - first + 1) / 2 : 0;
}

}  // namespace kelvorn
