#include "io/platform.hpp"

#include <sys/types.h>

static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed to read files past 2 GiB");

namespace kelvorn::platform {

// POSIX: off_t is 64 bits wide on every build (_FILE_OFFSET_BITS=64 is set by
// the build), so fseeko and ftello reach past 4 GiB on 32-bit machines too.

std::FILE* open_for_reading(const char* path) { return std::fopen(path, "rb"); }

bool seek_to(std::FILE* f, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    return ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::optional<std::uint64_t> tell(std::FILE* f)
{
    const off_t at = ::ftello(f);
    if (at < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(at);
}

void use_binary_standard_streams() {}

}  // namespace kelvorn::platform
