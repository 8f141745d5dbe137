// A fuzzer's bytes as an open file, read through the same stream as a picture
// file, and a sink for everything a run writes.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kelvorn::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        // fmemopen refuses an empty buffer; an empty file reads the same.
        : file_(size == 0 ? std::fopen("/dev/null", "rb")
                          : ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb"))
    {
    }
    FuzzInput(const FuzzInput&) = delete;
    FuzzInput& operator=(const FuzzInput&) = delete;
    ~FuzzInput()
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    [[nodiscard]] std::FILE* file() const { return file_; }

private:
    std::FILE* file_;
};

// Output of the runs: written, as the program writes it, and dropped.
inline std::FILE* null_output()
{
    static std::FILE* const sink = std::fopen("/dev/null", "wb");
    return sink;
}

}  // namespace kelvorn::fuzz
