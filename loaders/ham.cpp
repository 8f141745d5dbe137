// Hold-and-modify: pixel values that change one channel of the colour left of
// them, or take a palette entry.
#include <cstdint>

#include "loaders/ilbm.hpp"

namespace kelvorn {

namespace {

// A colour in one number, r | g << 8 | b << 16, so that a value changes its
// channel with a mask and a shift.
constexpr unsigned CHANNEL_BITS = 8;
constexpr std::uint32_t CHANNEL_MASK = 0xFF;

std::uint32_t packed(Rgb c)
{
    return std::uint32_t{c.r} | (std::uint32_t{c.g} << CHANNEL_BITS) | (std::uint32_t{c.b} << (2 * CHANNEL_BITS));
}

// For each kind of value (its top two bits): the bits of the colour left of
// it that it keeps, and the bits of its palette entry that it takes. Kind 0
// takes the entry; 1 changes blue, 2 red, 3 green.
constexpr std::uint32_t KEPT_BITS[4] = {0, 0x00FFFF, 0xFFFF00, 0xFF00FF};
constexpr std::uint32_t ENTRY_BITS[4] = {0xFFFFFF, 0, 0, 0};
constexpr unsigned CHANNEL_SHIFT[4] = {0, 2 * CHANNEL_BITS, 0, CHANNEL_BITS};

// The channel bits each value of data_bits bits of data sets, in place (none
// for a value that takes a palette entry): its data bits become the
// channel's top bits and are repeated below them, so that all ones gives 255
// ((data << 4) | data for HAM6, (data << 2) | (data >> 4) for HAM8).
struct ChannelTable {
    std::uint32_t bits[256];
    explicit constexpr ChannelTable(unsigned data_bits) : bits{}
    {
        const unsigned data_mask = (1U << data_bits) - 1;
        for (unsigned value = 0; value < 256; ++value) {
            const unsigned data = value & data_mask;
            const unsigned kind = (value >> data_bits) & 3U;
            const std::uint32_t channel = ((data << (8 - data_bits)) | (data >> (2 * data_bits - 8))) & CHANNEL_MASK;
            bits[value] = kind == 0 ? 0 : channel << CHANNEL_SHIFT[kind];
        }
    }
};
constexpr ChannelTable HAM6_CHANNELS{4};
constexpr ChannelTable HAM8_CHANNELS{6};

// The row for data_bits bits of data a value. Each colour is chosen without
// a branch on the kind of value: the kinds of real art follow no pattern a
// branch could learn.
inline void ham_row_with(const std::uint8_t* values, std::uint32_t count, unsigned data_bits,
                         const ChannelTable& channels, const Palette& palette, std::uint8_t* colours)
{
    const unsigned data_mask = (1U << data_bits) - 1;
    std::uint32_t entries[1U << 6];  // the 16 or 64 entries a value can take, packed
    for (unsigned k = 0; k <= data_mask; ++k) {
        entries[k] = packed(palette[k]);
    }
    std::uint32_t colour = entries[0];
    const std::uint8_t* const end = values + count;
    for (const std::uint8_t* v = values; v < end; ++v, colours += 3) {
        const unsigned value = *v;
        const unsigned kind = value >> data_bits;
        colour = (colour & KEPT_BITS[kind]) | (entries[value & data_mask] & ENTRY_BITS[kind]) | channels.bits[value];
        colours[0] = static_cast<std::uint8_t>(colour);
        colours[1] = static_cast<std::uint8_t>(colour >> CHANNEL_BITS);
        colours[2] = static_cast<std::uint8_t>(colour >> (2 * CHANNEL_BITS));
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
        ham_row_with(values, count, 4, HAM6_CHANNELS, palette, colours);
    } else {
        ham_row_with(values, count, 6, HAM8_CHANNELS, palette, colours);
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
