// Bytes of a test as the input of a loader: written to a temporary file, which
// the stream reads like any picture file, and which is removed at the end; or
// fed through a pipe.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "io/input_stream.hpp"
#include "support/files.hpp"

namespace kelvorn::test {

class ByteInput {
public:
    explicit ByteInput(const std::vector<std::uint8_t>& bytes) : file_(bytes)
    {
        stream_ = InputStream::open_file(file_.path().c_str());
        if (!stream_) {
            throw std::runtime_error("cannot read " + file_.path());
        }
    }
    InputStream& stream() { return *stream_; }

private:
    TempFile file_;  // outlives the stream, which closes it first
    std::optional<InputStream> stream_;
};

// Bytes of a test through a pipe, as from another program: the stream cannot
// seek, and a writer thread feeds the pipe while the test reads.
// A pipe's two descriptors, the read end first; binary on Windows.
inline std::array<int, 2> make_pipe()
{
    int fds[2] = {-1, -1};
#ifdef _WIN32
    const bool made = ::_pipe(fds, 65536, _O_BINARY) == 0;
#else
    const bool made = ::pipe(fds) == 0;
#endif
    if (!made) {
        throw std::runtime_error("no pipe");
    }
    return {fds[0], fds[1]};
}

// Writes every byte to the descriptor, stopping early only when the reader
// has gone.
inline void write_all(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto got = ::write(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
        if (got <= 0) {
            break;  // the reader has gone
        }
        done += static_cast<std::size_t>(got);
    }
}

class PipeInput {
public:
    explicit PipeInput(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes))
    {
        const std::array<int, 2> fds = make_pipe();
        read_end_.reset(::fdopen(fds[0], "rb"));
        write_fd_ = fds[1];
        writer_ = std::thread([this] {
            write_all(write_fd_, bytes_);
            ::close(write_fd_);
        });
        stream_ = InputStream::read_from(read_end_.get());
    }
    PipeInput(const PipeInput&) = delete;
    PipeInput& operator=(const PipeInput&) = delete;
    ~PipeInput()
    {
        read_end_.reset();  // a writer still blocked sees the pipe closed
        writer_.join();
    }
    InputStream& stream() { return *stream_; }

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<std::FILE, Closer> read_end_;
    int write_fd_ = -1;
    std::thread writer_;
    std::optional<InputStream> stream_;
};

}  // namespace kelvorn::test
