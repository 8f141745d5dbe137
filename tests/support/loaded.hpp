// A loader's result for bytes built in a test, and the pixels it holds.
#pragma once

#include <cstddef>
#include <string>

#include "loaders/loaders.hpp"
#include "support/byte_input.hpp"
#include "support/files.hpp"

namespace kelvorn::test {

struct LoadedIff {
    LoadResult result = LoadResult::Failed;
    Picture picture;
    std::string messages;  // the body diagnostics, as written
};

// The bytes loaded by the IFF reader from a file.
inline LoadedIff load_iff(const Bytes& bytes)
{
    LoadedIff loaded;
    Capture capture;
    ByteInput input(bytes);
    loaded.result = load_iff_picture(input.stream(), loaded.picture, capture.out());
    loaded.messages = capture.text();
    return loaded;
}

// The palette indices a picture holds: its 80 drawable columns of each row.
inline Bytes held_pixels(const Picture& p)
{
    const std::size_t count = std::size_t{held_columns(p.width)} * static_cast<std::size_t>(p.height);
    return Bytes(p.pixels.get(), p.pixels.get() + count);
}

}  // namespace kelvorn::test
