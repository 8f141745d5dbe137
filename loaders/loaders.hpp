// The picture loaders: the IFF reader is tried first, then the BMP reader.
#pragma once

#include "io/input_stream.hpp"
#include "io/output_writer.hpp"
#include "picture/picture.hpp"

namespace kelvorn {

// IFF pictures whose form type ends in "BM" (ILBM, ACBM). Body diagnostics go to
// out as they arise. NotThisFormat when the file cannot be opened or is no such
// picture; Failed when it is one but no pixels could be made.
LoadResult load_iff_picture(const char* path, Picture& picture, OutputWriter& out);
LoadResult load_iff_stream(InputStream& stream, Picture& picture, OutputWriter& out);

// Uncompressed BMP of 4 or 8 bits per pixel. Loaded or Failed; writes nothing.
LoadResult load_bmp_picture(const char* path, Picture& picture);
LoadResult load_bmp_stream(InputStream& stream, Picture& picture);

}  // namespace kelvorn
