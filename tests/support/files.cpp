/*
 * Gives tests files on disk that vanish with the object that made them, and small helpers for
 * reading and building the bytes they compare. A TempFile takes its name from unique_temp_path.
 * Capture builds on a TempFile: its writer fills the file, and text() reads it back through the
 * same handle. That handle must stay open until the writer is gone.
 */
#include "support/files.hpp"

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kelvorn::test {

std::filesystem::path unique_temp_path(std::string_view stem, std::string_view suffix)
{
    // The process id separates programs running at once, the counter separates calls within one;
    // being atomic, it serves several threads.
    static std::atomic<int> counter{0};
#ifdef _WIN32
    const int pid = ::_getpid();
#else
    const int pid = static_cast<int>(::getpid());
#endif
    return std::filesystem::temp_directory_path() /
           (std::string(stem) + "-" + std::to_string(pid) + "-" + std::to_string(counter++) + std::string(suffix));
}

TempFile::TempFile(const Bytes& contents, std::string_view suffix)
    : path_(unique_temp_path("kelvorn-test", suffix).string())
{
    std::ofstream file(path_, std::ios::binary);
    file.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path_);
    }
}

TempFile::~TempFile()
{
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove(path_, ignored);
}

Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string crlf(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::string sgr(std::string_view body) { return "\033[" + std::string(body) + "m"; }

}  // namespace kelvorn::test

namespace kelvorn::test {

Capture::Capture()
    : name_({}, ".out"), file_(std::fopen(name_.path().c_str(), "w+b")),
      writer_(std::make_unique<OutputWriter>(file_))
{
    if (file_ == nullptr) {
        throw std::runtime_error("no temporary file");
    }
}

Capture::~Capture()
{
    writer_.reset();
    std::fclose(file_);
}

std::string Capture::text()
{
    writer_->flush();
    std::string bytes;
    std::rewind(file_);
    int c = 0;
    // Reading to the end leaves the position there, so later output is appended and another call
    // returns old and new bytes together.
    while ((c = std::fgetc(file_)) != EOF) {
        bytes += static_cast<char>(c);
    }
    return bytes;
}

}  // namespace kelvorn::test
