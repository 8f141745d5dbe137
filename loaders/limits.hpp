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
};

// The sink asks for no more than the limits let it.
inline void limit_sink(RowSink& sink, const LoadLimits& limits) { sink.max_buffer_bytes = limits.max_buffer_bytes; }

}  // namespace kelvorn
