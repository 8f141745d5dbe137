// The few things the operating system does differently: opening a file by a
// UTF-8 name, 64-bit file offsets, and binary standard streams. Everything else
// in the program is plain standard C++.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

namespace kelvorn::platform {

// Opens the file named by the UTF-8 bytes of path for reading byte for byte;
// null when it cannot be opened.
std::FILE* open_for_reading(const char* path);

// Moves f to the absolute offset; false when the stream cannot seek there.
bool seek_to(std::FILE* f, std::uint64_t offset);

// The current offset of f, or nullopt when f cannot tell it (a pipe).
std::optional<std::uint64_t> tell(std::FILE* f);

// Standard input and output as byte streams: no line-end translation and no
// end at the byte 26. Called once, before anything is read or written.
void use_binary_standard_streams();

}  // namespace kelvorn::platform
