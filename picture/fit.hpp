// Fitting a whole picture into 80 columns: the size of the fitted picture and
// the averages of its pixels, all in integers, so that every platform gives
// the same colours.
//
// Target pixel (X, Y) of a W x H fit of a width x height picture averages the
// source columns fit_span_start(X, width, W) up to fit_span_start(X + 1, width,
// W) - 1, and the rows alike, all weighted alike, in linear light: stored
// values are brightness on a curve, and averaging them directly would darken a
// dithered picture that the eye sees as bright as its linear average.
#pragma once

#include <array>
#include <cstdint>

#include "picture/picture.hpp"

namespace kelvorn {

// lin(v), the linear light of the stored value v as 0..65535:
// round(65535 c / 12.92) when c = v / 255 <= 0.04045, else
// round(65535 ((c + 0.055) / 1.055)^2.4). Written out rather than computed, so
// that no platform's pow() can differ; no entry lies within 0.0016 of a
// rounding edge, so the formula gives these values wherever it is evaluated.
extern const std::array<std::uint16_t, 256> LINEAR;

// The stored value v whose LINEAR[v] is nearest to m; the lower v on a tie
// (122 neighbouring pairs have an integer midpoint, where a tie can fall).
std::uint8_t from_linear(std::uint32_t m);

// The mean of n linear values summing to sum, rounded half up: (sum + n div 2) div n.
// n > 0.
std::uint32_t linear_mean(std::uint64_t sum, std::uint64_t n);

// The size of the fitted picture, and the same size for a picture left as it is.
struct FitSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const FitSize&, const FitSize&) = default;
};

// The widest fitted picture: a line of cells.
inline constexpr std::int64_t FIT_COLUMNS = MAX_COLUMNS;

// The pixel aspect a fit goes by when the file states none, or one that cannot
// be reduced to terms of 16 bits.
inline constexpr std::uint64_t MAX_ASPECT_TERM = 65535;

// W x H for a width x height picture whose pixels are pixel_width:pixel_height
// (either <= 0: unknown, taken as square). A picture of width or height 0 (or
// less) is left as it is. W = min(width, 80); the aspect is reduced by its
// greatest common divisor, and taken as 1:1 when a term is still above 65535;
// H = min(height, max(1, (2 height W ph + width pw) div (2 width pw))): the
// height that keeps the picture's shape in cells of two square pixel rows,
// rounded, and never more than the picture has. 64-bit arithmetic throughout:
// 2 x 2^31 x 80 x 65535 is below 2^55.
FitSize fit_size(std::int64_t width, std::int64_t height, std::int64_t pixel_width, std::int64_t pixel_height);

// The first source column (or row) of target column (or row) index, of
// `source` columns fitted into `target`: floor(index x source / target).
// index <= target <= source < 2^31, so the product stays below 2^62.
inline std::int64_t fit_span_start(std::int64_t index, std::int64_t source, std::int64_t target)
{
    return index * source / target;
}

}  // namespace kelvorn
