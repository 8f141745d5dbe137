// kelvorn: a palette picture (IFF ILBM/ACBM, or a 4- or 8-bit BMP) as ANSI text art.
#include <cstdio>

#include "driver/run.hpp"

int main(int argc, char** argv)
{
    kelvorn::OutputWriter out(stdout);
    const int status = kelvorn::run_kelvorn(argc, argv, out);
    // Art that did not reach its destination is a failed run, whatever came before.
    return out.flush() ? status : kelvorn::EXIT_OUTPUT_FAILED;
}
