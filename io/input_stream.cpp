#include "io/input_stream.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace kelvorn {

std::optional<InputStream> InputStream::open_file(const char* path)
{
    InputStream stream;
    stream.file_.reset(std::fopen(path, "rb"));
    if (!stream.file_) {
        return std::nullopt;
    }
    stream.buffer_.reset(new (std::nothrow) std::uint8_t[BUFFER_BYTES]);
    if (!stream.buffer_) {
        return std::nullopt;
    }
    // The stream keeps its own buffer; a second one inside stdio would only copy.
    std::setvbuf(stream.file_.get(), nullptr, _IONBF, 0);
    stream.begin_ = stream.cursor_ = stream.end_ = stream.buffer_.get();

    std::FILE* f = stream.file_.get();
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long length = std::ftell(f);
        if (length >= 0) {
            stream.size_ = static_cast<std::uint64_t>(length);
        }
    }
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        // Not seekable (a pipe, say): read on from where it stands.
        stream.size_.reset();
    }
    return stream;
}

InputStream InputStream::from_memory(std::span<const std::uint8_t> bytes)
{
    InputStream stream;
    stream.memory_ = bytes;
    stream.begin_ = stream.cursor_ = bytes.data();
    stream.end_ = bytes.data() + bytes.size();
    stream.size_ = bytes.size();
    stream.ended_ = true;  // nothing beyond these bytes
    return stream;
}

InputStream::InputStream(InputStream&&) noexcept = default;
InputStream& InputStream::operator=(InputStream&&) noexcept = default;
InputStream::~InputStream() = default;

std::uint64_t InputStream::position() const
{
    return begin_offset_ + static_cast<std::uint64_t>(cursor_ - begin_);
}

bool InputStream::refill()
{
    if (!file_ || ended_) {
        return false;
    }
    begin_offset_ = position();
    const std::size_t got = std::fread(buffer_.get(), 1, BUFFER_BYTES, file_.get());
    begin_ = cursor_ = buffer_.get();
    end_ = begin_ + got;
    if (got == 0) {
        ended_ = true;  // end of file or a read error: both end the data
        return false;
    }
    return true;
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

namespace {

// Copies what a stream can give, up to n bytes; gives the count copied.
std::uint64_t copy_available(const std::uint8_t*& cursor, const std::uint8_t* end,
                             std::uint8_t* dst, std::uint64_t n)
{
    const auto take = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(end - cursor));
    if (take == 0) {
        return 0;  // an empty memory stream has no data pointer to copy from
    }
    std::memcpy(dst, cursor, static_cast<std::size_t>(take));
    cursor += take;
    return take;
}

}  // namespace

std::uint64_t InputStream::read_up_to(std::uint8_t* dst, std::uint64_t n)
{
    std::uint64_t done = copy_available(cursor_, end_, dst, n);
    while (done < n) {
        const std::uint64_t left = n - done;
        if (left >= BUFFER_BYTES && file_ && !ended_) {
            // A large record goes straight from the file to its destination.
            begin_offset_ = position();
            const std::size_t got =
                std::fread(dst + done, 1, static_cast<std::size_t>(left), file_.get());
            begin_offset_ += got;
            begin_ = cursor_ = end_ = buffer_.get();
            done += got;
            if (got < left) {
                ended_ = true;
                break;
            }
            continue;
        }
        if (!refill()) {
            break;
        }
        done += copy_available(cursor_, end_, dst + done, left);
    }
    return done;
}

void InputStream::read_bytes_or_255(std::uint8_t* dst, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        if (cursor_ == end_ && !refill()) {
            std::memset(dst + done, 255, n - done);
            return;
        }
        done += static_cast<std::size_t>(copy_available(cursor_, end_, dst + done, n - done));
    }
}

void InputStream::seek_absolute(std::uint64_t offset)
{
    if (!file_ && offset <= memory_.size()) {
        begin_ = memory_.data();
        end_ = begin_ + memory_.size();
        begin_offset_ = 0;
    }
    const auto held = static_cast<std::uint64_t>(end_ - begin_);
    if (offset >= begin_offset_ && offset - begin_offset_ <= held) {
        cursor_ = begin_ + (offset - begin_offset_);
        return;
    }
    if (!file_) {
        // Every byte of a memory stream is held, so the offset lies past them;
        // reads there find nothing until a seek comes back.
        begin_ = cursor_ = end_ = memory_.data() + memory_.size();
        begin_offset_ = offset;
        return;
    }
    begin_ = cursor_ = end_ = buffer_.get();
    begin_offset_ = offset;
    // An offset that the C library cannot express lies past any real file.
    ended_ = offset > static_cast<std::uint64_t>(LONG_MAX) ||
             std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0;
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
