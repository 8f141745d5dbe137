// Pictures whose headers declare far more than their data holds, loaded
// within small limits: a load asks for memory as its data arrives, never for
// what a header declares. The same cases run under a small address space in
// tests/memory_limit.sh, where a platform allows one.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/byte_input.hpp"
#include "support/loaded.hpp"

namespace kelvorn {
namespace {

using test::Bytes;
using test::operator+;

constexpr std::uint64_t MIB = 1024 * 1024;

// An 8-bit BMP header declaring width x height, two palette entries, and
// `pixels` bytes of pixel data behind it.
Bytes bmp_declaring(std::int32_t width, std::int32_t height, std::size_t pixels)
{
    const std::uint32_t offset = 14 + 40 + 8;
    return Bytes{'B', 'M'} + test::le32(0) + test::le32(0) + test::le32(offset) + test::le32(40) +
           test::le32(static_cast<std::uint32_t>(width)) + test::le32(static_cast<std::uint32_t>(height)) +
           test::le16(1) + test::le16(8) + test::le32(0) + test::le32(0) + test::le32(2835) + test::le32(2835) +
           test::le32(2) + test::le32(0) + Bytes{0, 0, 0, 0, 255, 255, 255, 0} + Bytes(pixels, 1);
}

// An ACBM declaring 65535 x 65535 pixels of 8 planes, whose ABIT holds
// `runs` ByteRun1 runs of two bytes, each a plane row of 8192 zeros.
Bytes huge_acbm(std::size_t runs)
{
    Bytes abit;
    for (std::size_t i = 0; i < runs; ++i) {
        abit = abit + Bytes{0x81, 0};
    }
    const Bytes bmhd = test::be16(65535) + test::be16(65535) + Bytes(4, 0) + Bytes{8, 0, 1, 0, 0, 0, 10, 11} +
                       test::be16(65535) + test::be16(65535);
    return test::iff_file(test::chunk("BMHD", bmhd) + test::chunk("ABIT", abit), "ACBM");
}

struct Case {
    const char* name;
    std::function<Bytes()> file;
    bool pipe;
    SinkKind kind;
    std::uint64_t limit;
    Refusal reason;  // None: loaded
};

TEST(LoadLimits, HugeDeclaredPicturesLoadWithinSmallLimits)
{
    const Case cases[] = {
        {"a row declared 2^31 - 1 pixels wide, 4 KiB of it there, fitted",
         [] { return bmp_declaring(2147483647, 1, 4096); }, true, SinkKind::Fit, 8 * MIB, Refusal::BmpShortPixels},
        {"a row declared 2^31 - 1 pixels wide, 4 KiB of it there, kept",
         [] { return bmp_declaring(2147483647, 1, 4096); }, true, SinkKind::KeepDrawnColumns, 8 * MIB,
         Refusal::BmpShortPixels},
        {"65535 x 65535 declared, no pixels, through a pipe", [] { return bmp_declaring(65535, 65535, 0); }, true,
         SinkKind::KeepDrawnColumns, 8 * MIB, Refusal::BmpShortPixels},
        {"65535 x 65535 declared, no pixels, from a file: refused before any room is made",
         [] { return bmp_declaring(65535, 65535, 0); }, false, SinkKind::KeepDrawnColumns, 64 * 1024,
         Refusal::BmpShortPixels},
        {"65535 x 8192 declared, two rows there, fitted", [] { return bmp_declaring(65535, 8192, 2 * 65536); },
         true, SinkKind::Fit, 8 * MIB, Refusal::BmpShortPixels},
        {"an ACBM of 65535 x 65535 declared, 64 KiB of runs, fitted", [] { return huge_acbm(32768); }, true,
         SinkKind::Fit, 16 * MIB, Refusal::None},
        {"an ACBM of 65535 x 65535 declared, 64 KiB of runs, kept", [] { return huge_acbm(32768); }, true,
         SinkKind::KeepDrawnColumns, 16 * MIB, Refusal::None},
        // The limit holds: the 80 columns of 65535 rows that an IFF body
        // reserves at once are more than 1 MiB.
        {"an ACBM of 65535 x 65535 declared, within 1 MiB", [] { return huge_acbm(16); }, false,
         SinkKind::KeepDrawnColumns, MIB, Refusal::IffNoMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.file();
        const LoadLimits limits{c.limit};
        Refusal reason = Refusal::None;
        const bool iff = file[0] == 'F';
        if (c.pipe) {
            test::PipeInput input(file);
            reason = iff ? test::load_iff_from(input.stream(), c.kind, limits).reason
                         : test::load_bmp_from(input.stream(), c.kind, limits).reason;
        } else {
            test::ByteInput input(file);
            reason = iff ? test::load_iff_from(input.stream(), c.kind, limits).reason
                         : test::load_bmp_from(input.stream(), c.kind, limits).reason;
        }
        EXPECT_EQ(reason, c.reason);
    }
}

}  // namespace
}  // namespace kelvorn
