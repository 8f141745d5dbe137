#include "driver/options.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "driver/run.hpp"

namespace kelvorn {

namespace {

constexpr std::string_view END_OF_OPTIONS = "--";
constexpr std::string_view SAUCE_WITH_UTF8 = "--sauce writes CP437 art and cannot be combined with --utf8";

// The options that take a value: --width N, --height N or --width=N.
constexpr std::string_view WIDTH = "--width";
constexpr std::string_view HEIGHT = "--height";
constexpr std::int64_t MAX_BOX_SIDE = 65535;

// The long options of no value.
constexpr std::string_view FLAGS[] = {"--dither", "--offset", "--mono", "--fit", "--utf8", "--vga",
                                      "--ans",    "--sauce",  "--best", "--ice", "--help", "--version"};

// Every known long option, in the order that a tie for the nearest one
// goes by.
constexpr std::array<std::string_view, std::size(FLAGS) + 2> known_options()
{
    std::array<std::string_view, std::size(FLAGS) + 2> known{};
    std::copy(std::begin(FLAGS), std::end(FLAGS), known.begin());
    known[std::size(FLAGS)] = WIDTH;
    known[std::size(FLAGS) + 1] = HEIGHT;
    return known;
}
constexpr auto KNOWN_OPTIONS = known_options();

// What the arguments say before the precedence picks one action.
struct Arguments {
    CommandLine line;
    std::optional<std::string> switch_argument;
    bool file_after_end_of_options = false;
    bool help = false;
    bool version = false;
};

bool is_option(std::string_view argument)
{
    return argument.starts_with("--") && argument != END_OF_OPTIONS;
}

// Sets what a known long option of no value stands for; false for any other.
bool read_flag(std::string_view option, Arguments& arguments)
{
    CommandLine& line = arguments.line;
    Options& o = line.options;
    bool* const flags[] = {&o.dither, &o.offset_down, &o.mono, &o.fit, &o.utf8,         &o.vga,
                           &o.ans,    &o.sauce,       &o.best, &o.ice, &arguments.help, &arguments.version};
    static_assert(std::size(FLAGS) == std::size(flags));
    for (std::size_t i = 0; i < std::size(FLAGS); ++i) {
        if (option == FLAGS[i]) {
            *flags[i] = true;
            return true;
        }
    }
    return false;
}

// The edits (a letter put in, taken out or changed) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known option nearest to what was typed ("--dither" for "--dithr"),
// its value, if any, left out.
std::string_view nearest_option(std::string_view typed)
{
    const std::string_view name = typed.substr(0, typed.find('='));
    std::string_view nearest = KNOWN_OPTIONS.front();
    std::size_t distance = SIZE_MAX;
    for (const std::string_view known : KNOWN_OPTIONS) {
        const std::size_t d = edit_distance(name, known);
        if (d < distance) {
            nearest = known;
            distance = d;
        }
    }
    return nearest;
}

// The first reason the arguments are bad; a later one is not told.
void note_bad_argument(Arguments& arguments, std::string reason)
{
    if (arguments.line.argument_error.empty()) {
        arguments.line.argument_error = std::move(reason);
    }
}

void note_unknown_option(Arguments& arguments, std::string_view option)
{
    if (arguments.line.unknown_option.empty()) {
        arguments.line.unknown_option = std::string(option);
    }
    note_bad_argument(arguments,
                      "unknown option " + std::string(option) + "; did you mean " + std::string(nearest_option(option)) + "?");
}

// A side of the box: digits only (leading zeros too), 1 to 65535.
std::optional<std::int32_t> box_side(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = std::min(value * 10 + (c - '0'), MAX_BOX_SIDE + 1);  // held above the range, not overflowing
    }
    if (value < 1 || value > MAX_BOX_SIDE) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// --width or --height with its value (nullopt: none was given); either one
// fits the picture into the box.
void read_box_side(std::string_view option, std::optional<std::string_view> value, Arguments& arguments)
{
    Options& o = arguments.line.options;
    const std::optional<std::int32_t> side = value ? box_side(*value) : std::nullopt;
    if (!side) {
        std::string reason = std::string(option) + " wants a number from 1 to 65535";
        if (value) {
            reason += ", not \"" + std::string(*value) + "\"";
        }
        note_bad_argument(arguments, std::move(reason));
        return;
    }
    (option == WIDTH ? o.width : o.height) = *side;
    o.fit = true;
}

// The first plain argument is the file, the next the switch argument; further
// ones are ignored, as they always were.
void take_plain_argument(std::string_view argument, bool after_end_of_options, Arguments& arguments)
{
    if (!arguments.line.file) {
        arguments.line.file = std::string(argument);
        arguments.file_after_end_of_options = after_end_of_options;
    } else if (!arguments.switch_argument) {
        arguments.switch_argument = std::string(argument);
    }
}

Arguments read_arguments(int argc, const char* const* argv)
{
    Arguments arguments;
    bool after_end_of_options = false;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view argument = argv[i];
        const std::string_view name = argument.substr(0, argument.find('='));
        if (after_end_of_options) {
            take_plain_argument(argument, true, arguments);
        } else if (argument == END_OF_OPTIONS) {
            after_end_of_options = true;
        } else if (!is_option(argument)) {
            take_plain_argument(argument, false, arguments);
        } else if (name == WIDTH || name == HEIGHT) {
            // The value is the next argument, whatever it is, "--" too.
            std::optional<std::string_view> value;
            if (name.size() < argument.size()) {
                value = argument.substr(name.size() + 1);
            } else if (i + 1 < argc && argv[i + 1] != nullptr) {
                value = argv[++i];
            }
            read_box_side(name, value, arguments);
        } else if (!read_flag(argument, arguments)) {
            note_unknown_option(arguments, argument);
        }
    }
    return arguments;
}

Action chosen_action(const Arguments& arguments)
{
    const CommandLine& line = arguments.line;
    if (line.file && line.file->starts_with('?')) {
        return Action::ShortHelp;
    }
    if (!line.argument_error.empty()) {
        return Action::BadArguments;
    }
    if (arguments.help || (line.file == "-h" && !arguments.file_after_end_of_options)) {
        return Action::LongHelp;
    }
    if (arguments.version) {
        return Action::Version;
    }
    if (!line.conflict.empty() || !line.file) {
        return Action::BadArguments;
    }
    return Action::Convert;
}

// The switch letters added to what the long options set.
Options with_switches(Options options, const Options& switches)
{
    options.dither = options.dither || switches.dither;
    options.offset_down = options.offset_down || switches.offset_down;
    options.mono = options.mono || switches.mono;
    return options;
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv)
{
    Arguments arguments = read_arguments(argc, argv);
    CommandLine& line = arguments.line;
    if (arguments.switch_argument) {
        line.options = with_switches(line.options, read_options(arguments.switch_argument->c_str()));
    }
    // --ice is --best with sixteen backgrounds; monochrome art has none.
    line.options.best = line.options.best || line.options.ice;
    line.options.ice = line.options.ice && !line.options.mono;
    if (line.options.sauce && line.options.utf8) {
        line.conflict = SAUCE_WITH_UTF8;
    }
    line.action = chosen_action(arguments);
    return line;
}

std::string_view long_option_missing_a_dash(std::string_view word)
{
    for (const std::string_view known : KNOWN_OPTIONS) {
        if (word.size() > 1 && word[0] == '-' && word.substr(1) == known.substr(2)) {
            return known;
        }
    }
    return {};
}

std::string standard_error_line(const CommandLine& command_line)
{
    if (command_line.action != Action::BadArguments) {
        return {};
    }
    if (!command_line.argument_error.empty()) {
        return "kelvorn: " + command_line.argument_error + "\n";
    }
    if (!command_line.conflict.empty()) {
        return "kelvorn: " + std::string(command_line.conflict) + "\n";
    }
    return {};
}

}  // namespace kelvorn
