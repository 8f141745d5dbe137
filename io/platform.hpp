// The few things the operating system does differently: the arguments as UTF-8,
// opening a file by a UTF-8 name, 64-bit file offsets, binary standard
// streams, and what a terminal on standard output is. Everything else in the
// program is plain standard C++.
//
// On Windows the process gets its arguments in UTF-16 and the C library's argv
// holds them in the ANSI code page, which loses every letter outside it; the
// program takes them from the wide command line instead and works with UTF-8
// throughout, so that the header line holds the same bytes of a name on every
// platform. File names go back to UTF-16 only at the moment a file is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvorn::platform {

// The arguments of the process, argv[0] included, as UTF-8 strings: on Windows
// from the wide command line, elsewhere argv's bytes as they are.
std::vector<std::string> arguments_as_utf8(int argc, char** argv);

// Opens the file named by the UTF-8 bytes of path for reading byte for byte;
// null when it cannot be opened.
std::FILE* open_for_reading(const char* path);

// Moves f to the absolute offset; false when the stream cannot seek there.
bool seek_to(std::FILE* f, std::uint64_t offset);

// Reads up to n bytes at the absolute offset of a file that can seek, in one
// call where the system has one (pread); fewer only at the end of the file
// or when the read fails, which sets failed. f's position afterwards is not
// settled: the caller seeks before its next plain read.
std::size_t read_at(std::FILE* f, std::uint64_t offset, std::uint8_t* dst, std::size_t n, bool& failed);

// Reads the n bytes at the absolute offset of a file that can seek only when
// the system's cache holds every one of them, in one call that never waits
// for the disk (preadv2 with RWF_NOWAIT): true when all n came. False when
// any must come from the disk, the file ends first, the read fails or the
// system has no such call; dst is then unsettled, and the caller reads them
// with read_at, which also finds a failure. f's position is not settled.
bool read_cached_at(std::FILE* f, std::uint64_t offset, std::uint8_t* dst, std::size_t n);

// Tells the system that the bytes from offset on, length of them, will be
// read soon, so that it can read them from the disk ahead, in large reads:
// a reader that goes through a file backwards, or in small pieces, gets no
// read-ahead otherwise. Does nothing where the system takes no such advice.
void will_need(std::FILE* f, std::uint64_t offset, std::uint64_t length);

// The current offset of f, or nullopt when f cannot tell it (a pipe).
std::optional<std::uint64_t> tell(std::FILE* f);

// Reads what f's descriptor has at hand, up to n bytes, waiting only when it
// has none: a pipe's writer may keep it open after the picture's last byte.
// A descriptor opened non-blocking is waited for all the same. 0 at the end of
// the input; failed is set when the read fails.
std::size_t read_available(std::FILE* f, std::uint8_t* dst, std::size_t n, bool& failed);

// Standard input, output and error as byte streams: no line-end translation and no
// end at the byte 26. Called once, before anything is read or written.
void use_binary_standard_streams();

// UTF-16 to UTF-8 and back, for Windows' wide names; plain functions, built on
// every platform. A Windows file name may hold a surrogate without its partner:
// such a unit becomes the three bytes that encode its value, and those bytes
// come back as the same unit, so that every name survives the round trip.
std::string utf8_from_utf16(std::u16string_view wide);
// nullopt for bytes that encode no such text: a cut or overlong sequence, a
// stray continuation byte, a value past U+10FFFF.
std::optional<std::u16string> utf16_from_utf8(std::string_view utf8);

// The modification time of the file named by the UTF-8 bytes of path, in
// seconds since 1970 (UTC), through any symbolic link; nullopt when it cannot
// be read. 64 bits wide on every build, 32-bit ones past 2038 included.
std::optional<std::int64_t> modified_seconds(const char* path);

// True when the file named by the UTF-8 bytes of path is a directory (a
// symbolic link to one included).
bool is_directory(const char* path);

// Standard output as a terminal: its window's size, each side 0 when the
// terminal does not give it.
struct TerminalWindow {
    std::int64_t columns = 0;
    std::int64_t lines = 0;
};

// The window when standard output is a terminal (a Windows console; a pipe
// or a file is none, and neither is the NUL device), else nullopt.
std::optional<TerminalWindow> standard_output_terminal();

// Standard output's terminal made ready for art while the session lasts, and
// put back as it was when it ends. On Windows the console's output code page
// becomes UTF-8 (65001) and its escape sequences are turned on; elsewhere the
// terminal is left alone, and it reads UTF-8 when the locale's character set
// (LC_ALL, LC_CTYPE, LANG, as setlocale reads them) is UTF-8. Whatever is
// written for the terminal must be flushed before the session ends.
class TerminalSession {
public:
    TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    TerminalSession(TerminalSession&&) = delete;
    TerminalSession& operator=(TerminalSession&&) = delete;
    ~TerminalSession();

    // Whether the terminal shows UTF-8 text; else it is taken to show code page 437.
    [[nodiscard]] bool reads_utf8() const { return reads_utf8_; }

private:
    bool reads_utf8_ = false;
};

// Whether a locale name such as "en_GB.UTF-8" or "de_DE.utf8" names the UTF-8
// character set; for a locale that setlocale cannot load.
bool locale_name_is_utf8(std::string_view name);

}  // namespace kelvorn::platform
