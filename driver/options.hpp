// The command line as users type it: the file, the switch argument behind it
// ("/" and the letters d, o, m) and the long options that may stand anywhere.
//
// Arguments are read left to right. Up to a "--" of its own, an argument that
// begins with "--" is an option: one of the known ones below, or else an
// unknown one. Every other argument is a plain one, "-h", "-" and "-x.bmp"
// included: the first plain argument is the file, the next the switch
// argument, and further ones are ignored. After "--", every argument is plain
// and taken as it stands; "-" still names standard input (the run sees the
// text "-" either way), and "-h" there is a file so named.
//
// What the run does, the first that applies winning:
//   1. a file argument beginning with "?" (after "--" too): the short help
//   2. an unknown "--" option, or --width or --height without a number of
//      1 to 65535: bad arguments (the first of them is told)
//   3. --help, or "-h" as the file argument ahead of any "--": the long help
//   4. --version
//   5. --sauce with --utf8: bad arguments
//   6. no file argument: bad arguments
//   7. otherwise the conversion of the file.
#pragma once

#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvorn {

// What the user asked for; the renderer gets its part as RenderSettings.
struct Options {
    bool dither = false;       // switch letter d
    bool offset_down = false;  // switch letter o
    bool mono = false;         // switch letter m
    bool utf8 = false;         // --utf8: the art in UTF-8, every line ended, for today's terminals
    bool vga = false;          // --vga: text colours 3 and 6 as VGA text screens show them
    bool fit = false;          // --fit: the whole picture scaled to 80 columns
    bool sauce = false;        // --sauce: a SAUCE record after the art
    bool ans = false;          // --ans (or --sauce): what a file gets, even on a terminal
    bool best = false;         // --best: each cell the closest look 16 colours can draw
    bool ice = false;          // --ice: --best with bright backgrounds (iCE colour)
    std::int32_t width = 0;    // --width: the columns to fit into (1 to 65535); 0: not given
    std::int32_t height = 0;   // --height: the lines to fit into (1 to 65535); 0: not given
};

enum class Action {
    Convert,
    ShortHelp,     // the six help lines
    LongHelp,      // the six help lines, then OPTION_HELP_LINES
    Version,
    BadArguments,  // "bad arguments... ?=HELP", and standard_error_line() if it is not empty
};

struct CommandLine {
    Action action = Action::BadArguments;
    std::optional<std::string> file;  // the file argument as typed; "-" is standard input
    Options options;                  // /d, /o, /m with --dither, --offset, --mono; the other long options
    std::string unknown_option;       // the first unknown "--" option as typed, or empty
    std::string argument_error;       // why the first bad option is bad, in the user's words, or empty
    std::string_view conflict;        // why the options cannot go together, or empty
};

// Reads argv[1] to argv[argc - 1] (argv[0] is the program's name), stopping
// early at a null pointer; touches nothing else.
CommandLine parse_command_line(int argc, const char* const* argv);

// The line for standard error that goes with bad arguments, line feed
// included ("kelvorn: unknown option --dithr\n"); empty when there is none to
// say, as for a missing file argument.
std::string standard_error_line(const CommandLine& command_line);

// The known long option that a word of one dash names without its second
// dash ("--fit" for "-fit"), or empty.
std::string_view long_option_missing_a_dash(std::string_view word);

// The lines of the long help that follow the six help lines.
inline constexpr std::array<std::string_view, 23> OPTION_HELP_LINES = {
    " READS: IFF pictures (ILBM, ACBM and PBM: 1 to 8 bitplanes, Extra Half-Brite,",
    "        HAM6, HAM8, deep ILBMs of 24 and 32 planes) and BMPs (1 to 32 bits",
    "        per pixel, uncompressed, RLE or bit fields, OS/2 1.x too); PNG, JPEG",
    "        and GIF through their libraries, where this kelvorn was built with them",
    " ON A TERMINAL: the picture fitted into the window as --best /d draws it,",
    "        in UTF-8 where the locale is; into a file or a pipe, as the options say",
    " OPTIONS, before or after the file name:",
    "  --dither, --offset, --mono  the same as d, o and m",
    "  --fit       scale the whole picture into 80 columns",
    "  --width N   fit into N columns (1 to 65535); implies --fit",
    "  --height N  fit into N lines (1 to 65535); implies --fit",
    "  --utf8      UTF-8 characters and LF line ends, for today's terminals",
    "  --vga       colours 3 and 6 as VGA screens show them (brown, cyan)",
    "  --best      each cell the closest look its 16 colours can draw",
    "  --ice       --best with 16 backgrounds (iCE colour: blink as bright)",
    "  --ans       the art as a file gets it, on a terminal too",
    "  --sauce     the art alone, then a SAUCE record, for .ans viewers;",
    "              implies --ans",
    "  --help      this text",
    "  --version   the version",
    "  --          ends the options: kelvorn -- --name.bmp reads --name.bmp",
    " EXAMPLES: kelvorn photo.bmp (on a terminal),",
    "           kelvorn --sauce --fit --best /d picture.ilbm > picture.ans",
};

}  // namespace kelvorn
