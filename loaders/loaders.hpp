// The picture loaders: the IFF reader is tried first, then the BMP reader, both
// on the one input the driver opened. Each announces the picture's size,
// depth, palette and pixel shape in picture, hands its decoded rows to the
// sink, and gives the sink's rows to the picture when it has loaded; when it
// has not, reason tells why. Neither asks for a buffer larger than the limits
// allow.
#pragma once

#include "io/input_stream.hpp"
#include "io/output_writer.hpp"
#include "loaders/limits.hpp"
#include "loaders/refusal.hpp"
#include "picture/picture.hpp"
#include "picture/rows.hpp"

namespace kelvorn {

enum class LoadResult {
    Loaded,
    NotThisFormat,
    Failed,
};

// IFF pictures whose form type ends in "BM" (ILBM, ACBM) or is "PBM ", read
// from the stream's start. Body diagnostics go to out as they arise.
// NotThisFormat when the input is no such picture; Failed when it is one but
// no pixels could be made, or a read failed.
LoadResult load_iff_picture(InputStream& stream, RowSink& sink, Picture& picture, LoadFailure& failure,
                            OutputWriter& out, const LoadLimits& limits = {});

// BMP pictures, read from the stream's start. Loaded or Failed; writes nothing.
LoadResult load_bmp_picture(InputStream& stream, RowSink& sink, Picture& picture, Refusal& reason,
                            const LoadLimits& limits = {});

}  // namespace kelvorn
