// The picture file as a buffered byte stream.
//
// Loaders see three kinds of read: a block read of one record (it succeeds only
// when every byte arrives; a short read keeps the bytes that were there), a
// single-byte read that gives 255 at the end of the data on that call and every
// later one, and seeks (absolute from the start of the input, or relative to the
// read position) with 64-bit offsets.
//
// An input that cannot seek (a pipe, a FIFO, a terminal) reads exactly as the
// same bytes in a regular file would, within one limit: its first HELD_BYTES
// stay held for the whole load, so that the second loader can start again from
// the beginning and the BMP reader's seek back to its palette is served. A
// forward seek reads and drops bytes; a seek back to bytes no longer held finds
// no data there, as a seek past the end does.
//
// A read error is not the end of the file: the data ends there all the same, so
// that every loop comes to an end, but failed() tells the loaders to give up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>

namespace kelvorn {

// Closes a file the stream opened itself; standard input stays open.
struct FileCloser {
    bool owned = true;
    void operator()(std::FILE* f) const
    {
        if (owned) {
            std::fclose(f);
        }
    }
};

class InputStream {
public:
    // Opens the file named by the UTF-8 bytes of path; nullopt when it cannot be opened.
    static std::optional<InputStream> open_file(const char* path);
    // Reads an open C stream (standard input, say) from where it stands,
    // without closing it.
    static std::optional<InputStream> read_from(std::FILE* file);

    InputStream(InputStream&&) noexcept;
    InputStream& operator=(InputStream&&) noexcept;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    ~InputStream();

    // A record of n bytes: true only when all n arrived (a short read still
    // stores the bytes that were there).
    bool read_block(std::uint8_t* dst, std::size_t n);

    // One byte, or 255 once the data has ended.
    std::uint8_t read_byte()
    {
        if (cursor_ < end_) {
            return *cursor_++;
        }
        return read_byte_slow();
    }

    // The bytes already in the stream's buffer from the read position on, for
    // a decoder that scans them in place; consume(n) moves past n of them (n
    // at most their count).
    [[nodiscard]] std::span<const std::uint8_t> buffered() const
    {
        return {cursor_, static_cast<std::size_t>(end_ - cursor_)};
    }
    void consume(std::size_t n) { cursor_ += n; }

    // Copies n bytes to dst; the bytes past the end of the data read as 255,
    // exactly as n calls of read_byte would give them.
    void read_bytes_or_255(std::uint8_t* dst, std::size_t n);

    // Moves the read position; a position past the end makes later reads fail.
    void seek_absolute(std::uint64_t offset);
    void seek_relative(std::int64_t delta);

    // Copies the n bytes at input offset `offset` to dst straight from a file
    // that can seek, around the buffer, and leaves the read position where it
    // was: for a reader that takes a small part of each long row. True when
    // all n arrived. An input that cannot seek reads them as read_block does,
    // from that offset on.
    bool read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t n);

    // read_at of bytes that the system's cache holds, or of the buffer's:
    // false, with nothing else changed, when any of them would have to come
    // from the disk, the system cannot tell, or the input cannot seek; the
    // caller then reads them with read_at.
    bool read_cached_at(std::uint64_t offset, std::uint8_t* dst, std::size_t n);

    // Tells the system that the n bytes at input offset `offset` will be read
    // soon (read_at), so that a file that can seek is read from the disk
    // ahead of them, in large reads; nothing for an input that cannot seek.
    void will_need(std::uint64_t offset, std::uint64_t n);

    // Moves n bytes on; true when those bytes are there (the last of them
    // before the end of the data). Nothing past the last of them is read, so
    // that a pipe held open after it gives the answer at once.
    bool skip(std::uint64_t n);

    // True when no byte is left to read at the read position.
    bool at_end();

    // The input offset of the read position.
    [[nodiscard]] std::uint64_t read_position() const { return position(); }

    // True once a read has failed for a reason other than the end of the file.
    [[nodiscard]] bool failed() const { return failed_; }

    // The input's length in bytes, when it is a file that can tell it.
    [[nodiscard]] std::optional<std::uint64_t> size() const { return size_; }

    // Bytes at the start of an input that cannot seek, held for the whole load.
    static constexpr std::size_t HELD_BYTES = 64 * 1024;

private:
    InputStream() = default;
    static std::optional<InputStream> over(std::FILE* file, bool owned);
    std::uint8_t read_byte_slow();
    // Copies up to n bytes to dst; gives the count that was there.
    std::size_t read_up_to(std::uint8_t* dst, std::size_t n);
    bool refill();
    bool refill_seekable(std::uint64_t at);
    bool refill_unseekable(std::uint64_t at);
    std::size_t read_file(std::uint8_t* dst, std::size_t n);
    [[nodiscard]] std::uint64_t position() const;
    void show(const std::uint8_t* bytes, std::uint64_t bytes_offset, std::size_t count,
              std::uint64_t at);
    // Copies the n bytes at input offset `offset` from the window; false when
    // it does not hold them all.
    bool copy_from_window(std::uint64_t offset, std::uint8_t* dst, std::size_t n) const;

    static constexpr std::size_t WINDOW_BYTES = 64 * 1024;

    std::unique_ptr<std::FILE, FileCloser> file_;
    bool seekable_ = false;
    std::uint64_t origin_ = 0;  // file offset of the input's first byte

    // The bytes that reads are served from: [begin_, end_), the first of them at
    // input offset begin_offset_; cursor_ is the read position among them.
    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* cursor_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t begin_offset_ = 0;

    // The last bytes read from the file, at input offset window_offset_.
    std::unique_ptr<std::uint8_t[]> window_;
    std::uint64_t window_offset_ = 0;
    std::size_t window_length_ = 0;

    // An input that cannot seek: its first bytes, and how far the file has been read.
    std::unique_ptr<std::uint8_t[]> held_;
    std::size_t held_length_ = 0;
    std::uint64_t file_offset_ = 0;  // input offset of the next byte the file gives

    std::optional<std::uint64_t> size_;        // told by the file system
    std::optional<std::uint64_t> data_end_;    // where the data was found to end
    bool failed_ = false;
};

}  // namespace kelvorn
