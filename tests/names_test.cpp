// File names as the user types them: the header line holds the UTF-8 bytes of
// the name on every platform, whatever letters, blanks or percent signs it
// has; and a picture read from standard input arrives byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/files.hpp"

namespace kelvorn {
namespace {

using test::Bytes;
using test::crlf;

std::vector<std::string> kelvorn_command(const std::vector<std::string>& args)
{
    return test::launch_command(KELVORN_LAUNCHER, KELVORN_BINARY, args);
}

// A path named by UTF-8 bytes: Windows names are UTF-16 and the narrow
// functions would read the bytes in the ANSI code page; elsewhere a name is
// the bytes themselves, UTF-8 or not.
std::filesystem::path path_of(const std::string& name)
{
#ifdef _WIN32
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
    return std::filesystem::path(name);
#endif
}

std::string utf8_of(const std::filesystem::path& path)
{
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

// A fresh directory that removes itself with everything in it.
class TempDirectory {
public:
    TempDirectory()
    {
        path_ = test::unique_temp_path("kelvorn-names");
        std::filesystem::create_directories(path_);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    // Writes the bytes to the file of that UTF-8 name (slashes make directories).
    void write(const std::string& name, const Bytes& bytes) const
    {
        const std::filesystem::path file = path_ / path_of(name);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + name);
        }
    }
    [[nodiscard]] std::string utf8() const { return utf8_of(path_); }
    [[nodiscard]] std::string utf8(const std::string& name) const { return utf8_of(path_ / path_of(name)); }

private:
    std::filesystem::path path_;
};

// 2 x 2 pixels of palette entry 1, white: one line of two full blocks in
// monochrome.
Bytes white_square()
{
    return test::bmp_file({2, 2, 8, 0, 40, {{0, 0, 0}, {255, 255, 255}}, {{1, 1}, {1, 1}}});
}

std::string converted(const std::string& name)
{
    return crlf("Converting <" + name + "> 2x2x8 to ANSI....\n\n") + crlf("\xDB\xDB\n");
}

// Each name is typed relative to the directory that holds it, so the header
// line is the same on every platform.
void expect_names_convert(const std::vector<std::string>& names)
{
    const TempDirectory directory;
    for (const std::string& name : names) {
        directory.write(name, white_square());
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const test::RunResult r =
            test::run_program(kelvorn_command({name, "/m"}), nullptr, directory.utf8().c_str());
        EXPECT_EQ(r.output, converted(name));
        EXPECT_EQ(r.status, 0);
    }
}

TEST(FileNames, ReachTheHeaderLineAsTyped)
{
    expect_names_convert({
        "two words.bmp",
        " leading and trailing blanks .bmp",
        "100%s %d %n %%.bmp",      // a printf format in the name stays text
        "caf\xC3\xA9.bmp",          // é
        "\xE6\x97\xA5\xE6\x9C\xAC.bmp",  // 日本
        "\xE6\x97\xA5\xE6\x9C\xAC/caf\xC3\xA9 %s.bmp",  // in a directory of such a name
        "\xF0\x9F\x8E\xA8.bmp",     // a letter beyond 16 bits: two UTF-16 units on Windows
        "apostrophe's and [brackets].bmp",
    });
}

TEST(FileNames, AnAbsoluteNameConverts)
{
    const TempDirectory directory;
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC.bmp";
    directory.write(name, white_square());
    const std::string absolute = directory.utf8(name);
    const test::RunResult r = test::run_program(kelvorn_command({absolute, "/m"}));
    EXPECT_EQ(r.output, converted(absolute));
    EXPECT_EQ(r.status, 0);
}

// Names that only a POSIX file system holds: a line feed (written out as CR LF,
// as every line feed is), and bytes that are no UTF-8 (Latin-1 é), which pass
// unchanged.
TEST(FileNames, PosixNamesOfAnyBytes)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names hold no line feed, and they are UTF-16, not bytes";
#else
    expect_names_convert({"line\nfeed.bmp", "caf\xE9.bmp", "tab\there.bmp"});
#endif
}

// The file argument "-" reads standard input, which must not end at the byte 26
// nor turn CR LF into LF: the palette entries and the pixels here hold both.
TEST(FileNames, StandardInputIsReadByteForByte)
{
    std::vector<Rgb> palette(256, Rgb{0, 0, 0});
    for (const std::size_t entry : {10U, 13U, 26U}) {
        palette[entry] = Rgb{255, 255, 255};
    }
    palette[1] = Rgb{26, 10, 13};  // stored as 13 10 26 0
    const Bytes picture = test::bmp_file({4, 2, 8, 0, 40, palette, {{13, 10, 26, 10}, {13, 10, 13, 10}}});
    const TempDirectory directory;
    directory.write("picture.bmp", picture);
    const test::RunResult r =
        test::run_program(kelvorn_command({"-", "/m"}), nullptr, nullptr, directory.utf8("picture.bmp").c_str());
    EXPECT_EQ(r.output, crlf("Converting <-> 4x2x8 to ANSI....\n\n") + crlf("\xDB\xDB\xDB\xDB\n"));
    EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace kelvorn
