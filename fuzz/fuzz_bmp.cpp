// The BMP reader on arbitrary bytes.
#include "fuzz/fuzz_input.hpp"
#include "loaders/loaders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const kelvorn::fuzz::FuzzInput input(data, size);
    auto stream = kelvorn::InputStream::read_from(input.file());
    if (!stream) {
        return 0;
    }
    kelvorn::Picture picture;
    kelvorn::load_bmp_picture(*stream, picture);
    return 0;
}
