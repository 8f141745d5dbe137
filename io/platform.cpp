#include "io/platform.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed to read files past 2 GiB");
#endif

namespace kelvorn::platform {

namespace {

constexpr char32_t HIGH_SURROGATES = 0xD800;
constexpr char32_t LOW_SURROGATES = 0xDC00;
constexpr char32_t SURROGATES_END = 0xE000;

bool is_high_surrogate(char32_t unit) { return unit >= HIGH_SURROGATES && unit < LOW_SURROGATES; }
bool is_low_surrogate(char32_t unit) { return unit >= LOW_SURROGATES && unit < SURROGATES_END; }

void append_utf8(std::string& out, char32_t value)
{
    const auto byte = [&out](char32_t b) { out.push_back(static_cast<char>(static_cast<unsigned char>(b))); };
    if (value < 0x80) {
        byte(value);
    } else if (value < 0x800) {
        byte(0xC0 | (value >> 6));
        byte(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        byte(0xE0 | (value >> 12));
        byte(0x80 | ((value >> 6) & 0x3F));
        byte(0x80 | (value & 0x3F));
    } else {
        byte(0xF0 | (value >> 18));
        byte(0x80 | ((value >> 12) & 0x3F));
        byte(0x80 | ((value >> 6) & 0x3F));
        byte(0x80 | (value & 0x3F));
    }
}

// The length of the sequence that lead begins, and the smallest value that
// length may encode (anything below it is overlong); 0 for no lead byte.
struct SequenceStart {
    std::size_t length;
    char32_t smallest;
    char32_t payload;  // the value bits that the lead byte carries
};

SequenceStart sequence_start(unsigned char lead)
{
    if (lead < 0x80) {
        return {1, 0, lead};
    }
    if (lead >= 0xC0 && lead < 0xE0) {
        return {2, 0x80, static_cast<char32_t>(lead & 0x1FU)};
    }
    if (lead >= 0xE0 && lead < 0xF0) {
        return {3, 0x800, static_cast<char32_t>(lead & 0x0FU)};
    }
    if (lead >= 0xF0 && lead < 0xF8) {
        return {4, 0x10000, static_cast<char32_t>(lead & 0x07U)};
    }
    return {0, 0, 0};
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view wide)
{
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char32_t unit = wide[i];
        if (is_high_surrogate(unit) && i + 1 < wide.size() && is_low_surrogate(wide[i + 1])) {
            const char32_t low = wide[++i];
            append_utf8(out, 0x10000 + ((unit - HIGH_SURROGATES) << 10) + (low - LOW_SURROGATES));
        } else {
            append_utf8(out, unit);  // a lone surrogate keeps its own value
        }
    }
    return out;
}

std::optional<std::u16string> utf16_from_utf8(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    bool after_lone_high = false;  // the unit just written is a high surrogate of its own
    for (std::size_t i = 0; i < utf8.size();) {
        const SequenceStart start = sequence_start(static_cast<unsigned char>(utf8[i]));
        if (start.length == 0 || start.length > utf8.size() - i) {
            return std::nullopt;
        }
        char32_t value = start.payload;
        for (std::size_t k = 1; k < start.length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0U) != 0x80U) {
                return std::nullopt;
            }
            value = (value << 6) | (next & 0x3FU);
        }
        if (value < start.smallest || value > 0x10FFFF) {
            return std::nullopt;
        }
        // Two surrogates written one by one would be a pair, which has its own
        // four-byte form: a second spelling of the same name is refused.
        if (after_lone_high && is_low_surrogate(value)) {
            return std::nullopt;
        }
        if (value >= 0x10000) {
            value -= 0x10000;
            out.push_back(static_cast<char16_t>(HIGH_SURROGATES + (value >> 10)));
            out.push_back(static_cast<char16_t>(LOW_SURROGATES + (value & 0x3FF)));
            after_lone_high = false;
        } else {
            out.push_back(static_cast<char16_t>(value));
            after_lone_high = is_high_surrogate(value);
        }
        i += start.length;
    }
    return out;
}

