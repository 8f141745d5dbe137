// The picture loaders: the IFF reader is tried first, then the BMP reader, both
// on the one input the driver opened.
#pragma once

#include "io/input_stream.hpp"
#include "io/output_writer.hpp"
#include "picture/picture.hpp"

namespace kelvorn {

// IFF pictures whose form type ends in "BM" (ILBM, ACBM), read from the
// stream's start. Body diagnostics go to out as they arise. NotThisFormat when
// the input is no such picture; Failed when it is one but no pixels could be
// made, or a read failed.
LoadResult load_iff_picture(InputStream& stream, Picture& picture, OutputWriter& out);

// Uncompressed BMP of 4 or 8 bits per pixel, read from the stream's start.
// Loaded or Failed; writes nothing.
LoadResult load_bmp_picture(InputStream& stream, Picture& picture);

}  // namespace kelvorn
