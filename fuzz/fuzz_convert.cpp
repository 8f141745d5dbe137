// A whole run on arbitrary bytes: the file goes through the loader dispatch and
// is rendered, the output dropped. The last byte of the input chooses the
// switches, the output mode and whether the picture is fitted into 80
// columns, so the fuzzer reaches every mode at the cost of one run per input.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "driver/run.hpp"
#include "fuzz/fuzz_input.hpp"
#include "fuzz/held_limit.hpp"

namespace {

// The file each input is written to, removed when the fuzzer ends.
struct InputFile {
    std::string path = "/tmp/kelvorn-fuzz-" + std::to_string(::getpid()) + ".pic";
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using kelvorn::fuzz::RUN_HELD_CELLS;
    if (kelvorn::fuzz::iff_holds_more_than(data, size, RUN_HELD_CELLS) ||
        kelvorn::fuzz::bmp_holds_more_than(data, size, RUN_HELD_CELLS)) {
        return -1;
    }
    static const InputFile input;
    const std::string& path = input.path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    // The switches, the output mode and the colour rule by the last byte, and
    // every other input the whole picture fitted into 80 columns.
    static const char* const SWITCHES[] = {"/", "/d", "/m", "/o", "/do", "/mo"};
    static const char* const OUTPUT_MODES[] = {nullptr, "--utf8", "--vga"};  // code page 437 first
    static const char* const COLOUR_RULES[] = {nullptr, "--best", "--ice"};   // today's first
    const std::size_t mode = size == 0 ? 0 : data[size - 1];
    const char* switches = SWITCHES[mode % std::size(SWITCHES)];
    const std::size_t rest = mode / std::size(SWITCHES);
    const char* output_mode = OUTPUT_MODES[rest % std::size(OUTPUT_MODES)];
    const std::size_t after_mode = rest / std::size(OUTPUT_MODES);
    const char* colour_rule = COLOUR_RULES[after_mode % std::size(COLOUR_RULES)];
    const bool fit = after_mode / std::size(COLOUR_RULES) % 2 == 1;
    std::vector<const char*> argv = {"kelvorn", path.c_str(), switches};
    for (const char* option : {output_mode, colour_rule}) {
        if (option != nullptr) {
            argv.push_back(option);
        }
    }
    if (fit) {
        argv.push_back("--fit");
    }
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    kelvorn::OutputWriter sink(kelvorn::fuzz::null_output());
    kelvorn::OutputWriter err(kelvorn::fuzz::null_output(), kelvorn::LineEnd::Lf);
    kelvorn::run_kelvorn(argc, argv.data(), sink, err);
    return 0;
}
