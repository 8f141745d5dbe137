// A picture whose chunks lie past 4 GiB converts as any other: the offsets are
// 64 bits wide on every platform, 32-bit ones included. The file is sparse, a
// hole where the skipped chunk's data would be, so it takes a few blocks of disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "io/platform.hpp"
#include "support/files.hpp"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#include <winioctl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelvorn {
namespace {

using test::Bytes;
using test::operator+;
using test::chunk;
using test::chunk_with_size;
using test::crlf;

std::vector<std::string> kelvorn_command(const std::vector<std::string>& args)
{
    return test::launch_command(KELVORN_LAUNCHER, KELVORN_BINARY, args);
}

// The bytes of the file that take room on the disk (holes take none); nullopt
// when the file system cannot tell.
std::optional<std::uint64_t> allocated_bytes(const std::string& path)
{
#ifdef _WIN32
    const std::filesystem::path wide(path);
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FILE_STANDARD_INFO info{};
    const bool known = ::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) != 0;
    ::CloseHandle(file);
    if (!known || info.AllocationSize.QuadPart < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_blocks) * 512;
#endif
}

// A file of head, then a hole up to offset, then tail; removed at the end.
// made() is false where the file system could not make it, or wrote out the
// hole, and why_not() says which.
class SparseFile {
public:
    SparseFile(const Bytes& head, std::uint64_t offset, const Bytes& tail)
    {
        path_ = test::unique_temp_path("kelvorn-sparse", ".ilbm").string();
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) {
            why_not_ = "it cannot be created";
            return;
        }
#ifdef _WIN32
        // NTFS writes out a hole as zeros unless the file is marked sparse first.
        DWORD returned = 0;
        ::DeviceIoControl(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f))), FSCTL_SET_SPARSE, nullptr, 0,
                          nullptr, 0, &returned, nullptr);
#endif
        bool written = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
                       platform::seek_to(f, offset) &&
                       std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
        written = std::fclose(f) == 0 && written;
        if (!written) {
            why_not_ = "it cannot be written";
            return;
        }
        const auto allocated = allocated_bytes(path_);
        if (!allocated || *allocated >= offset / 2) {
            why_not_ = allocated ? std::to_string(*allocated) + " bytes of it are on the disk"
                                 : "its size on the disk is unknown";
            return;
        }
        made_ = true;
    }
    SparseFile(const SparseFile&) = delete;
    SparseFile& operator=(const SparseFile&) = delete;
    ~SparseFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    [[nodiscard]] bool made() const { return made_; }
    [[nodiscard]] const std::string& why_not() const { return why_not_; }
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
    bool made_ = false;
    std::string why_not_;
};

// FORM, a BMHD chunk, a chunk JUNK of 0xFFFFFFF0 bytes (the hole), then CMAP
// and BODY past 4 GiB. The walk position counts JUNK modulo 2^32 and so comes
// back to 32 behind it, below form_size: the walk goes on to CMAP and BODY.
// form_size is the form's true length, 0x100000030, as 32 bits keep it (0x30),
// and the walk stops right after BODY, as it does for a file of even chunks.
TEST(LargeFiles, ChunksPastFourGibibytes)
{
    constexpr std::uint32_t JUNK_SIZE = 0xFFFFFFF0U;
    const Bytes head = test::iff_file_with_size(0x30, chunk("BMHD", test::bmhd_data(2, 1, 1, 0)) +
                                                          chunk_with_size("JUNK", JUNK_SIZE, {}));
    const Bytes tail = chunk("CMAP", {0, 0, 0, 255, 255, 255}) + chunk("BODY", {0x40, 0});  // pixel 1 set
    const std::uint64_t tail_offset = head.size() + std::uint64_t{JUNK_SIZE};
    ASSERT_EQ(tail_offset + tail.size() - 8, 0x100000030U);

    const SparseFile file(head, tail_offset, tail);
    if (!file.made()) {
        GTEST_SKIP() << "no sparse file of 4 GiB at " << file.path() << ": " << file.why_not();
    }
    const test::RunResult r = test::run_program(kelvorn_command({file.path(), "/m"}));
    EXPECT_EQ(r.output, "raw-bw=2" + crlf("Converting <" + file.path() + "> 2x1x1 to ANSI....\n\n") + crlf(" \xDF\n"));
    EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace kelvorn
