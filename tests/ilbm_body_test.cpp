// ILBM body decoding: raw and ByteRun1 plane rows, plane to pixel conversion,
// bodies cut short.
#include <gtest/gtest.h>

#include "loaders/ilbm.hpp"
#include "support/byte_input.hpp"
#include "support/files.hpp"
#include "support/loaded.hpp"

namespace kelvorn {
namespace {

using test::Bytes;
using test::operator+;

BitmapHeader header_of(std::uint16_t w, std::uint16_t h, std::uint8_t planes, std::uint8_t compression,
                       std::uint8_t masking = 0)
{
    BitmapHeader header;
    const Bytes bytes = test::bmhd_data(w, h, planes, compression, masking);
    std::copy(bytes.begin(), bytes.end(), header.bytes);
    return header;
}

struct Decoded {
    Bytes pixels;
    std::string messages;
    std::uint8_t next_byte;  // the first byte the decoder left unread
    bool made;
};

Decoded decode(const BitmapHeader& header, const Bytes& body,
               BodyLayout layout = BodyLayout::Interleaved)
{
    test::Capture capture;
    test::ByteInput input(body);
    RowSink sink;
    BodyPixels made;
    const bool ok = decode_ilbm_body(input.stream(), header, layout, sink, made, capture.out());
    Decoded d{{}, {}, input.stream().read_byte(), ok};
    if (ok) {
        Picture picture;
        picture.width = header.w();
        picture.height = header.h();
        finish_rows(sink, &made.fill, picture);
        d.pixels = test::held_pixels(picture);
    }
    d.messages = capture.text();
    return d;
}

// The pixels of one plane: bit 7 - x % 8 of byte x / 8.
Bytes bits_of(const Bytes& plane_row, std::size_t w)
{
    Bytes pixels(w);
    for (std::size_t x = 0; x < w; ++x) {
        pixels[x] = (plane_row[x / 8] >> (7 - x % 8)) & 1U;
    }
    return pixels;
}

TEST(IlbmBody, RowBytesHoldTheWidthAndAreEven)
{
    const struct {
        std::uint16_t w;
        std::uint32_t bytes;
    } cases[] = {{320, 40}, {20, 4}, {17, 4}, {8, 2}, {0, 0}, {1, 2}, {16, 2}, {24, 4}, {2048, 256}, {65535, 8192}};
    for (const auto& c : cases) {
        EXPECT_EQ(row_bytes(c.w), c.bytes) << "w " << c.w;
    }
}

// One row of each of the eight planes, `bytes` long, all zeros.
struct TestPlaneRows {
    explicit TestPlaneRows(std::size_t bytes) : rows(MAX_PLANES, Bytes(bytes, 0)) {}
    std::vector<Bytes> rows;
    [[nodiscard]] PlaneRows pointers() const
    {
        PlaneRows planes{};
        for (std::size_t k = 0; k < planes.size(); ++k) {
            planes[k] = rows[k].data();
        }
        return planes;
    }
};

TEST(IlbmBody, PlanesGiveTheBitsOfTheIndexPlaneZeroLowest)
{
    TestPlaneRows planes(2);
    planes.rows[0][0] = 0x80;
    planes.rows[1][0] = 0x80;
    Bytes row(16, 0xEE);
    planes_to_pixels(planes.pointers(), 16, 4, row.data());
    Bytes expected(16, 0);
    expected[0] = 3;
    EXPECT_EQ(row, expected);

    // Eight planes, one bit each, spread over an odd width.
    TestPlaneRows all(2);
    for (std::size_t k = 0; k < 8; ++k) {
        all.rows[k][1] = static_cast<std::uint8_t>(0x80U >> k);  // pixel 8 + k gets bit k
    }
    Bytes wide(13, 0xEE);
    planes_to_pixels(all.pointers(), 13, 8, wide.data());
    EXPECT_EQ(wide, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16}));
}

