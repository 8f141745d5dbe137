// The picture file as a buffered byte stream.
//
// Loaders see three kinds of read: a block read of one record (it succeeds only
// when every byte arrives; a short read keeps the bytes that were there), a
// single-byte read that gives 255 at the end of the file on that call and every
// later one, and seeks (absolute, or relative to the read position) with 64-bit
// offsets. The stream can also run over bytes in memory, so tests and fuzzers
// feed loaders without touching the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>

namespace kelvorn {

class InputStream {
public:
    // Opens a file for reading byte for byte; nullopt when it cannot be opened.
    static std::optional<InputStream> open_file(const char* path);
    // Reads from bytes that outlive the stream.
    static InputStream from_memory(std::span<const std::uint8_t> bytes);

    InputStream(InputStream&&) noexcept;
    InputStream& operator=(InputStream&&) noexcept;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    ~InputStream();

    // Copies up to n bytes to dst and gives the count that arrived.
    std::uint64_t read_up_to(std::uint8_t* dst, std::uint64_t n);

    // A record of n bytes: true only when all n arrived (a short read still
    // stores the bytes that were there).
    bool read_block(std::uint8_t* dst, std::uint64_t n) { return read_up_to(dst, n) == n; }

    // One byte, or 255 once the file has ended.
    std::uint8_t read_byte()
    {
        if (cursor_ < end_) {
            return *cursor_++;
        }
        return read_byte_slow();
    }

    // Copies n bytes to dst; the bytes past the end of the file read as 255,
    // exactly as n calls of read_byte would give them.
    void read_bytes_or_255(std::uint8_t* dst, std::size_t n);

    // Moves the read position; a position past the end makes later reads fail.
    void seek_absolute(std::uint64_t offset);
    void seek_relative(std::int64_t delta);

    // True when no byte is left to read (it may have to ask the file).
    bool at_end();

    // The file's length in bytes, when the file system can tell it.
    [[nodiscard]] std::optional<std::uint64_t> size() const { return size_; }

private:
    InputStream() = default;
    std::uint8_t read_byte_slow();
    bool refill();
    [[nodiscard]] std::uint64_t position() const;

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    static constexpr std::size_t BUFFER_BYTES = 64 * 1024;

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::span<const std::uint8_t> memory_;  // the bytes of a memory stream
    const std::uint8_t* begin_ = nullptr;   // start of the bytes at hand
    const std::uint8_t* cursor_ = nullptr;  // next byte to give
    const std::uint8_t* end_ = nullptr;     // one past the bytes at hand
    std::uint64_t begin_offset_ = 0;        // file offset of *begin_
    std::optional<std::uint64_t> size_;
    bool ended_ = false;                    // the file gave no more bytes
};

}  // namespace kelvorn
