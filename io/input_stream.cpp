#include "io/input_stream.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "io/platform.hpp"

namespace kelvorn {

std::optional<InputStream> InputStream::open_file(const char* path)
{
    std::FILE* file = platform::open_for_reading(path);
    if (file == nullptr) {
        return std::nullopt;
    }
    return over(file, true);
}

std::optional<InputStream> InputStream::read_from(std::FILE* file) { return over(file, false); }

std::optional<InputStream> InputStream::over(std::FILE* file, bool owned)
{
    InputStream stream;
    stream.file_ = std::unique_ptr<std::FILE, FileCloser>(file, FileCloser{owned});
    // The stream keeps its own buffer; a second one inside stdio would only copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    stream.window_.reset(new (std::nothrow) std::uint8_t[WINDOW_BYTES]);
    if (!stream.window_) {
        return std::nullopt;
    }
    stream.begin_ = stream.cursor_ = stream.end_ = stream.window_.get();

    // An input that can go to its end and back again can seek; its length
    // comes with that.
    if (const auto origin = platform::tell(file)) {
        if (std::fseek(file, 0, SEEK_END) == 0) {
            const auto end = platform::tell(file);
            if (end && *end >= *origin && platform::seek_to(file, *origin)) {
                stream.seekable_ = true;
                stream.origin_ = *origin;
                stream.size_ = *end - *origin;
            }
        }
    }
    if (!stream.seekable_) {
        stream.held_.reset(new (std::nothrow) std::uint8_t[HELD_BYTES]);
        if (!stream.held_) {
            return std::nullopt;
        }
    }
    return stream;
}

InputStream::InputStream(InputStream&&) noexcept = default;
InputStream& InputStream::operator=(InputStream&&) noexcept = default;
InputStream::~InputStream() = default;

std::uint64_t InputStream::position() const
{
    return begin_offset_ + static_cast<std::uint64_t>(cursor_ - begin_);
}

void InputStream::show(const std::uint8_t* bytes, std::uint64_t bytes_offset, std::size_t count,
                       std::uint64_t at)
{
    begin_ = bytes;
    end_ = bytes + count;
    begin_offset_ = bytes_offset;
    cursor_ = bytes + (at - bytes_offset);
}

std::size_t InputStream::read_file(std::uint8_t* dst, std::size_t n)
{
    std::size_t got = 0;
    bool ended = false;
    if (seekable_) {
        // fread stops early only at the end of the file or on an error.
        got = std::fread(dst, 1, n, file_.get());
        ended = got < n;
        failed_ = failed_ || (ended && std::ferror(file_.get()) != 0);
    } else {
        // What the pipe has, without waiting for more: its writer may keep it
        // open after the picture's last byte.
        got = platform::read_available(file_.get(), dst, n, failed_);
        ended = got == 0;
    }
    file_offset_ += got;
    if (ended) {
        // The end of the data, or a read error: the data ends here either way,
        // but an error also fails the load.
        data_end_ = std::min(data_end_.value_or(file_offset_), file_offset_);
    }
    return got;
}

bool InputStream::refill_seekable(std::uint64_t at)
{
    if (at >= window_offset_ && at - window_offset_ < window_length_) {
        show(window_.get(), window_offset_, window_length_, at);
        return true;
    }
    if (at != file_offset_) {
        if (at > UINT64_MAX - origin_ || !platform::seek_to(file_.get(), origin_ + at)) {
            show(window_.get(), at, 0, at);  // an offset no file reaches
            return false;
        }
        file_offset_ = at;
    }
    window_offset_ = at;
    window_length_ = read_file(window_.get(), WINDOW_BYTES);
    show(window_.get(), window_offset_, window_length_, at);
    return window_length_ > 0;
}

bool InputStream::refill_unseekable(std::uint64_t at)
{
    for (;;) {
        if (at < held_length_) {
            show(held_.get(), 0, held_length_, at);
            return true;
        }
        if (at >= window_offset_ && at - window_offset_ < window_length_) {
            show(window_.get(), window_offset_, window_length_, at);
            return true;
        }
        if (at < file_offset_ || (data_end_ && file_offset_ >= *data_end_)) {
            // Bytes that were read and let go, or bytes past the end.
            show(window_.get(), at, 0, at);
            return false;
        }
        // Read on: the first bytes of the input into the held part, later ones
        // into the window, dropping those before the read position. The read
        // that finds the end leaves the window as it was, with the last bytes.
        if (file_offset_ < HELD_BYTES) {
            held_length_ += read_file(held_.get() + held_length_, HELD_BYTES - held_length_);
        } else {
            const std::uint64_t next = file_offset_;
            if (const std::size_t got = read_file(window_.get(), WINDOW_BYTES); got > 0) {
                window_offset_ = next;
                window_length_ = got;
            }
        }
    }
}

bool InputStream::refill()
{
    const std::uint64_t at = position();
    if (data_end_ && at >= *data_end_) {
        show(window_.get(), at, 0, at);
        return false;
    }
    return seekable_ ? refill_seekable(at) : refill_unseekable(at);
}

std::uint8_t InputStream::read_byte_slow()
{
    if (refill()) {
        return *cursor_++;
    }
    return 255;
}

bool InputStream::at_end()
{
    return cursor_ == end_ && !refill();
}

std::size_t InputStream::read_up_to(std::uint8_t* dst, std::size_t n)
{
    std::size_t done = 0;
    while (done < n && (cursor_ < end_ || refill())) {
        const std::size_t take = std::min(n - done, static_cast<std::size_t>(end_ - cursor_));
        std::memcpy(dst + done, cursor_, take);
        cursor_ += take;
        done += take;
    }
    return done;
}

bool InputStream::read_block(std::uint8_t* dst, std::size_t n) { return read_up_to(dst, n) == n; }

bool InputStream::read_at(std::uint64_t offset, std::uint8_t* dst, std::size_t n)
{
    if (!seekable_) {
        seek_absolute(offset);
        return read_block(dst, n);
    }
    if (n == 0) {
        return true;
    }
    if (copy_from_window(offset, dst, n)) {
        return true;
    }
    if (offset > UINT64_MAX - origin_) {
        return false;
    }
    const std::size_t got = platform::read_at(file_.get(), origin_ + offset, dst, n, failed_);
    // The file's position is not settled: the next refill seeks.
    file_offset_ = UINT64_MAX;
    if (got < n) {
        data_end_ = std::min(data_end_.value_or(offset + got), offset + got);
    }
    return got == n;
}

bool InputStream::read_cached_at(std::uint64_t offset, std::uint8_t* dst, std::size_t n)
{
    if (!seekable_ || offset > UINT64_MAX - origin_) {
        return false;
    }
    if (copy_from_window(offset, dst, n)) {
        return true;
    }
    if (!platform::read_cached_at(file_.get(), origin_ + offset, dst, n)) {
        return false;
    }
    file_offset_ = UINT64_MAX;  // as after read_at
    return true;
}

bool InputStream::copy_from_window(std::uint64_t offset, std::uint8_t* dst, std::size_t n) const
{
    if (offset < window_offset_ || offset - window_offset_ > window_length_ ||
        n > window_length_ - (offset - window_offset_)) {
        return false;
    }
    // Bytes the buffer holds already: a small file is read once.
    std::memcpy(dst, window_.get() + (offset - window_offset_), n);
    return true;
}

void InputStream::will_need(std::uint64_t offset, std::uint64_t n)
{
    if (seekable_ && offset <= UINT64_MAX - origin_) {
        platform::will_need(file_.get(), origin_ + offset, n);
    }
}

void InputStream::read_bytes_or_255(std::uint8_t* dst, std::size_t n)
{
    const std::size_t done = read_up_to(dst, n);
    std::memset(dst + done, 255, n - done);
}

void InputStream::seek_absolute(std::uint64_t offset)
{
    const auto shown = static_cast<std::uint64_t>(end_ - begin_);
    if (offset >= begin_offset_ && offset - begin_offset_ <= shown) {
        cursor_ = begin_ + (offset - begin_offset_);
        return;
    }
    // The next read finds the bytes there, wherever they are held.
    show(window_.get(), offset, 0, offset);
}

bool InputStream::skip(std::uint64_t n)
{
    const std::uint64_t here = position();
    if (n > UINT64_MAX - here) {
        return false;
    }
    const std::uint64_t target = here + n;
    if (n == 0) {
        return true;
    }
    if (size_) {  // a seekable file's length
        seek_absolute(target);
        return target <= *size_;
    }
    // The last skipped byte is read, not the one at the target: a pipe's
    // writer may keep it open after the picture's last byte, and a read there
    // would wait for it.
    seek_absolute(target - 1);
    const bool there = !at_end();
    seek_absolute(target);
    return there;
}

void InputStream::seek_relative(std::int64_t delta)
{
    const std::uint64_t here = position();
    std::uint64_t target = 0;
    if (delta >= 0) {
        const auto forward = static_cast<std::uint64_t>(delta);
        target = forward > UINT64_MAX - here ? UINT64_MAX : here + forward;
    } else {
        const std::uint64_t back = 0 - static_cast<std::uint64_t>(delta);
        target = back > here ? 0 : here - back;
    }
    seek_absolute(target);
}

}  // namespace kelvorn
