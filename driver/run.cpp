#include "driver/run.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "driver/options.hpp"
#include "io/sauce.hpp"
#include "loaders/library_formats.hpp"
#include "loaders/loaders.hpp"
#include "loaders/other_formats.hpp"
#include "render/render.hpp"

namespace kelvorn {

namespace {

constexpr std::string_view VERSION_LINE = "kelvorn 1.1\n";

constexpr std::array<std::string_view, 6> HELP_LINES = {
    " KELVORN 1.1",
    " USAGE: KELVORN picture_filename [/[d|o|m]]",
    "  d... turn on dithering",
    "  o... offset image down 1 pixel",
    "  m... monocrome output",
    " OUTPUT: Ansi version of the input picture",
};

// The file argument "-" names standard input. When the input cannot be
// opened, why not: the system's words for it, and for a word such as "-fit"
// that names no file, the option it looks like.
std::optional<InputStream> open_input(const char* path, std::string& why_not)
{
    if (std::string_view(path) != "-" && platform::is_directory(path)) {
        why_not = "a directory, not a picture file";
        return std::nullopt;
    }
    errno = 0;
    auto input = std::string_view(path) == "-" ? InputStream::read_from(stdin) : InputStream::open_file(path);
    if (!input) {
        const int error = errno;
        why_not = "cannot open it: ";
        why_not += error != 0 ? std::strerror(error) : "not enough memory to read it";
        const std::string_view option = long_option_missing_a_dash(path);
        if (error == ENOENT && !option.empty()) {
            why_not += "; did you mean " + std::string(option) + "?";
        }
    }
    return input;
}

// One line on standard error: the program's name, the file as typed, the reason.
void report(OutputWriter& err, const char* path, std::string_view reason)
{
    err.write("kelvorn: ");
    err.write(path);
    err.write(": ");
    err.write(reason);
    err.put('\n');
}

// IFF first; only an input that is no IFF picture at all goes on to the BMP
// reader, which reads the same input again from its start, and only one that
// is no BMP either to the PNG, JPEG and GIF readers. The loaders' diagnostics
// go to `diagnostics` as they arise.
LoadResult load_picture(const char* path, RowSink& sink, Picture& picture, OutputWriter& diagnostics,
                        OutputWriter& err)
{
    std::string why_not;
    auto input = open_input(path, why_not);
    if (!input) {
        report(err, path, why_not);
        return LoadResult::Failed;
    }
    const LoadLimits limits;
    LoadFailure failure;
    LoadResult result = load_iff_picture(*input, sink, picture, failure, diagnostics, limits);
    diagnostics.end_message_line();
    if (result == LoadResult::NotThisFormat) {
        input->seek_absolute(0);
        failure = LoadFailure{};
        result = load_bmp_picture(*input, sink, picture, failure.reason, limits);
    }
    if (result == LoadResult::Failed && failure.reason == Refusal::NotAPicture) {
        failure = LoadFailure{};
        result = load_library_picture(*input, sink, picture, failure, limits);
    }
    // No reader's: an empty input, or a picture of a format that is not read.
    if (result == LoadResult::Failed && failure.reason == Refusal::NotAPicture) {
        failure = refusal_of_other_input(*input);
    }
    if (result != LoadResult::Loaded) {
        report(err, path, describe_failure(failure));
    }
    return result;
}

// The lines of a terminal's window that the art may fill: all but the one
// the prompt comes back on.
std::int64_t art_lines_of(std::int64_t window_lines) { return std::max<std::int64_t>(1, window_lines - 1); }

// The box a fit goes into: --width and --height, and in front of a terminal
// its window (80 x 24 when it gives no size) for a side not given, held to
// the 65535 cells a side of the options may have.
FitBox fit_box(const Options& options, const std::optional<platform::TerminalWindow>& window)
{
    constexpr std::int64_t UNKNOWN_COLUMNS = 80;
    constexpr std::int64_t UNKNOWN_LINES = 24;
    constexpr std::int64_t MOST_CELLS = 65535;
    FitBox box;
    box.offset_down = options.offset_down;
    box.columns = options.width;
    box.lines = options.height;
    if (window) {
        if (box.columns == 0) {
            box.columns = std::min(window->columns > 0 ? window->columns : UNKNOWN_COLUMNS, MOST_CELLS);
        }
        if (box.lines == 0) {
            box.lines = std::min(art_lines_of(window->lines > 0 ? window->lines : UNKNOWN_LINES), MOST_CELLS);
        }
    }
    return box;
}

// What is drawn on a terminal: the whole picture fitted into the window, the
// cells nearest to it, dithered, every line ended, in UTF-8 when the terminal
// reads it.
Options terminal_options(Options options)
{
    options.fit = true;
    options.best = true;
    options.dither = true;
    return options;
}

RenderSettings render_settings(const Options& options, bool for_terminal)
{
    return RenderSettings{options.dither, options.offset_down, options.mono, options.utf8,
                          options.vga,    options.best,        options.ice,  for_terminal};
}

void write_header_line(const char* path, std::int32_t width, std::int32_t height, std::int32_t depth,
                       OutputWriter& out)
{
    out.write("Converting <");
    out.write(path);
    out.write("> ");
    out.write_number(width);
    out.put('x');
    out.write_number(height);
    out.put('x');
    out.write_number(depth);
    out.write(" to ANSI....\n\n");
}

// The art of a picture drawn as its rows come: the header line and the
// renderer's state, begun at the first row.
struct Drawing {
    const char* path;
    const Options& options;
    OutputWriter& out;
    ArtLines art;
};

void draw_first_row(void* state, const RowSink& sink)
{
    Drawing& d = *static_cast<Drawing*>(state);
    if (!d.options.sauce) {
        write_header_line(d.path, sink.width, sink.height, sink.depth, d.out);
    }
    begin_art(d.art, sink.format, sink.palette, sink.width, render_settings(d.options, false), d.out);
}

void draw_row(void* state, const std::uint8_t* pixels) { add_art_row(static_cast<Drawing*>(state)->art, pixels); }

}  // namespace

Options read_options(const char* switch_argument)
{
    Options options;
    if (switch_argument == nullptr || switch_argument[0] != '/') {
        return options;
    }
    for (const char* c = switch_argument + 1; *c != '\0'; ++c) {
        switch (*c) {
        case 'd':
            options.dither = true;
            break;
        case 'o':
            options.offset_down = true;
            break;
        case 'm':
            options.mono = true;
            break;
        default:
            break;
        }
    }
    return options;
}

void show_help(OutputWriter& out)
{
    for (const std::string_view line : HELP_LINES) {
        out.write(line);
        out.put('\n');
    }
}

int run_kelvorn(int argc, const char* const* argv, OutputWriter& out, OutputWriter& err,
                const std::optional<platform::TerminalWindow>& terminal)
{
    const CommandLine line = parse_command_line(argc, argv);
    if (line.options.utf8) {
        out.set_line_end(LineEnd::Lf);
    }
    // Art for a viewer keeps its file clean: a run that fails leaves it empty.
    const bool quiet_failure = line.options.sauce;
    switch (line.action) {
    case Action::ShortHelp:
        show_help(out);
        return EXIT_DONE;
    case Action::LongHelp:
        show_help(out);
        for (const std::string_view help_line : OPTION_HELP_LINES) {
            out.write(help_line);
            out.put('\n');
        }
        return EXIT_DONE;
    case Action::Version:
        // Not art: a plain line, so that $(kelvorn --version) holds no CR.
        out.set_line_end(LineEnd::Lf);
        out.write(VERSION_LINE);
        return EXIT_DONE;
    case Action::BadArguments: {
        if (!quiet_failure) {
            out.write("bad arguments... ?=HELP\n");
        }
        const std::string why = standard_error_line(line);
        err.write(why.empty() ? "kelvorn: no picture file named\n" : why);
        return EXIT_BAD_INPUT;
    }
    case Action::Convert:
        break;
    }
    const char* path = line.file->c_str();
    const bool on_terminal = terminal && !line.options.ans && !line.options.sauce;
    Options options = on_terminal ? terminal_options(line.options) : line.options;
    // Art for a viewer or a terminal is the art alone: the diagnostics go to
    // standard error, each on a line of its own.
    const bool art_alone = options.sauce || on_terminal;
    if (art_alone) {
        err.keep_messages_apart();
    }
    OutputWriter& diagnostics = art_alone ? err : out;
    // A picture whose rows are final is drawn as they come; a fitted one, or
    // one whose rows can still change, once it has loaded. Art on a terminal
    // is always fitted.
    Drawing drawing{path, options, out, {}};
    RowSink sink = drawing_sink(RowDrawer{&drawing, draw_first_row, draw_row});
    if (options.fit) {
        sink.kind = SinkKind::Fit;
        sink.box = fit_box(options, on_terminal ? terminal : std::nullopt);
    }
    Picture picture;
    if (load_picture(path, sink, picture, diagnostics, err) != LoadResult::Loaded) {
        // Lines drawn before a read failed stay as they are: whole lines.
        if (!quiet_failure) {
            out.write("bad or missing file...\n");
        }
        return EXIT_BAD_INPUT;
    }
    if (on_terminal) {
        const platform::TerminalSession session;
        if (session.reads_utf8()) {
            options.utf8 = true;
            out.set_line_end(LineEnd::Lf);
        }
        render_picture(picture, render_settings(options, true), out);
        out.flush();  // while the terminal is set up for it; a failure shows again at the caller's flush
        return EXIT_DONE;
    }
    if (rows_drawn(sink)) {
        end_art(drawing.art, picture.height);
    } else {
        if (!options.sauce) {
            write_header_line(path, picture.width, picture.height, picture.depth, out);
        }
        render_picture(picture, render_settings(options, false), out);
    }
    if (!options.sauce) {
        return EXIT_DONE;
    }
    // For an ANSI art viewer: the art alone, then the SUB byte and the record.
    SauceInputs record;
    record.file_argument = path;
    record.date_seconds = picture_date_seconds(path);
    record.art_bytes = out.bytes_written();
    record.art_lines = static_cast<std::uint64_t>(art_line_count(picture, render_settings(options, false)));
    record.art_columns = static_cast<std::uint64_t>(std::max(picture.fitted_width, 0));
    record.fit = options.fit;
    record.ice = options.ice;
    out.put_byte(SAUCE_END_OF_ART);
    for (const std::uint8_t byte : sauce_record(record)) {
        out.put_byte(byte);
    }
    return EXIT_DONE;
}

}  // namespace kelvorn
