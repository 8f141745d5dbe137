// The input byte stream and the output writer.
#include <gtest/gtest.h>

#include <cstring>

#include "picture/allocation.hpp"
#include "io/input_stream.hpp"
#include "picture/picture.hpp"
#include "support/byte_input.hpp"
#include "support/files.hpp"

namespace kelvorn {
namespace {

using test::Bytes;

// Every stream test runs over a regular file and over a pipe, which cannot
// seek: both must give the same bytes.
class StreamTest : public ::testing::TestWithParam<bool> {
protected:
    InputStream& open(const Bytes& bytes)
    {
        if (GetParam()) {
            file_ = std::make_unique<test::ByteInput>(bytes);
            return file_->stream();
        }
        pipe_ = std::make_unique<test::PipeInput>(bytes);
        return pipe_->stream();
    }

private:
    std::unique_ptr<test::ByteInput> file_;
    std::unique_ptr<test::PipeInput> pipe_;
};

TEST_P(StreamTest, SingleByteReadGives255AtTheEndEveryTime)
{
    InputStream& s = open({1, 2});
    EXPECT_EQ(s.read_byte(), 1);
    EXPECT_EQ(s.read_byte(), 2);
    EXPECT_TRUE(s.at_end());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.read_byte(), 255);
    }
}

TEST_P(StreamTest, ShortBlockReadFailsButKeepsTheBytesThatCame)
{
    InputStream& s = open({7, 8, 9});
    std::uint8_t record[5] = {0, 0, 0, 0xAA, 0xAA};
    EXPECT_FALSE(s.read_block(record, 5));
    EXPECT_EQ((Bytes(record, record + 5)), (Bytes{7, 8, 9, 0xAA, 0xAA}));
}

TEST_P(StreamTest, SeeksAbsoluteAndRelative)
{
    Bytes data(200000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7);
    }
    InputStream& s = open(data);
    s.seek_absolute(150001);
    EXPECT_EQ(s.read_byte(), data[150001]);
    s.seek_relative(-150000);
    EXPECT_EQ(s.read_byte(), data[2]);
    s.seek_relative(99997);
    if (GetParam()) {
        EXPECT_EQ(s.read_byte(), data[100000]);
        EXPECT_EQ(s.size(), data.size());
    } else {
        // A pipe holds its first 64 KiB only: the bytes read past on the way
        // to 150001 are gone, and reading there finds no data.
        EXPECT_EQ(s.read_byte(), 255);
        EXPECT_FALSE(s.size().has_value());
    }
    s.seek_absolute(3);
    EXPECT_EQ(s.read_byte(), data[3]);
    s.seek_absolute(199999);
    EXPECT_EQ(s.read_byte(), data[199999]);
}

TEST_P(StreamTest, PositionsPastTheEndReadNothing)
{
    InputStream& s = open({1, 2, 3});
    s.seek_absolute(std::uint64_t{1} << 62);
    std::uint8_t b = 0;
    EXPECT_FALSE(s.read_block(&b, 1));
    EXPECT_EQ(s.read_byte(), 255);
    s.seek_relative(INT64_MAX);  // no wrap back into the file
    EXPECT_EQ(s.read_byte(), 255);
    s.seek_absolute(1);
    EXPECT_EQ(s.read_byte(), 2);
}

TEST_P(StreamTest, LargeBlockReadsCrossTheBuffer)
{
    Bytes data(300001);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i % 251);
    }
    InputStream& s = open(data);
    EXPECT_EQ(s.read_byte(), data[0]);
    Bytes got(200000);
    ASSERT_TRUE(s.read_block(got.data(), got.size()));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 1));
    EXPECT_EQ(s.read_byte(), data[200001]);
    EXPECT_FALSE(s.read_block(got.data(), got.size()));
    EXPECT_EQ(s.read_byte(), 255);
}

TEST_P(StreamTest, ReadOr255FillsWhatTheFileLacks)
{
    InputStream& s = open({5, 6});
    std::uint8_t got[4] = {};
    s.read_bytes_or_255(got, 4);
    EXPECT_EQ((Bytes(got, got + 4)), (Bytes{5, 6, 255, 255}));
}

