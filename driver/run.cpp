#include "driver/run.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "loaders/loaders.hpp"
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
// opened, why not: the system's words for it.
std::optional<InputStream> open_input(const char* path, std::string& why_not)
{
    errno = 0;
    auto input = std::string_view(path) == "-" ? InputStream::read_from(stdin) : InputStream::open_file(path);
    if (!input) {
        why_not = errno != 0 ? std::strerror(errno) : "not enough memory to read it";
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
// reader, which reads the same input again from its start.
LoadResult load_picture(const char* path, Picture& picture, OutputWriter& out, OutputWriter& err)
{
    std::string why_not;
    auto input = open_input(path, why_not);
    if (!input) {
        report(err, path, "cannot open it: " + why_not);
        return LoadResult::Failed;
    }
    RowSink sink;
    LoadFailure failure;
    LoadResult result = load_iff_picture(*input, sink, picture, failure, out);
    if (result == LoadResult::NotThisFormat) {
        input->seek_absolute(0);
        failure = LoadFailure{};
        result = load_bmp_picture(*input, sink, picture, failure.reason);
    }
    if (result != LoadResult::Loaded) {
        report(err, path, describe_failure(failure));
    }
    return result;
}

// Asks for the help text as "?..." does: spelled as most tools spell it.
bool asks_for_help(std::string_view argument)
{
    return argument.starts_with('?') || argument == "--help" || argument == "-h";
}

void write_header_line(const char* path, const Picture& picture, OutputWriter& out)
{
    out.write("Converting <");
    out.write(path);
    out.write("> ");
    out.write_number(picture.width);
    out.put('x');
    out.write_number(picture.height);
    out.put('x');
    out.write_number(picture.depth);
    out.write(" to ANSI....\n\n");
}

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

int run_kelvorn(int argc, const char* const* argv, OutputWriter& out, OutputWriter& err)
{
    if (argc < 2 || argv[1] == nullptr) {
        out.write("bad arguments... ?=HELP\n");
        err.write("kelvorn: no picture file named\n");
        return EXIT_BAD_INPUT;
    }
    const char* path = argv[1];
    if (asks_for_help(path)) {
        show_help(out);
        return EXIT_DONE;
    }
    if (std::string_view(path) == "--version") {
        out.write(VERSION_LINE);
        return EXIT_DONE;
    }
    const Options options = read_options(argc > 2 ? argv[2] : nullptr);

    Picture picture;
    if (load_picture(path, picture, out, err) != LoadResult::Loaded) {
        out.write("bad or missing file...\n");
        return EXIT_BAD_INPUT;
    }
    write_header_line(path, picture, out);
    render_picture(picture, options, out);
    return EXIT_DONE;
}

}  // namespace kelvorn
