// The one output channel: help text, messages, diagnostics and art.
//
// Bytes are held in a buffer and written in large blocks. Every line feed goes
// out as CR LF, whatever the destination is (or as LF alone, for a writer made
// so: standard error's lines, and standard output's under --utf8); every other
// byte, 13 included, passes unchanged. A failed write is remembered so that
// the run can end with a failure status; bytes after a failure are dropped.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

namespace kelvorn {

// How a writer ends a line.
enum class LineEnd : std::uint8_t {
    CrLf,
    Lf,
};

class OutputWriter {
public:
    // A writer into an open C stream: standard output, or a file in tests.
    explicit OutputWriter(std::FILE* sink, LineEnd line_end = LineEnd::CrLf);
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;
    OutputWriter(OutputWriter&&) = delete;
    OutputWriter& operator=(OutputWriter&&) = delete;
    ~OutputWriter();

    void put(std::uint8_t byte)
    {
        if (byte == '\n' && line_end_ == LineEnd::CrLf) {
            put_raw('\r');
        }
        put_raw(static_cast<char>(byte));
    }

    // A diagnostic of the loaders, such as "raw-bw=40" or "MANGLED IFF\n": as
    // it stands, or, on a writer that keeps messages apart, on a line of its
    // own, which end_message_line() closes at the end.
    void write_message(std::string_view text)
    {
        if (messages_apart_ && message_open_) {
            put('\n');
        }
        write(text);
        message_open_ = !text.empty() && text.back() != '\n';
    }
    void end_message_line()
    {
        if (messages_apart_ && message_open_) {
            put('\n');
            message_open_ = false;
        }
    }
    // Every message on a line of its own from now on: standard error's, when
    // the art goes to a viewer alone.
    void keep_messages_apart() { messages_apart_ = true; }

    // One byte as it is, a line feed too: for binary records.
    void put_byte(std::uint8_t byte) { put_raw(static_cast<char>(byte)); }

    // n bytes as they are, line feeds too: a line of art too long for
    // reserve, written elsewhere first.
    void write_bytes(const char* bytes, std::size_t n);

    void write(std::string_view text)
    {
        for (const char c : text) {
            put(static_cast<std::uint8_t>(c));
        }
    }

    // How the line feeds written from now on end their lines.
    void set_line_end(LineEnd line_end) { line_end_ = line_end; }

    // What a line feed becomes: CR LF or LF, at most MAX_NEWLINE_BYTES.
    std::string_view newline() const { return line_end_ == LineEnd::CrLf ? "\r\n" : "\n"; }
    static constexpr std::size_t MAX_NEWLINE_BYTES = 2;

    // The most bytes that reserve gives room for.
    static constexpr std::size_t MAX_RESERVED_BYTES = 64 * 1024;

    // Room for up to n bytes (at most MAX_RESERVED_BYTES) written straight into
    // the buffer: the caller fills bytes from the pointer given, a line feed
    // among them as newline() gives it, and hands back the end of what it wrote.
    // The renderer writes a line at a time so. Writing past the room is caught
    // here in builds with assertions (debug and sanitizer builds); past the
    // buffer, by the sanitizers, since nothing of the writer lies behind it.
    char* reserve(std::size_t n)
    {
        assert(n <= MAX_RESERVED_BYTES);
        if (n > BUFFER_BYTES - used_) {
            drain();
        }
        reserved_end_ = buffer_ + used_ + n;
        return buffer_ + used_;
    }
    void commit(const char* end)
    {
        assert(end >= buffer_ + used_ && end <= reserved_end_);
        used_ = static_cast<std::size_t>(end - buffer_);
    }

    // Every byte handed to the writer so far, written out or still held.
    [[nodiscard]] std::uint64_t bytes_written() const { return drained_ + used_; }

    // A signed decimal number, as "%ld" prints it.
    void write_number(std::int64_t value);

    // Writes out everything held; false once any write has failed.
    bool flush();

private:
    void put_raw(char byte)
    {
        if (used_ == BUFFER_BYTES) {
            drain();
        }
        buffer_[used_++] = byte;
    }
    void drain();

    static constexpr std::size_t BUFFER_BYTES = MAX_RESERVED_BYTES;

    std::FILE* sink_;
    LineEnd line_end_;
    std::size_t used_ = 0;
    std::uint64_t drained_ = 0;  // bytes that left the buffer
    bool messages_apart_ = false;
    bool message_open_ = false;  // the last message ended without a line end
    bool failed_ = false;
    const char* reserved_end_ = nullptr;  // the end of the room reserve last gave
    char buffer_[BUFFER_BYTES];           // last: an overrun of it leaves the writer's own state whole
};

}  // namespace kelvorn
