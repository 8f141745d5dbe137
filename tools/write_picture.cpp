// Command-line front end of the picture writer, for scripts that draw their
// pictures themselves and leave the file layout to the writer.
//
// Usage: write_picture bmp|ilbm|acbm|pbm OUT [FIELD=VALUE ...] < PALETTE INDICES [MASK]
//
// The fields and the bytes of standard input are described in
// picture_description.hpp. Exit status 0 when the file is written, 1 when it
// cannot be, 2 when the description is wrong.
#include <cstdio>
#include <string>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/picture_description.hpp"

namespace {

using kelvorn::picture_files::Bytes;

Bytes read_standard_input()
{
    Bytes bytes;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}


}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: write_picture bmp|ilbm|acbm|pbm OUT [FIELD=VALUE ...] < PALETTE INDICES [MASK]\n", stderr);
        return 2;
    }
#ifdef _WIN32
    // The picture bytes arrive on standard input unchanged: no line-end translation.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    const std::vector<std::string> fields(argv + 3, argv + argc);
    std::string error;
    const auto file = kelvorn::picture_files::described_picture(argv[1], fields, read_standard_input(), error);
    if (!file) {
        std::fprintf(stderr, "write_picture: %s\n", error.c_str());
        return 2;
    }
    if (!kelvorn::picture_files::write_file(argv[2], *file)) {
        std::fprintf(stderr, "write_picture: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
