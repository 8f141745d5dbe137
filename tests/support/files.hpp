// Test fixtures built as bytes: BMP and IFF files, temporary files, and runs of
// the built binary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture.hpp"

namespace kelvorn::test {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b);
Bytes text_bytes(std::string_view text);
Bytes be16(std::uint16_t v);
Bytes be32(std::uint32_t v);
Bytes le16(std::uint16_t v);
Bytes le32(std::uint32_t v);

// A BMP as the reader expects it: the rows are given top row first and written
// bottom row first, each padded to 32 bits.
struct BmpLayout {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 8;
    std::uint32_t compression = 0;
    std::uint32_t info_size = 40;          // biSize; bytes beyond 40 are written as zeros
    std::vector<Rgb> palette;              // padded with (0, 0, 0) to 2^bits entries
    std::vector<std::vector<std::uint8_t>> rows;  // palette indices, top row first
};
Bytes bmp_file(const BmpLayout& layout);

// An IFF chunk: id, size, data and the pad byte of an odd size.
Bytes chunk(std::string_view id, const Bytes& data);
Bytes chunk_with_size(std::string_view id, std::uint32_t size, const Bytes& data);
Bytes bmhd_data(std::uint16_t w, std::uint16_t h, std::uint8_t planes, std::uint8_t compression,
                std::uint8_t masking = 0);
// The 12-byte file header, form_size counting the form type and the chunks.
Bytes iff_file(const Bytes& chunks, std::string_view form_type = "ILBM",
               std::string_view group_id = "FORM");
Bytes iff_file_with_size(std::uint32_t form_size, const Bytes& chunks,
                         std::string_view form_type = "ILBM");
// Uncompressed interleaved plane rows of a picture given as palette indices.
Bytes ilbm_planes(std::uint16_t w, std::uint16_t h, int planes,
                  const std::vector<std::uint8_t>& pixels);
// A CMAP chunk's data for the given colours.
Bytes cmap_data(const std::vector<Rgb>& colours);

// A file that removes itself.
class TempFile {
public:
    explicit TempFile(const Bytes& contents, std::string_view suffix = ".bin");
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

Bytes read_file(const std::filesystem::path& path);

// The art as the program writes it: every "\n" of text as CR LF.
std::string crlf(std::string_view text);
// "\033[" + body + "m".
std::string sgr(std::string_view body);

}  // namespace kelvorn::test

#include <cstdio>
#include <memory>

#include "io/output_writer.hpp"

namespace kelvorn::test {

// An OutputWriter whose bytes the test reads back.
class Capture {
public:
    Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture();
    OutputWriter& out() { return *writer_; }
    // Everything written so far, as it reached the file.
    std::string text();

private:
    std::FILE* file_;
    std::unique_ptr<OutputWriter> writer_;
};

}  // namespace kelvorn::test

namespace kelvorn::test {

struct RunResult {
    int status = -1;     // the exit status, or -1 when the process did not exit normally
    std::string output;  // everything written to standard output
};

// Runs a program with the arguments (argv[0] included, all of them UTF-8) and
// captures its standard output; with stdout_path set, standard output goes to
// that file instead. With directory set, the program runs there; with
// stdin_path set, it reads that file as standard input. (run_program.cpp)
RunResult run_program(const std::vector<std::string>& argv, const char* stdout_path = nullptr,
                      const char* directory = nullptr, const char* stdin_path = nullptr);

// The command that starts binary with the arguments: first the words of the
// launcher (an emulator such as "qemu-s390x -L /usr/s390x-linux-gnu", split at
// blanks; none when it is empty). (run_program.cpp)
std::vector<std::string> launch_command(std::string_view launcher, const std::string& binary,
                                        const std::vector<std::string>& args);

}  // namespace kelvorn::test
