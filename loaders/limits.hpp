// What one load may take, in one record that every loader is given: a test
// sets small limits where it would otherwise need a small address space.
#pragma once

#include <cstdint>

#include "picture/allocation.hpp"
#include "picture/rows.hpp"

namespace kelvorn {

struct LoadLimits {
    // The largest buffer a load asks for at once (the rows a sink holds, a
    // stored row being read, the planes of an ACBM): a larger request fails
    // as memory that cannot be had, with the loader's reason for that.
    std::uint64_t max_buffer_bytes = MAX_BUFFER_BYTES;

    // PNG, JPEG and GIF: sizes their headers declare are checked against
    // these before anything is made for them.
    std::uint32_t max_width = 1U << 20;
    std::uint32_t max_height = 1U << 20;
    std::uint64_t max_pixels = std::uint64_t{1} << 30;  // PNG and GIF: width x height
    // libjpeg's own memory, which a progressive JPEG fills with the
    // coefficients of the whole picture.
    std::uint64_t jpeg_max_memory = std::uint64_t{256} << 20;
    std::uint32_t jpeg_max_scans = 1000;
};

// The sink asks for no more than the limits let it.
inline void limit_sink(RowSink& sink, const LoadLimits& limits) { sink.max_buffer_bytes = limits.max_buffer_bytes; }

}  // namespace kelvorn