namespace {

// A character set's name as "utf8" for "UTF-8", "utf8" and "Utf-8": lower
// case, without the dashes and underscores that spellings differ by.
std::string plain_charset_name(std::string_view name)
{
    std::string plain;
    for (const char c : name) {
        if (c != '-' && c != '_') {
            plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return plain;
}

}  // namespace

bool locale_name_is_utf8(std::string_view name)
{
    // language_TERRITORY.charset@modifier; a name without a charset is no UTF-8 one.
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    const std::string_view charset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
    return plain_charset_name(charset) == "utf8";
}

#ifdef _WIN32

// Windows: the C library's argv and fopen speak the ANSI code page, so names go
// through the wide functions; long long offsets through _fseeki64 and _ftelli64.

namespace {

std::wstring as_wchar(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Only a file on a disk has offsets: the C library "seeks" a pipe or a console
// without complaint and tells a meaningless position.
bool is_disk_file(std::FILE* f)
{
    const intptr_t handle = ::_get_osfhandle(::_fileno(f));
    return handle != -1 && ::GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_DISK;
}

}  // namespace

std::vector<std::string> arguments_as_utf8(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide == nullptr) {
        // No wide command line to be had: the narrow one is better than none.
        for (int i = 0; i < argc; ++i) {
            arguments.emplace_back(argv[i]);
        }
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        const std::wstring_view argument(wide[i]);
        arguments.push_back(utf8_from_utf16(std::u16string(argument.begin(), argument.end())));
    }
    ::LocalFree(wide);
    return arguments;
}

std::FILE* open_for_reading(const char* path)
{
    const std::optional<std::u16string> wide = utf16_from_utf8(path);
    if (!wide) {
        return nullptr;  // no file has a name that is not text
    }
    return ::_wfopen(as_wchar(*wide).c_str(), L"rb");
}

bool seek_to(std::FILE* f, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || !is_disk_file(f)) {
        return false;
    }
    return ::_fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
}

std::size_t read_at(std::FILE* f, std::uint64_t offset, std::uint8_t* dst, std::size_t n, bool& failed)
{
    if (!seek_to(f, offset)) {
        failed = true;
        return 0;
    }
    const std::size_t got = std::fread(dst, 1, n, f);
    failed = failed || (got < n && std::ferror(f) != 0);
    return got;
}

bool read_cached_at(std::FILE*, std::uint64_t, std::uint8_t*, std::size_t) { return false; }

void will_need(std::FILE*, std::uint64_t, std::uint64_t) {}

std::optional<std::uint64_t> tell(std::FILE* f)
{
    if (!is_disk_file(f)) {
        return std::nullopt;
    }
    const long long at = ::_ftelli64(f);
    if (at < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(at);
}

std::size_t read_available(std::FILE* f, std::uint8_t* dst, std::size_t n, bool& failed)
{
    const auto wanted = static_cast<unsigned>(std::min<std::size_t>(n, INT_MAX));
    const int got = ::_read(::_fileno(f), dst, wanted);
    if (got < 0) {
        failed = true;
        return 0;
    }
    return static_cast<std::size_t>(got);
}

void use_binary_standard_streams()
{
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

bool is_directory(const char* path)
{
    const std::optional<std::u16string> wide = utf16_from_utf8(path);
    if (!wide) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(as_wchar(*wide).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

// What the console was before the session, for the handler of Ctrl+C, which
// runs on a thread of its own while the session's art is being written.
bool g_console_saved = false;
UINT g_saved_code_page = 0;
DWORD g_saved_console_mode = 0;

void restore_console()
{
    ::SetConsoleOutputCP(g_saved_code_page);
    ::SetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), g_saved_console_mode);
}

BOOL WINAPI restore_console_on_break(DWORD)
{
    restore_console();
    return FALSE;  // and on to the handler that ends the process
}

}  // namespace

std::optional<TerminalWindow> standard_output_terminal()
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || out == nullptr || ::GetConsoleMode(out, &mode) == 0) {
        return std::nullopt;  // a pipe, a file or the NUL device
    }
    TerminalWindow window;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(out, &info) != 0) {
        window.columns = info.srWindow.Right - info.srWindow.Left + 1;
        window.lines = info.srWindow.Bottom - info.srWindow.Top + 1;
    }
    return window;
}

TerminalSession::TerminalSession()
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(out, &mode) == 0) {
        return;
    }
    g_saved_code_page = ::GetConsoleOutputCP();
    g_saved_console_mode = mode;
    g_console_saved = true;
    ::SetConsoleCtrlHandler(restore_console_on_break, TRUE);
    reads_utf8_ = ::SetConsoleOutputCP(CP_UTF8) != 0;
    ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

TerminalSession::~TerminalSession()
{
    if (g_console_saved) {
        restore_console();
        ::SetConsoleCtrlHandler(restore_console_on_break, FALSE);
        g_console_saved = false;
    }
}

#else

// POSIX: off_t is 64 bits wide on every build (_FILE_OFFSET_BITS=64 is set by
// the build), so fseeko and ftello reach past 4 GiB on 32-bit machines too.
// Names are bytes, passed on as they came.

std::vector<std::string> arguments_as_utf8(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

std::FILE* open_for_reading(const char* path) { return std::fopen(path, "rb"); }

bool seek_to(std::FILE* f, std::uint64_t offset)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    return ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::size_t read_at(std::FILE* f, std::uint64_t offset, std::uint8_t* dst, std::size_t n, bool& failed)
{
    const int fd = ::fileno(f);
    std::size_t done = 0;
    while (done < n) {
        if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) {
            break;  // no file reaches there
        }
        const ssize_t got = ::pread(fd, dst + done, std::min<std::size_t>(n - done, SSIZE_MAX),
                                    static_cast<off_t>(offset + done));
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            failed = true;
            break;
        }
    }
    return done;
}