TEST(IlbmBody, RawBodyReadsExactlyItsPlaneRows)
{
    // 320 x 200, 4 planes: 40-byte plane rows, 32,000 bytes, then a sentinel.
    Bytes body(32000, 0);
    body.push_back(0x5A);
    const Decoded d = decode(header_of(320, 200, 4, 0), body);
    EXPECT_EQ(d.messages, "raw-bw=40");
    EXPECT_EQ(d.next_byte, 0x5A);
    EXPECT_EQ(d.pixels, Bytes(200 * 80, 0));  // the 80 drawn columns
}

TEST(IlbmBody, OddWidthsUseOnlyTheBytesThatHoldPixels)
{
    // w 20: row_bytes 4, the fourth byte of each plane row never reaches a pixel.
    for (const std::uint8_t compression : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(compression);
        const Bytes raw_rows = {0xA5, 0x0F, 0xF0, 0xFF, 0x81, 0x00, 0x30, 0xFF};  // 2 planes
        Bytes body = raw_rows;
        if (compression == 1) {
            body = Bytes{3, 0xA5, 0x0F, 0xF0, 0xFF, 3, 0x81, 0x00, 0x30, 0xFF};
        }
        body.push_back(0x5A);
        const Decoded d = decode(header_of(20, 1, 2, compression), body);
        const Bytes p0 = bits_of({0xA5, 0x0F, 0xF0}, 20);
        const Bytes p1 = bits_of({0x81, 0x00, 0x30}, 20);
        Bytes expected(20);
        for (std::size_t x = 0; x < 20; ++x) {
            expected[x] = static_cast<std::uint8_t>(p0[x] | (p1[x] << 1));
        }
        EXPECT_EQ(d.pixels, expected);
        EXPECT_EQ(d.next_byte, 0x5A);
        EXPECT_EQ(d.messages, compression == 0 ? "raw-bw=4" : "");
    }
}

