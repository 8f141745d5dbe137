// The input byte stream and the output writer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#endif

#include "picture/allocation.hpp"
#include "io/input_stream.hpp"
#include "picture/picture.hpp"
#include "support/byte_input.hpp"
#include "support/files.hpp"

namespace kelvorn {
namespace {

using test::Bytes;

// Bytes that differ from their neighbours and from those 256 bytes away.
Bytes numbered_bytes(std::size_t count)
{
    Bytes data(count);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return data;
}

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

TEST_P(StreamTest, CachedReadsGiveTheBytesOfReadAtOrNothing)
{
    const Bytes data = numbered_bytes(300001);
    InputStream& s = open(data);
    EXPECT_EQ(s.read_byte(), data[0]);
    // Far from the buffer: a file just written is in the cache, where the
    // system can tell (not on Windows, nor under every emulator); a pipe
    // never says.
    Bytes got(240);
    const bool came = s.read_cached_at(200000, got.data(), got.size());
    EXPECT_TRUE(GetParam() || !came);
    if (came) {
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 200000));
    }
    EXPECT_FALSE(s.read_cached_at(data.size() - 100, got.data(), got.size()));  // the file ends first
    EXPECT_TRUE(s.read_cached_at(1, got.data(), 8) || !GetParam());             // the buffer holds them
    EXPECT_EQ(s.read_byte(), data[1]);  // the read position stays
    EXPECT_TRUE(s.skip(data.size() - 2));
}

TEST_P(StreamTest, ReadOr255FillsWhatTheFileLacks)
{
    InputStream& s = open({5, 6});
    std::uint8_t got[4] = {};
    s.read_bytes_or_255(got, 4);
    EXPECT_EQ((Bytes(got, got + 4)), (Bytes{5, 6, 255, 255}));
}

TEST_P(StreamTest, SkipIsTrueUpToTheLastByteAndFalseBeyondIt)
{
    constexpr std::uint64_t LONG = 3 * InputStream::HELD_BYTES;
    const struct {
        const char* name;
        std::uint64_t size;
        std::uint64_t from;
        std::uint64_t n;
        bool there;
    } cases[] = {
        {"nothing", 10, 4, 0, true},
        {"nothing at the end", 10, 10, 0, true},
        {"to the last byte", 10, 0, 10, true},
        {"one byte past the last", 10, 0, 11, false},
        {"one byte from the end", 10, 10, 1, false},
        {"past the held bytes to the last", LONG, 10, LONG - 10, true},
        {"past the held bytes, one byte past the last", LONG, 10, LONG - 9, false},
        {"so far that the target would wrap", 10, 5, UINT64_MAX, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = numbered_bytes(static_cast<std::size_t>(c.size));
        InputStream& s = open(data);
        s.seek_absolute(c.from);
        EXPECT_EQ(s.skip(c.n), c.there);
        EXPECT_FALSE(s.failed());
        if (c.there && c.from + c.n < c.size) {
            EXPECT_EQ(s.read_byte(), data[static_cast<std::size_t>(c.from + c.n)]);
        }
        // A skip too far leaves the stream as it was: the bytes read on. (Over
        // a pipe this also reads them all before the pipe is closed.)
        s.seek_absolute(c.size - 1);
        EXPECT_EQ(s.read_byte(), data.back());
    }
}

INSTANTIATE_TEST_SUITE_P(FileAndPipe, StreamTest, ::testing::Bool(),
                         [](const auto& test_info) { return test_info.param ? "File" : "Pipe"; });

TEST(PipeStream, HoldsItsFirstBytesUpToTheLastOfThem)
{
    constexpr std::size_t HELD = InputStream::HELD_BYTES;
    const struct {
        const char* name;
        std::size_t offset;
        bool held;
    } cases[] = {
        {"the first byte", 0, true},
        {"the last held byte", HELD - 1, true},
        {"the first byte past the held ones", HELD, false},
    };
    const Bytes data = numbered_bytes(3 * InputStream::HELD_BYTES);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PipeInput pipe(data);
        InputStream& s = pipe.stream();
        s.seek_absolute(data.size() - 1);  // reads through the held bytes and on
        ASSERT_EQ(s.read_byte(), data.back());
        s.seek_absolute(c.offset);
        if (c.held) {
            EXPECT_FALSE(s.at_end());
            EXPECT_EQ(s.read_byte(), data[c.offset]);
        } else {
            // Read and let go on the way: no data there, and no read error.
            std::uint8_t b = 0;
            EXPECT_TRUE(s.at_end());
            EXPECT_FALSE(s.read_block(&b, 1));
            EXPECT_EQ(s.read_byte(), 255);
        }
        EXPECT_FALSE(s.failed());
        s.seek_absolute(data.size() - 1);  // still in the window: the stream reads on
        EXPECT_EQ(s.read_byte(), data.back());
    }
}