INSTANTIATE_TEST_SUITE_P(FileAndPipe, StreamTest, ::testing::Bool(),
                         [](const auto& test_info) { return test_info.param ? "File" : "Pipe"; });

TEST(InputStream, MissingFileDoesNotOpen)
{
    EXPECT_FALSE(InputStream::open_file("/nonexistent/kelvorn/file").has_value());
}

TEST(Allocation, SizesAreCheckedBeforeTheyBecomeASizeT)
{
    // On a 32-bit machine 2^32 + 65536 bytes must fail, not wrap to 65536.
    const std::uint64_t wraps = (std::uint64_t{1} << 32) + 65536;
    if (wraps > SIZE_MAX) {
        EXPECT_EQ(allocate_bytes(wraps), nullptr);
    }
    EXPECT_EQ(allocate_bytes(UINT64_MAX), nullptr);
    EXPECT_EQ(allocate_bytes(MAX_BUFFER_BYTES + 1), nullptr);
    EXPECT_NE(allocate_bytes(0), nullptr);  // an empty picture still has a buffer
}

TEST(OutputWriter, LineFeedsBecomeCrLfAndEveryOtherBytePasses)
{
    test::Capture capture;
    capture.out().write(std::string_view("a\nb\r\x1b\x00\xdb\n", 8));
    capture.out().write_number(-2147483648LL);
    capture.out().write_number(0);
    EXPECT_EQ(capture.text(), std::string("a\r\nb\r\x1b\x00\xdb\r\n-21474836480", 22));
}

TEST(OutputWriter, WritesMoreThanItsBuffer)
{
    test::Capture capture;
    const std::string line(1000, 'x');
    for (int i = 0; i < 200; ++i) {
        capture.out().write(line);
        capture.out().put('\n');
    }
    const std::string text = capture.text();
    EXPECT_EQ(text.size(), 200U * 1002U);
    EXPECT_EQ(text.substr(1000, 3), "\r\nx");
}

TEST(OutputWriter, LineFeedsEndLinesAsTheWriterIsSetFromThenOn)
{
    test::Capture capture;
    EXPECT_EQ(capture.out().newline(), "\r\n");
    capture.out().write("a\n");
    capture.out().set_line_end(LineEnd::Lf);
    EXPECT_EQ(capture.out().newline(), "\n");
    capture.out().write("b\n");
    // Room written straight into the buffer takes the line feed as newline() gives it.
    char* cursor = capture.out().reserve(4);
    *cursor++ = 'c';
    for (const char c : capture.out().newline()) {
        *cursor++ = c;
    }
    capture.out().commit(cursor);
    capture.out().set_line_end(LineEnd::CrLf);
    capture.out().write("d\n");
    EXPECT_EQ(capture.text(), "a\r\nb\nc\nd\r\n");
}

TEST(OutputWriter, ReservedRoomFollowsWhatCameBefore)
{
    // Room that does not fit behind the bytes held comes after they are written out.
    test::Capture capture;
    const std::string held(60000, 'x');
    capture.out().write(held);
    char* cursor = capture.out().reserve(8000);
    std::memset(cursor, 'y', 8000);
    capture.out().commit(cursor + 8000);
    EXPECT_EQ(capture.text(), held + std::string(8000, 'y'));
}

#ifndef NDEBUG
// Builds with assertions (debug and sanitizer builds) stop at a line written
// past the room reserved for it.
TEST(OutputWriterDeathTest, WritingPastTheReservedRoomIsCaught)
{
    EXPECT_DEATH(
        {
            test::Capture capture;
            char* cursor = capture.out().reserve(4);
            capture.out().commit(cursor + 5);
        },
        "");
}
#endif

TEST(OutputWriter, ReportsAFailedWrite)
{
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    {
        OutputWriter out(full);
        out.write("art");
        EXPECT_FALSE(out.flush());
        EXPECT_FALSE(out.flush());  // remembered
    }
    std::fclose(full);
}

}  // namespace
}  // namespace kelvorn