bool read_cached_at(std::FILE* f, std::uint64_t offset, std::uint8_t* dst, std::size_t n)
{
#ifdef RWF_NOWAIT
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || n > SSIZE_MAX) {
        return false;
    }
    iovec part{dst, n};
    const ssize_t got = ::preadv2(::fileno(f), &part, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    return got >= 0 && static_cast<std::size_t>(got) == n;
#else
    (void)f;
    (void)offset;
    (void)dst;
    (void)n;
    return false;
#endif
}

void will_need(std::FILE* f, std::uint64_t offset, std::uint64_t length)
{
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || length > static_cast<std::uint64_t>(INT64_MAX) - offset) {
        return;
    }
    ::posix_fadvise(::fileno(f), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

std::optional<std::uint64_t> tell(std::FILE* f)
{
    const off_t at = ::ftello(f);
    if (at < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(at);
}

namespace {

// Waits until fd has bytes to read or its writer has gone; false when it
// cannot be waited for.
bool wait_for_input(int fd)
{
    pollfd wanted{};
    wanted.fd = fd;
    wanted.events = POLLIN;
    for (;;) {
        if (::poll(&wanted, 1, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

std::size_t read_available(std::FILE* f, std::uint8_t* dst, std::size_t n, bool& failed)
{
    const int fd = ::fileno(f);
    for (;;) {
        const ssize_t got = ::read(fd, dst, std::min<std::size_t>(n, SSIZE_MAX));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR) {
            continue;
        }
        // A standard input opened non-blocking says "try again" where a
        // blocking one would wait: its bytes have only not come yet.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_input(fd)) {
            continue;
        }
        failed = true;
        return 0;
    }
}

void use_binary_standard_streams() {}

bool is_directory(const char* path)
{
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<TerminalWindow> standard_output_terminal()
{
    if (::isatty(STDOUT_FILENO) == 0) {
        return std::nullopt;
    }
    TerminalWindow window;
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
        window.columns = size.ws_col;
        window.lines = size.ws_row;
    }
    return window;
}

namespace {

// The character set of the locale that the environment names, as setlocale
// loads it; the C library's own locale is put back at once, so that nothing
// else in the run depends on it. A locale that is named but not installed
// says by its name what the terminal was set up for.
bool locale_reads_utf8()
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = ::nl_langinfo(CODESET);
        const bool utf8 = codeset != nullptr && plain_charset_name(codeset) == "utf8";
        std::setlocale(LC_CTYPE, saved.c_str());
        return utf8;
    }
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* name = std::getenv(variable);
        if (name != nullptr && *name != '\0') {
            return locale_name_is_utf8(name);
        }
    }
    return false;
}

}  // namespace

TerminalSession::TerminalSession() : reads_utf8_(locale_reads_utf8()) {}

TerminalSession::~TerminalSession() = default;

#endif

#ifdef _WIN32

// A FILETIME counts 100-nanosecond ticks from 1601-01-01, UTC; a handle opened
// for its attributes alone follows a symbolic link, as stat does.
std::optional<std::int64_t> modified_seconds(const char* path)
{
    const std::optional<std::u16string> wide = utf16_from_utf8(path);
    if (!wide) {
        return std::nullopt;
    }
    const HANDLE file = ::CreateFileW(as_wchar(*wide).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    FILETIME written{};
    const bool known = ::GetFileTime(file, nullptr, nullptr, &written) != 0;
    ::CloseHandle(file);
    if (!known) {
        return std::nullopt;
    }
    constexpr std::int64_t SECONDS_FROM_1601_TO_1970 = 11644473600;
    const std::uint64_t ticks = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / 10000000) - SECONDS_FROM_1601_TO_1970;
}

#else

// Linux's statx gives 64-bit seconds where stat's time_t has 32 bits (i686), and
// stat fails on a file dated past 2038 there; stat is left for a kernel or a
// sandbox that refuses statx, and for other systems.
std::optional<std::int64_t> modified_seconds(const char* path)
{
#ifdef STATX_MTIME
    struct statx extended {};
    if (::statx(AT_FDCWD, path, 0, STATX_MTIME, &extended) == 0 && (extended.stx_mask & STATX_MTIME) != 0) {
        return static_cast<std::int64_t>(extended.stx_mtime.tv_sec);
    }
#endif
    struct stat status {};
    if (::stat(path, &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(status.st_mtime);
}

#endif

}  // namespace kelvorn::platform
