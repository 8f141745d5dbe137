// The picture that a command line and a byte stream describe: the language of
// the write_picture front end, kept here so that it is tested in-process.
//
// Arguments: bmp|ilbm|acbm|pbm, then FIELD=VALUE pairs. The input holds
// `colours` palette entries as r, g, b bytes, then one palette index byte per
// pixel, width × height of them, top row first (a BMP of more than 8 bits:
// each pixel's bits / 8 bytes as the row stores them); with mask=given (IFF)
// width × height mask values follow, nonzero for a set bit. Nothing may
// follow. An IFF picture of more than 8 planes takes (planes + 7) / 8 bytes
// per pixel instead, the first holding planes 0 to 7 (a deep picture's red),
// the next planes 8 to 15 (green), and so on.
// The fields are those of BmpLayout and IffLayout, with the same defaults;
// numbers are decimal or 0x hexadecimal, flags 0 or 1.
//   bmp:       width height bits compression info_size colours clr_used
//              palette_entries gap gap_byte off_bits top_down size_image
//              pixels_per_metre palette_entry_size masks; size_image=pixels
//              writes the pixel array's size; masks is a list of numbers
//              separated by commas
//   ilbm/acbm/pbm: width height planes compression masking colours camg mask=ones|given
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/picture_files.hpp"

namespace kelvorn::picture_files {

// The file, or none with the reason in `error`.
std::optional<Bytes> described_picture(std::string_view kind, const std::vector<std::string>& fields,
                                       const Bytes& input, std::string& error);

}  // namespace kelvorn::picture_files
