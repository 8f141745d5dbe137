// The colour space the closest cells are found in: CIELAB (D65) in integers.
//
// A colour comes in as linear light, 0 to 65535 a channel (the LINEAR values
// of picture/fit.hpp, sRGB primaries). Its CIE XYZ, divided by the D65 white,
// is a fixed integer matrix whose rows each add up to 4096, so white stays
// 65535 exactly; f(t) = t^(1/3) (or its straight start below t = (6/29)^3) is
// read from a written-out table of 2049 points and interpolated between them
// in 1/32 steps; L* = 116 f(y) - 16, a* = 500 (f(x) - f(y)), b* = 200 (f(y) -
// f(z)), all in 1/32 units. Only integer additions, products and shifts, so
// every platform finds the same numbers.
#pragma once

#include <array>
#include <cstdint>

namespace kelvorn {

// Linear light, 0 to 65535 a channel; a difference of two may be negative.
struct LinearRgb {
    std::int32_t r = 0;
    std::int32_t g = 0;
    std::int32_t b = 0;
    friend bool operator==(const LinearRgb&, const LinearRgb&) = default;
};

// CIELAB in 1/32 units: L* 0 to 3200, a* and b* within about -3500 to 3200
// for colours of the sRGB cube.
struct Lab {
    std::int32_t l = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    friend bool operator==(const Lab&, const Lab&) = default;
};

// The CIELAB of a colour whose channels lie within 0 to 65535.
Lab lab_of(LinearRgb c);

// The CIELAB of two such colours.
std::array<Lab, 2> labs_of(LinearRgb c, LinearRgb d);

// Y, the relative luminance, of a colour whose channels lie within 0 to 65535:
// 0 to 65535.
std::int32_t luminance_of(LinearRgb c);

// L* in 1/32 units of a luminance 0 to 65535.
std::int32_t lightness_of(std::int32_t luminance);

// The squared distance of two colours: at most about 9 x 10^7 for colours of
// the sRGB cube.
inline std::uint32_t distance2(const Lab& p, const Lab& q)
{
    const std::int32_t dl = p.l - q.l;
    const std::int32_t da = p.a - q.a;
    const std::int32_t db = p.b - q.b;
    return static_cast<std::uint32_t>(dl * dl) + static_cast<std::uint32_t>(da * da) +
           static_cast<std::uint32_t>(db * db);
}

}  // namespace kelvorn
