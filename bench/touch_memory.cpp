// Allocates N bytes and touches every page once: the least a process that holds
// an N-byte picture must pay to the kernel for its memory.
// Usage: touch_memory N
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: touch_memory BYTES\n", stderr);
        return 2;
    }
    const auto n = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
    const std::unique_ptr<volatile char[]> memory(new volatile char[n + 1]);
    for (std::size_t i = 0; i < n; i += 4096) {
        memory[i] = 1;
    }
    return 0;  // the writes are volatile: they happen
}
