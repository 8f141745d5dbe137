// BMP bit fields: pixels of 16 or 32 bits whose red, green and blue are
// picked out by masks, each a run of 1 bits, widened to 8 bits.
#include <algorithm>
#include <bit>

#include "loaders/bmp.hpp"
#include "loaders/byte_order.hpp"

namespace kelvorn {

namespace {

constexpr std::uint64_t MASKS_OFFSET = 14 + 40;  // behind the file header and a 40-byte info header
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

// A channel of a mask of n bits side by side: value v is
// (v x 255 + (2^n - 1) div 2) div (2^n - 1) in 8 bits. False when the mask's
// 1 bits are not side by side.
bool make_channel(std::uint32_t mask, Channel& channel)
{
    channel = Channel{};
    if (mask == 0) {
        return true;
    }
    const int shift = std::countr_zero(mask);
    const std::uint32_t run = mask >> shift;
    if ((run & (run + 1)) != 0) {  // a run of ones plus one is a single bit
        return false;
    }
    channel.mask = mask;
    channel.shift = shift;
    channel.top = run;
    for (std::size_t v = 0; v <= std::min<std::uint32_t>(run, 255); ++v) {
        channel.small[v] = static_cast<std::uint8_t>((std::uint64_t{v} * 255 + run / 2) / run);
    }
    return true;
}

Refusal make_channels(const std::array<std::uint32_t, 3>& masks, BmpPlan& plan)
{
    for (std::size_t c = 0; c < masks.size(); ++c) {
        if (!make_channel(masks[c], plan.channels[c])) {
            return Refusal::BmpMaskNotOneRun;
        }
    }
    return Refusal::None;
}

std::uint8_t channel_value(const Channel& channel, std::uint32_t pixel)
{
    const std::uint32_t v = (pixel & channel.mask) >> channel.shift;
    if (channel.top <= 255) {
        return channel.small[v];
    }
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + channel.top / 2) / channel.top);
}

}  // namespace

Refusal read_bmp_masks(InputStream& stream, std::uint32_t biCompression, BmpPlan& plan)
{
    stream.seek_absolute(MASKS_OFFSET);
    std::uint8_t bytes[12];
    if (!stream.read_block(bytes, sizeof bytes)) {
        return Refusal::BmpMasksMissing;
    }
    const std::uint64_t mask_count = biCompression == BI_ALPHABITFIELDS ? 4 : 3;
    plan.palette_end = std::max(plan.palette_end, MASKS_OFFSET + 4 * mask_count);
    return make_channels({read_le32(bytes), read_le32(bytes + 4), read_le32(bytes + 8)}, plan);
}

Refusal default_bmp_masks(BmpPlan& plan)
{
    return make_channels(plan.bits == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                         : std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF},
                         plan);
}

void decode_fields_row(const BmpPlan& plan, const std::uint8_t* stored, std::uint32_t count, std::uint8_t* row)
{
    for (std::uint32_t x = 0; x < count; ++x, row += 3) {
        const std::uint32_t pixel =
            plan.bits == 16 ? read_le16(stored + 2 * std::size_t{x}) : read_le32(stored + 4 * std::size_t{x});
        row[0] = channel_value(plan.channels[0], pixel);
        row[1] = channel_value(plan.channels[1], pixel);
        row[2] = channel_value(plan.channels[2], pixel);
    }
}

}  // namespace kelvorn