TEST(IlbmBody, ByteRun1Runs)
{
    const struct {
        const char* name;
        std::uint16_t w;
        Bytes body;           // two picture rows of one plane, then the sentinel 0x5A
        Bytes rows;           // the decoded plane bytes of both rows
        std::string messages;
    } cases[] = {
        {"repeat runs past the row end and is dropped", 32,
         {0x02, 0x11, 0x22, 0x33, 0xFF, 0x44, 0x03, 0xAA, 0xBB, 0xCC, 0xDD, 0x5A},
         {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD}, ""},
        {"literal runs past the row end; the next row has its own control byte", 16,
         {0x03, 0x01, 0x02, 0x03, 0x04, 0xFF, 0x09, 0x5A}, {0x01, 0x02, 0x09, 0x09}, ""},
        {"-128 is written and skipped, mid row", 32,
         {0x00, 0x01, 0x80, 0xFE, 0x07, 0x80, 0x80, 0xFD, 0x06, 0x5A},
         {0x01, 0x07, 0x07, 0x07, 0x06, 0x06, 0x06, 0x06},
         "MANGLED IFF\r\nMANGLED IFF\r\nMANGLED IFF\r\n"},
        {"-127 repeats 128 times", 16, {0x81, 0x3C, 0x81, 0xC3, 0x5A}, {0x3C, 0x3C, 0xC3, 0xC3}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(header_of(c.w, 2, 1, 1), c.body);
        const std::size_t half = c.rows.size() / 2;
        const Bytes row0 = bits_of(Bytes(c.rows.begin(), c.rows.begin() + static_cast<std::ptrdiff_t>(half)), c.w);
        const Bytes row1 = bits_of(Bytes(c.rows.begin() + static_cast<std::ptrdiff_t>(half), c.rows.end()), c.w);
        EXPECT_EQ(d.pixels, row0 + row1);
        EXPECT_EQ(d.messages, c.messages);
        EXPECT_EQ(d.next_byte, 0x5A);
    }
}

TEST(IlbmBody, BodyCutShortReadsAs255)
{
    for (const std::uint8_t compression : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(compression);
        // 16 x 4, 4 planes; the data holds the first two rows only (all zero).
        Bytes body;
        if (compression == 0) {
            body = Bytes(2 * 4 * 2, 0);
        } else {
            for (int plane_row = 0; plane_row < 8; ++plane_row) {
                body = body + Bytes{0xFF, 0x00};
            }
        }
        const Decoded d = decode(header_of(16, 4, 4, compression), body);
        EXPECT_EQ(d.pixels, Bytes(32, 0) + Bytes(32, 15));
    }
    // Cut mid row: the rest of that plane row is 255.
    const Decoded mid = decode(header_of(16, 2, 1, 0), {0xF0});
    EXPECT_EQ(mid.pixels, (Bytes{1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    // An empty body with 8 planes: every pixel 255.
    EXPECT_EQ(decode(header_of(3000, 3, 8, 1), {}).pixels, Bytes(3 * 80, 255));
}

TEST(IlbmBody, EdgeHeaders)
{
    const Bytes sentinel = {0x5A};
    {
        SCOPED_TRACE("nPlanes 0: nothing read, every pixel 0");
        for (const std::uint8_t compression : {std::uint8_t{0}, std::uint8_t{1}}) {
            const Decoded d = decode(header_of(10, 3, 0, compression), sentinel);
            EXPECT_EQ(d.pixels, Bytes(30, 0));
            EXPECT_EQ(d.next_byte, 0x5A);
        }
    }
    {
        SCOPED_TRACE("w 0: an empty buffer, and raw-bw=0");
        const Decoded d = decode(header_of(0, 5, 4, 0), sentinel);
        EXPECT_TRUE(d.made);
        EXPECT_TRUE(d.pixels.empty());
        EXPECT_EQ(d.messages, "raw-bw=0");
        EXPECT_EQ(d.next_byte, 0x5A);
    }
    {
        SCOPED_TRACE("h 0 ByteRun1: an empty buffer, nothing written");
        const Decoded d = decode(header_of(8, 0, 4, 1), sentinel);
        EXPECT_TRUE(d.made);
        EXPECT_EQ(d.messages, "");
        EXPECT_EQ(d.next_byte, 0x5A);
    }
    {
        SCOPED_TRACE("compression 2: message, nothing read, zeros");
        const Decoded d = decode(header_of(4, 2, 2, 2), sentinel);
        EXPECT_EQ(d.messages, "\tUnknown Compression Algorithm\r\n");
        EXPECT_EQ(d.pixels, Bytes(8, 0));
        EXPECT_EQ(d.next_byte, 0x5A);
    }
    {
        SCOPED_TRACE("masking 1: a mask row follows the plane rows and is dropped");
        const Decoded d = decode(header_of(8, 2, 1, 0, 1), {0xFF, 0x00, 0x0F, 0x00, 0x00, 0x00, 0xAA, 0x00, 0x5A});
        EXPECT_EQ(d.pixels, Bytes(8, 1) + Bytes(8, 0));
        EXPECT_EQ(d.next_byte, 0x5A);
    }
    {
        SCOPED_TRACE("width above 2048 decodes normally");
        Bytes body = {0x81, 0xFF};
        for (int i = 0; i < 3; ++i) {
            body = body + Bytes{0x81, 0x00};  // 128 bytes at a time
        }
        body = body + Bytes{0x81, 0xFF};
        // w 4096: 512 bytes; runs of 128 bytes give ff x128, 00 x384. The
        // whole row is read, the 80 drawn columns are kept.
        const Decoded d = decode(header_of(4096, 1, 1, 1), body);
        EXPECT_EQ(d.pixels, Bytes(80, 1));
        EXPECT_EQ(d.next_byte, 0x81);
    }
}

}  // namespace
}  // namespace kelvorn
