// One run of the converter, from the argument list to the exit status.
#pragma once

#include <optional>

#include "driver/options.hpp"
#include "io/output_writer.hpp"
#include "io/platform.hpp"

namespace kelvorn {

// Exit statuses of a run.
inline constexpr int EXIT_DONE = 0;          // help text shown, or a picture converted
inline constexpr int EXIT_BAD_INPUT = 1;     // bad arguments, or bad or missing file
inline constexpr int EXIT_OUTPUT_FAILED = 2; // standard output could not be written

// The switches of the argument behind the file name: "/" then d, o, m in any
// order; any other character, capitals included, is ignored.
Options read_options(const char* switch_argument);

void show_help(OutputWriter& out);

// Runs the converter on argv (argv[0] the program's name) and gives the exit
// status of what it did. The art and the messages go to out; why a run failed
// goes to err, one line. The caller flushes both. With a terminal's window,
// out is that terminal, and unless --ans or --sauce says otherwise the art is
// drawn for it: the whole picture fitted into the window, without the header
// line.
int run_kelvorn(int argc, const char* const* argv, OutputWriter& out, OutputWriter& err,
                const std::optional<platform::TerminalWindow>& terminal = std::nullopt);

}  // namespace kelvorn
