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

// The widest fitted picture: the longest line of cells.
inline constexpr std::int64_t FIT_COLUMNS = MAX_LINE_CELLS;

// The box a picture is fitted into: `columns` wide (0: 80) and `lines` of
// cells high (0: as many as its shape needs). Under the offset the first line
// shows the row above the picture, so that the picture itself has one pixel
// row less.
struct FitBox {
    std::int64_t columns = 0;
    std::int64_t lines = 0;
    bool offset_down = false;
};

// The pixel aspect a fit goes by when the file states none, or one that cannot
// be reduced to terms of 16 bits.
inline constexpr std::uint64_t MAX_ASPECT_TERM = 65535;

// W x H for a width x height picture whose pixels are pixel_width:pixel_height
// (either <= 0: unknown, taken as square), fitted into the box. A picture of
// width or height 0 (or less) is left as it is. The aspect pw:ph is reduced
// by its greatest common divisor, and taken as 1:1 when a term is still above
// 65535. Then
//   W = min(width, box columns), the box's columns being 80 when not given
//       (and FIT_COLUMNS at most);
//   H = min(height, max(1, (2 height W ph + width pw) div (2 width pw))): the
//       height that keeps the picture's shape in cells of two square pixel
//       rows, rounded, and never more than the picture has;
//   and when the box has L lines and H > 2 L (2 L - 1 under the offset):
//   H = 2 L (or 2 L - 1), W = min(W, max(1, (2 H width pw + height ph) div
//       (2 height ph))), the width that keeps the shape at that height.
// Nothing is enlarged. 64-bit arithmetic throughout: W and ph are at most
// 65535 and height below 2^31, so 2 height W ph + width pw + height ph stays
// below 2^64 - 2^48; the last rule's 2 H width pw is at most the first rule's
// numerator, H being no more than that rule gave.
FitSize fit_size(std::int64_t width, std::int64_t height, std::int64_t pixel_width, std::int64_t pixel_height,
                 const FitBox& box = {});

// The first source column (or row) of target column (or row) index, of
// `source` columns fitted into `target`: floor(index x source / target).
// index <= target <= source < 2^31, so the product stays below 2^62.
inline std::int64_t fit_span_start(std::int64_t index, std::int64_t source, std::int64_t target)
{
    return index * source / target;
}

}  // namespace kelvorn
