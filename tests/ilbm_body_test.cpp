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
using test::held_pixels;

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
        finish_rows(sink, made.fill, picture);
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

// A body of long runs and -128 control bytes, larger than the stream's
// 64 KiB buffer. 2048 pixels of one plane: 256-byte plane rows, of two kinds:
//   even rows: 128 literal bytes, -128, a run of 128      (132 bytes packed)
//   odd rows:  -128, -128, a run of 128, 128 literal bytes (133 bytes packed)
// so that the 80 held columns lie in a literal and in a run in turn.
struct LongRuns {
    Bytes body;
    Bytes pixels;          // the held pixels
    std::string messages;  // one MANGLED IFF per -128
};

constexpr std::uint16_t LONG_RUNS_ROWS = 520;  // 68,900 bytes packed
constexpr std::size_t LONG_RUNS_PAIR_BYTES = 132 + 133;

LongRuns long_runs()
{
    LongRuns runs;
    for (std::uint32_t y = 0; y < LONG_RUNS_ROWS; ++y) {
        Bytes literal(128);
        for (std::size_t i = 0; i < literal.size(); ++i) {
            literal[i] = static_cast<std::uint8_t>(y * 31 + i * 7);
        }
        const auto value = static_cast<std::uint8_t>(y % 2 == 0 ? y : ~y);
        const Bytes literal_run = Bytes{127} + literal;
        const Bytes repeat_run = {0x81, value};
        Bytes plane_row;
        if (y % 2 == 0) {
            runs.body = runs.body + literal_run + Bytes{0x80} + repeat_run;
            plane_row = literal + Bytes(128, value);
            runs.messages += "MANGLED IFF\r\n";
        } else {
            runs.body = runs.body + Bytes{0x80, 0x80} + repeat_run + literal_run;
            plane_row = Bytes(128, value) + literal;
            runs.messages += "MANGLED IFF\r\nMANGLED IFF\r\n";
        }
        runs.pixels = runs.pixels + bits_of(plane_row, 80);
    }
    return runs;
}

// The picture with `before` bytes of another chunk ahead of its body.
Bytes long_runs_file(const Bytes& body, std::uint32_t before)
{
    return test::iff_file(test::chunk("BMHD", test::bmhd_data(2048, LONG_RUNS_ROWS, 1, 1)) +
                          test::chunk("JUNK", Bytes(before, 0xEE)) + test::chunk("BODY", body));
}

TEST(IlbmBody, LongRunsAcrossTheStreamsBuffer)
{
    const LongRuns runs = long_runs();
    // The buffer ends at file offset 65536. Chunks of every even size from 0
    // up put that end at every byte of a pair of rows: 265 bytes are odd, so
    // each even size in [0, 2 x 265) gives another place.
    const std::size_t body_start = long_runs_file({}, 0).size();
    for (std::uint32_t before = 0; before < 2 * LONG_RUNS_PAIR_BYTES; before += 2) {
        const std::size_t place = (65536 - body_start - before) % LONG_RUNS_PAIR_BYTES;
        SCOPED_TRACE("the buffer ends " + std::to_string(place) + " bytes into a pair of rows");
        const test::LoadedIff l = test::load_iff(long_runs_file(runs.body, before));
        ASSERT_EQ(l.result, LoadResult::Loaded);
        ASSERT_EQ(l.messages, runs.messages);
        ASSERT_EQ(held_pixels(l.picture), runs.pixels);
    }
    {
        SCOPED_TRACE("through a pipe, whose reads end where they end");
        test::PipeInput pipe(long_runs_file(runs.body, 0));
        const test::LoadedIff l = test::load_iff_from(pipe.stream());
        ASSERT_EQ(l.result, LoadResult::Loaded);
        EXPECT_EQ(l.messages, runs.messages);
        EXPECT_EQ(held_pixels(l.picture), runs.pixels);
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
