/*
 * Gathers output in a fixed buffer and hands it to a C stream in blocks. The buffer empties when
 * it fills or on flush. The first failure sticks: later blocks are dropped, yet still counted.
 */
#include "io/output_writer.hpp"

#include <algorithm>
#include <cstring>

namespace kelvorn {

OutputWriter::OutputWriter(std::FILE* sink, LineEnd line_end) : sink_(sink), line_end_(line_end) {}

// The sink must still be open here, and is not closed; a failure at this point goes unreported.
OutputWriter::~OutputWriter() { flush(); }

void OutputWriter::drain()
{
    if (!failed_ && used_ > 0) {
        failed_ = std::fwrite(buffer_, 1, used_, sink_) != used_;
    }
    drained_ += used_;
    // Emptied even after a failure, so callers that drain find room.
    used_ = 0;
}

bool OutputWriter::flush()
{
    drain();
    if (!failed_) {
        failed_ = std::fflush(sink_) != 0 || std::ferror(sink_) != 0;
    }
    return !failed_;
}

void OutputWriter::write_bytes(const char* bytes, std::size_t n)
{
    while (n > 0) {
        if (used_ == BUFFER_BYTES) {
            drain();
        }
        const std::size_t part = std::min(n, BUFFER_BYTES - used_);
        std::memcpy(buffer_ + used_, bytes, part);
        used_ += part;
        bytes += part;
        n -= part;
    }
}

void OutputWriter::write_number(std::int64_t value)
{
    // The longest magnitude, 9223372036854775808, has 19 digits; the sign bypasses this array.
    char digits[20];
    int count = 0;
    // Work on the magnitude as unsigned so that the lowest value prints too.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    // Runs once even for 0; 305 is stored as 5, 0, 3 and read backwards below.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        put('-');
    }
    while (count > 0) {
        put(static_cast<std::uint8_t>(digits[--count]));
    }
}

}  // namespace kelvorn
