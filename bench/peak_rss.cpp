// Runs a command and prints the peak resident memory of that process in KiB,
// then the bytes it read (rchar of /proc/PID/io, read while the finished
// process still stands; -1 where the system has no such file). The kernel
// carries the peak over exec from the process that forked, so the launcher
// must be small itself: a static binary of this file is.
// Usage: peak_rss OUT_FILE COMMAND [ARGS...]   (standard output goes to OUT_FILE)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: peak_rss OUT_FILE COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0) {
            _exit(127);
        }
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    siginfo_t info{};
    if (pid < 0 || waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
        return 2;
    }
    long long rchar = -1;
    if (std::FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, io) != nullptr) {
            if (std::strncmp(line, "rchar:", 6) == 0) {
                rchar = std::atoll(line + 6);
            }
        }
        std::fclose(io);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) {
        return 2;
    }
    std::printf("%ld %lld\n", usage.ru_maxrss, rchar);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
