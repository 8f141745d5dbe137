// Hold-and-modify: pixel values that change one channel of the colour left of
// them, or take a palette entry.
#include "loaders/ilbm.hpp"

namespace kelvorn {

namespace {

// The row for data_bits bits of data a value.
inline void ham_row_with(const std::uint8_t* values, std::uint32_t count, int data_bits, const Palette& palette,
                         std::uint8_t* colours)
{
    const unsigned data_mask = (1U << data_bits) - 1;
    // The colour so far in three plain numbers, which stay in registers.
    unsigned r = palette[0].r;
    unsigned g = palette[0].g;
    unsigned b = palette[0].b;
    for (std::uint32_t x = 0; x < count; ++x) {
        const unsigned value = values[x];
        const unsigned data = value & data_mask;
        // The data bits become the channel's top bits, and are repeated below
        // them, so that all ones gives 255: (data << 4) | data for HAM6,
        // (data << 2) | (data >> 4) for HAM8.
        const unsigned channel = ((data << (8 - data_bits)) | (data >> (2 * data_bits - 8))) & 0xFFU;
        // Each channel chosen without a branch: the kinds of real art follow
        // no pattern a branch could learn.
        const unsigned kind = value >> data_bits;
        const Rgb entry = palette[data];
        r = kind == 0 ? entry.r : kind == 2 ? channel : r;
        g = kind == 0 ? entry.g : kind == 3 ? channel : g;
        b = kind == 0 ? entry.b : kind == 1 ? channel : b;
        colours[3 * x] = static_cast<std::uint8_t>(r);
        colours[3 * x + 1] = static_cast<std::uint8_t>(g);
        colours[3 * x + 2] = static_cast<std::uint8_t>(b);
    }
}

}  // namespace

void ham_row(const std::uint8_t* values, std::uint32_t count, int nPlanes, const Palette& palette,
             std::uint8_t* colours)
{
    // 4 bits of data with 6 planes, 6 with 8, the only depths a picture is
    // read at as hold-and-modify. Each is written out with its count known,
    // so that the shifts take constants.
    if (nPlanes == 6) {
        ham_row_with(values, count, 4, palette, colours);
    } else {
        ham_row_with(values, count, 6, palette, colours);
    }
}

RowStage ham_stage(const Palette& palette, int nPlanes)
{
    RowStage stage;
    stage.turn = [](const RowStage& s, const std::uint8_t* values, std::uint32_t count, std::uint8_t* colours) {
        ham_row(values, count, s.planes, s.palette, colours);
    };
    stage.palette = palette;
    stage.planes = nPlanes;
    return stage;
}

}  // namespace kelvorn
