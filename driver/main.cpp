// kelvorn: a picture (IFF ILBM, ACBM or PBM, or a BMP) as ANSI text art.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/run.hpp"
#include "io/platform.hpp"

int main(int argc, char** argv)
{
    // Before the first byte goes either way: art is bytes, and so is a picture
    // read from standard input.
    kelvorn::platform::use_binary_standard_streams();
    // The writer keeps its own buffer; a second one inside stdio would only
    // copy, and split each block into two writes where the blocks do not fall
    // on its own. Set before any other use of the stream, as stdio asks.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    const std::vector<std::string> arguments = kelvorn::platform::arguments_as_utf8(argc, argv);
    std::vector<const char*> argument_pointers;
    for (const std::string& argument : arguments) {
        argument_pointers.push_back(argument.c_str());
    }
    argument_pointers.push_back(nullptr);

    kelvorn::OutputWriter out(stdout);
    kelvorn::OutputWriter err(stderr, kelvorn::LineEnd::Lf);
    const int status = kelvorn::run_kelvorn(static_cast<int>(arguments.size()), argument_pointers.data(), out, err,
                                            kelvorn::platform::standard_output_terminal());
    // Art that did not reach its destination is a failed run, whatever came before.
    if (!out.flush()) {
        err.write("kelvorn: cannot write the output: ");
        err.write(std::strerror(errno));
        err.put('\n');
        err.flush();
        return kelvorn::EXIT_OUTPUT_FAILED;
    }
    err.flush();
    return status;
}
