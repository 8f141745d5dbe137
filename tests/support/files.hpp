// Test fixtures built as bytes: BMP and IFF files (from the picture writer),
// temporary files, and runs of the built binary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture.hpp"
#include "tools/picture_files.hpp"

namespace kelvorn::test {

// The picture files and their byte helpers are the picture writer's
// (tools/picture_files.hpp), named here for the fixtures.
using picture_files::Bytes;
using picture_files::operator+;
using picture_files::text_bytes;
using picture_files::be16;
using picture_files::be32;
using picture_files::le16;
using picture_files::le32;

using picture_files::BmpLayout;
using picture_files::bmp_file;
using picture_files::bmp_palette_entries;
using picture_files::bmp_pixel_offset;
using picture_files::bmp_stride;

using picture_files::CAMG_EXTRA_HALFBRITE;
using picture_files::CAMG_HAM;
using picture_files::IffForm;
using picture_files::IffLayout;
using picture_files::MASK_HAS_MASK;
using picture_files::bmhd_data;
using picture_files::body_data;
using picture_files::camg_data;
using picture_files::chunk;
using picture_files::chunk_with_size;
using picture_files::header_chunks;
using picture_files::cmap_data;
using picture_files::iff_file;
using picture_files::iff_file_with_size;
using picture_files::iff_picture_file;
using picture_files::ilbm_planes;
using picture_files::ilbm_row_bytes;
using picture_files::pack_byterun1;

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

// A name in the temporary folder that no other test, in this process or in
// another one, takes: stem, the process id, a counter, then suffix.
std::filesystem::path unique_temp_path(std::string_view stem, std::string_view suffix = "");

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
    // A named file, not tmpfile(): that one writes to the drive's root on
    // Windows, and wine hands out names that clash between processes.
    TempFile name_;
    std::FILE* file_;
    std::unique_ptr<OutputWriter> writer_;
};

}  // namespace kelvorn::test

namespace kelvorn::test {

struct RunResult {
    int status = -1;     // the exit status, or -1 when the process did not exit normally
    std::string output;  // everything written to standard output
    std::string errors;  // everything written to standard error
};

// Runs a program with the arguments (argv[0] included, all of them UTF-8; a
// name without a directory is looked up in PATH) and captures its standard
// output and its standard error; with stdout_path set, standard output goes to
// that file instead.
// With directory set, the program runs there; with stdin_path set, it reads
// that file as standard input. (run_program.cpp)
RunResult run_program(const std::vector<std::string>& argv, const char* stdout_path = nullptr,
                      const char* directory = nullptr, const char* stdin_path = nullptr);

// The command that starts binary with the arguments: first the words of the
// launcher (an emulator such as "qemu-s390x -L /usr/s390x-linux-gnu", split at
// blanks; none when it is empty). (run_program.cpp)
std::vector<std::string> launch_command(std::string_view launcher, const std::string& binary,
                                        const std::vector<std::string>& args);

}  // namespace kelvorn::test
