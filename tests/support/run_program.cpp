// Runs of a program with its standard output captured: fork and exec on POSIX,
// CreateProcessW on Windows. Arguments, paths and the directory are UTF-8. The
// program's name is looked up in PATH when it has no directory, as a shell
// does, so that a launcher such as "qemu-s390x" needs no full path.
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/files.hpp"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "io/platform.hpp"
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kelvorn::test {

std::vector<std::string> launch_command(std::string_view launcher, const std::string& binary,
                                        const std::vector<std::string>& args)
{
    std::istringstream words{std::string(launcher)};
    std::vector<std::string> command;
    for (std::string word; words >> word;) {
        command.push_back(word);
    }
    command.push_back(binary);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

}  // namespace kelvorn::test

#ifdef _WIN32

namespace kelvorn::test {

namespace {

std::wstring wide(const std::string& utf8)
{
    const std::optional<std::u16string> text = platform::utf16_from_utf8(utf8);
    if (!text) {
        throw std::runtime_error("not UTF-8: " + utf8);
    }
    return std::wstring(text->begin(), text->end());
}

// One argument as the C library of the child splits its command line: quoted
// when it holds a blank or a quote (or is empty), a quote escaped by a
// backslash, and backslashes doubled only where a quote follows them.
void append_argument(std::wstring& line, const std::wstring& argument)
{
    if (!line.empty()) {
        line += L' ';
    }
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    void close()
    {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) {
            ::CloseHandle(h);
        }
        h = INVALID_HANDLE_VALUE;
    }
};

HANDLE inheritable_file(const char* path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const char* stdout_path, const char* directory,
                      const char* stdin_path)
{
    std::wstring command_line;
    for (const std::string& a : argv) {
        append_argument(command_line, wide(a));
    }

    Handle read_end, write_end, input, error_read_end, error_write_end;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!::CreatePipe(&error_read_end.h, &error_write_end.h, &inherit, 0) ||
        !::SetHandleInformation(error_read_end.h, HANDLE_FLAG_INHERIT, 0)) {
        throw std::runtime_error("pipe");
    }
    if (stdout_path == nullptr) {
        if (!::CreatePipe(&read_end.h, &write_end.h, &inherit, 0) ||
            !::SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0)) {
            throw std::runtime_error("pipe");
        }
    } else {
        write_end.h = inheritable_file(stdout_path, GENERIC_WRITE, OPEN_EXISTING);
        if (write_end.h == INVALID_HANDLE_VALUE) {
            return {127, "", ""};
        }
    }
    if (stdin_path != nullptr) {
        input.h = inheritable_file(stdin_path, GENERIC_READ, OPEN_EXISTING);
        if (input.h == INVALID_HANDLE_VALUE) {
            return {127, "", ""};
        }
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = stdin_path != nullptr ? input.h : ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end.h;
    startup.hStdError = error_write_end.h;
    PROCESS_INFORMATION process{};
    const std::wstring where = directory != nullptr ? wide(directory) : std::wstring();
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          directory != nullptr ? where.c_str() : nullptr, &startup, &process)) {
        return {127, "", ""};  // as a child whose exec failed
    }
    const Handle process_handle(process.hProcess), thread_handle(process.hThread);
    // Only the child may hold the pipes' write ends, or the reads below never end.
    write_end.close();
    error_write_end.close();

    RunResult result;
    // Standard error is read beside standard output, so that neither pipe can
    // fill up and stop the child.
    std::thread errors([&] {
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(error_read_end.h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            result.errors.append(buffer, got);
        }
    });
    if (stdout_path == nullptr) {
        char buffer[65536];
        DWORD got = 0;
        while (::ReadFile(read_end.h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            result.output.append(buffer, got);
        }
    }
    errors.join();
    DWORD code = 0;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    result.status = ::GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
    return result;
}

}  // namespace kelvorn::test

#else

namespace kelvorn::test {

RunResult run_program(const std::vector<std::string>& argv, const char* stdout_path, const char* directory,
                      const char* stdin_path)
{
    int pipe_fds[2] = {-1, -1};
    int error_fds[2] = {-1, -1};
    if ((stdout_path == nullptr && ::pipe(pipe_fds) != 0) || ::pipe(error_fds) != 0) {
        throw std::runtime_error("pipe");
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int target = -1;
        if (stdout_path != nullptr) {
            target = ::open(stdout_path, O_WRONLY);
        } else {
            ::close(pipe_fds[0]);
            target = pipe_fds[1];
        }
        ::close(error_fds[0]);
        const int source = stdin_path != nullptr ? ::open(stdin_path, O_RDONLY) : 0;
        if (target < 0 || ::dup2(target, 1) < 0 || source < 0 || ::dup2(source, 0) < 0 ||
            ::dup2(error_fds[1], 2) < 0 ||
            (directory != nullptr && ::chdir(directory) != 0)) {
            ::_exit(127);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    RunResult result;
    ::close(error_fds[1]);
    // Standard error is read beside standard output, so that neither pipe can
    // fill up and stop the child.
    std::thread errors([&] {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(error_fds[0], buffer, sizeof buffer)) > 0) {
            result.errors.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(error_fds[0]);
    });
    if (stdout_path == nullptr) {
        ::close(pipe_fds[1]);
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(pipe_fds[0]);
    }
    errors.join();
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return result;
}

}  // namespace kelvorn::test

#endif
