#include "driver/options.hpp"

#include <cstddef>
#include <iterator>

#include "driver/run.hpp"

namespace kelvorn {

namespace {

constexpr std::string_view END_OF_OPTIONS = "--";
constexpr std::string_view SAUCE_WITH_UTF8 = "--sauce writes CP437 art and cannot be combined with --utf8";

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

// Sets what a known long option stands for; false for an unknown one.
bool read_long_option(std::string_view option, Arguments& arguments)
{
    CommandLine& line = arguments.line;
    Options& o = line.options;
    bool* const flags[] = {&o.dither, &o.offset_down, &o.mono, &o.fit, &o.utf8, &o.vga,
                           &o.sauce,  &o.best,        &o.ice,  &arguments.help, &arguments.version};
    constexpr std::string_view names[] = {"--dither", "--offset", "--mono", "--fit",  "--utf8",   "--vga",
                                          "--sauce",  "--best",   "--ice",  "--help", "--version"};
    static_assert(std::size(names) == std::size(flags));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (option == names[i]) {
            *flags[i] = true;
            return true;
        }
    }
    return false;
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
        if (after_end_of_options) {
            take_plain_argument(argument, true, arguments);
        } else if (argument == END_OF_OPTIONS) {
            after_end_of_options = true;
        } else if (!is_option(argument)) {
            take_plain_argument(argument, false, arguments);
        } else if (!read_long_option(argument, arguments) && arguments.line.unknown_option.empty()) {
            arguments.line.unknown_option = std::string(argument);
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
    if (!line.unknown_option.empty()) {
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

std::string standard_error_line(const CommandLine& command_line)
{
    if (command_line.action != Action::BadArguments) {
        return {};
    }
    if (!command_line.unknown_option.empty()) {
        return "kelvorn: unknown option " + command_line.unknown_option + "\n";
    }
    if (!command_line.conflict.empty()) {
        return "kelvorn: " + std::string(command_line.conflict) + "\n";
    }
    return {};
}

}  // namespace kelvorn
