// Inputs that neither loader reads, told apart so that the user hears what
// they are: an empty file, or a picture of a format that is not read, known by
// the signature its first bytes carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "io/input_stream.hpp"
#include "loaders/refusal.hpp"

namespace kelvorn {

// The most first bytes a signature looks at.
inline constexpr std::size_t SIGNATURE_BYTES = 12;

// The index of the format whose signature the first bytes carry; past the
// last format when they carry none.
std::size_t other_format_of(std::span<const std::uint8_t> first);

// The format of that index in the user's words ("a WebP picture").
std::string_view other_format_name(std::size_t index);

// The refusal of an input that neither loader took: IsEmpty for an input of
// no bytes, OtherFormat (detail: the format's index) for a picture of a format
// that is not read, else NotAPicture. Reads the input's first bytes again.
LoadFailure refusal_of_other_input(InputStream& stream);

}  // namespace kelvorn
