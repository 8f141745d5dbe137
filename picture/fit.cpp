#include "picture/fit.hpp"

#include <algorithm>
#include <numeric>

namespace kelvorn {

// Made once from the formula in exact decimal arithmetic (tests/fit_test.cpp
// works it out again in double and checks every entry).
constexpr std::array<std::uint16_t, 256> LINEAR = {
        0,    20,    40,    60,    80,    99,   119,   139,
      159,   179,   199,   219,   241,   264,   288,   313,
      340,   367,   396,   427,   458,   491,   526,   562,
      599,   637,   677,   718,   761,   805,   851,   898,
      947,   997,  1048,  1101,  1156,  1212,  1270,  1330,
     1391,  1453,  1517,  1583,  1651,  1720,  1790,  1863,
     1937,  2013,  2090,  2170,  2250,  2333,  2418,  2504,
     2592,  2681,  2773,  2866,  2961,  3058,  3157,  3258,
     3360,  3464,  3570,  3678,  3788,  3900,  4014,  4129,
     4247,  4366,  4488,  4611,  4736,  4864,  4993,  5124,
     5257,  5392,  5530,  5669,  5810,  5953,  6099,  6246,
     6395,  6547,  6700,  6856,  7014,  7174,  7335,  7500,
     7666,  7834,  8004,  8177,  8352,  8528,  8708,  8889,
     9072,  9258,  9445,  9635,  9828, 10022, 10219, 10417,
    10619, 10822, 11028, 11235, 11446, 11658, 11873, 12090,
    12309, 12530, 12754, 12980, 13209, 13440, 13673, 13909,
    14146, 14387, 14629, 14874, 15122, 15371, 15623, 15878,
    16135, 16394, 16656, 16920, 17187, 17456, 17727, 18001,
    18277, 18556, 18837, 19121, 19407, 19696, 19987, 20281,
    20577, 20876, 21177, 21481, 21787, 22096, 22407, 22721,
    23038, 23357, 23678, 24002, 24329, 24658, 24990, 25325,
    25662, 26001, 26344, 26688, 27036, 27386, 27739, 28094,
    28452, 28813, 29176, 29542, 29911, 30282, 30656, 31033,
    31412, 31794, 32179, 32567, 32957, 33350, 33745, 34143,
    34544, 34948, 35355, 35764, 36176, 36591, 37008, 37429,
    37852, 38278, 38706, 39138, 39572, 40009, 40449, 40891,
    41337, 41785, 42236, 42690, 43147, 43606, 44069, 44534,
    45002, 45473, 45947, 46423, 46903, 47385, 47871, 48359,
    48850, 49344, 49841, 50341, 50844, 51349, 51858, 52369,
    52884, 53401, 53921, 54445, 54971, 55500, 56032, 56567,
    57105, 57646, 58190, 58737, 59287, 59840, 60396, 60955,
    61517, 62082, 62650, 63221, 63795, 64372, 64952, 65535,
};

namespace {

// Whether m lies above the midpoint of LINEAR[v] and LINEAR[v + 1], so that
// v + 1 is nearer (on the midpoint itself v, the lower, is taken).
constexpr bool above_midpoint(std::uint32_t m, std::size_t v)
{
    return 2 * m > std::uint32_t{LINEAR[v]} + LINEAR[v + 1];
}

// Linear values fall into buckets of 16. Neighbouring entries lie at least 19
// apart, and so do the midpoints between them: a bucket holds at most one, and
// one step up from the value of its first linear value reaches the value of
// any in it, without a loop whose end the processor cannot foresee.
constexpr unsigned BUCKET_BITS = 4;
constexpr std::size_t BUCKETS = (65535 >> BUCKET_BITS) + 1;

// The value from_linear gives the first linear value of each bucket, made
// in one sweep up the table when the program is compiled.
constexpr std::array<std::uint8_t, BUCKETS> BUCKET_STARTS = [] {
    std::array<std::uint8_t, BUCKETS> made{};
    std::size_t v = 0;
    for (std::size_t k = 0; k < BUCKETS; ++k) {
        const auto m = static_cast<std::uint32_t>(k << BUCKET_BITS);
        while (v < 255 && above_midpoint(m, v)) {
            ++v;
        }
        made[k] = static_cast<std::uint8_t>(v);
    }
    return made;
}();

}  // namespace

std::uint8_t from_linear(std::uint32_t m)
{
    if (m >= LINEAR[255]) {
        return 255;  // the brightest, and no bucket
    }
    const std::size_t v = BUCKET_STARTS[m >> BUCKET_BITS];
    return static_cast<std::uint8_t>(v < 255 && above_midpoint(m, v) ? v + 1 : v);
}

std::uint32_t linear_mean(std::uint64_t sum, std::uint64_t n)
{
    return static_cast<std::uint32_t>((sum + n / 2) / n);
}

FitSize fit_size(std::int64_t width, std::int64_t height, std::int64_t pixel_width, std::int64_t pixel_height,
                 const FitBox& box)
{
    if (width <= 0 || height <= 0) {
        return {width, height};
    }
    std::uint64_t pw = 1;
    std::uint64_t ph = 1;
    if (pixel_width > 0 && pixel_height > 0) {
        const auto divisor = std::gcd(pixel_width, pixel_height);
        pw = static_cast<std::uint64_t>(pixel_width / divisor);
        ph = static_cast<std::uint64_t>(pixel_height / divisor);
        if (pw > MAX_ASPECT_TERM || ph > MAX_ASPECT_TERM) {
            pw = 1;
            ph = 1;
        }
    }
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    const std::uint64_t box_columns = box.columns > 0 ? static_cast<std::uint64_t>(box.columns) : 80;
    std::uint64_t columns = std::min({w, box_columns, static_cast<std::uint64_t>(FIT_COLUMNS)});
    std::uint64_t rows = std::min(h, std::max<std::uint64_t>(1, (2 * h * columns * ph + w * pw) / (2 * w * pw)));
    if (box.lines > 0) {
        const std::uint64_t most_rows = 2 * static_cast<std::uint64_t>(box.lines) - (box.offset_down ? 1 : 0);
        if (rows > most_rows) {
            rows = most_rows;
            columns = std::min(columns, std::max<std::uint64_t>(1, (2 * rows * w * pw + h * ph) / (2 * h * ph)));
        }
    }
    return {static_cast<std::int64_t>(columns), static_cast<std::int64_t>(rows)};
}

}  // namespace kelvorn