// A pipe whose writer keeps it open after the last byte, as a program that
// writes a picture and goes on running: a read past that byte waits until the
// pipe is closed. The bytes go in from a thread of their own, after `delay`,
// so that there may be more of them than the pipe's buffer holds.
class PipeHeldOpen {
public:
    explicit PipeHeldOpen(Bytes bytes, std::chrono::milliseconds delay = {}) : bytes_(std::move(bytes))
    {
        const std::array<int, 2> fds = test::make_pipe();
        read_end_ = ::fdopen(fds[0], "rb");
        write_fd_ = fds[1];
        writer_ = std::thread([this, delay] {
#ifndef _WIN32
            // A reader that has gone makes the write fail, not end the process.
            sigset_t broken_pipe;
            sigemptyset(&broken_pipe);
            sigaddset(&broken_pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
#endif
            std::this_thread::sleep_for(delay);
            test::write_all(write_fd_, bytes_);
        });
    }
    PipeHeldOpen(const PipeHeldOpen&) = delete;
    PipeHeldOpen& operator=(const PipeHeldOpen&) = delete;
    ~PipeHeldOpen()
    {
        std::fclose(read_end_);  // a writer still blocked sees the pipe closed
        close_writer();
    }
    [[nodiscard]] std::FILE* read_end() const { return read_end_; }

    // Ends the input after its last byte, which ends a read waiting there.
    void close_writer()
    {
        if (writer_.joinable()) {
            writer_.join();
        }
        if (write_fd_ >= 0) {
            ::close(write_fd_);
            write_fd_ = -1;
        }
    }

private:
    Bytes bytes_;
    std::FILE* read_end_ = nullptr;
    int write_fd_ = -1;
    std::thread writer_;
};

using ReadToTheEnd = bool (*)(InputStream&, const Bytes&);

// Runs read over the stream of the pipe; whether it read the bytes right goes
// to `right`. False when it had not come back after a few seconds: it was
// waiting for a byte past the last one, which only closing the pipe ends.
bool comes_back_at_once(PipeHeldOpen& pipe, ReadToTheEnd read, const Bytes& data, bool& right)
{
    auto reading = std::async(std::launch::async, [&pipe, read, &data] {
        std::optional<InputStream> s = InputStream::read_from(pipe.read_end());
        return s && read(*s, data) && !s->failed();
    });
    const bool at_once = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!at_once) {
        pipe.close_writer();
    }
    right = reading.get();
    return at_once;
}

bool block_equals(InputStream& s, const Bytes& data, std::size_t from, std::size_t n)
{
    Bytes got(n);
    return s.read_block(got.data(), n) &&
           std::equal(got.begin(), got.end(), data.begin() + static_cast<std::ptrdiff_t>(from));
}

TEST(PipeStream, ReadsToTheLastByteWithoutWaitingForTheWriterToClose)
{
    const struct {
        const char* name;
        std::size_t size;
        ReadToTheEnd read;
    } cases[] = {
        {"a skip over every byte", 100, [](InputStream& s, const Bytes& d) { return s.skip(d.size()); }},
        {"a skip of the one byte", 1, [](InputStream& s, const Bytes&) { return s.skip(1); }},
        {"a record, then a skip over the rest", 100,
         [](InputStream& s, const Bytes& d) { return block_equals(s, d, 0, 10) && s.skip(90); }},
        {"rows of three bytes, each padded to four", 4 * 25,
         [](InputStream& s, const Bytes& d) {
             bool all = true;
             for (std::size_t row = 0; row < 25; ++row) {
                 all = all && block_equals(s, d, 4 * row, 3) && s.skip(1);
             }
             return all;
         }},
        {"a skip to the end of the held bytes", InputStream::HELD_BYTES,
         [](InputStream& s, const Bytes& d) { return s.skip(d.size()); }},
        {"a skip past the held bytes to the end", 3 * InputStream::HELD_BYTES + 1,
         [](InputStream& s, const Bytes& d) { return s.skip(d.size()); }},
        {"a skip past the held bytes, then one to the end", 3 * InputStream::HELD_BYTES,
         [](InputStream& s, const Bytes& d) { return s.skip(d.size() - 5) && s.skip(5); }},
        {"a record of every byte", 3 * InputStream::HELD_BYTES,
         [](InputStream& s, const Bytes& d) { return block_equals(s, d, 0, d.size()); }},
        {"every byte, read as 255 where missing", 100,
         [](InputStream& s, const Bytes& d) {
             Bytes got(d.size());
             s.read_bytes_or_255(got.data(), got.size());
             return got == d;
         }},
        {"the last byte after a seek to it", 100,
         [](InputStream& s, const Bytes& d) {
             s.seek_absolute(d.size() - 1);
             return !s.at_end() && s.read_byte() == d.back();
         }},
        {"the last byte after a relative seek", 3 * InputStream::HELD_BYTES,
         [](InputStream& s, const Bytes& d) {
             s.seek_relative(static_cast<std::int64_t>(d.size()) - 1);
             return s.read_byte() == d.back();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = numbered_bytes(c.size);
        PipeHeldOpen pipe(data);
        bool right = false;
        EXPECT_TRUE(comes_back_at_once(pipe, c.read, data, right)) << "waited for the pipe to close";
        EXPECT_TRUE(right);
    }
}

#ifndef _WIN32
TEST(PipeStream, NonBlockingInputWaitsForItsBytes)
{
    // A standard input opened non-blocking says "try again" until the writer
    // has written: the stream waits for the bytes instead of failing.
    const Bytes data = numbered_bytes(3 * InputStream::HELD_BYTES);
    PipeHeldOpen pipe(data, std::chrono::milliseconds(200));
    const int fd = ::fileno(pipe.read_end());
    ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
    bool right = false;
    EXPECT_TRUE(comes_back_at_once(
        pipe, [](InputStream& s, const Bytes& d) { return s.read_byte() == d[0] && s.skip(d.size() - 1); },
        data, right));
    EXPECT_TRUE(right);
}
#endif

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
