// The BMP reader on arbitrary bytes.
#include "fuzz/pixel_limit.hpp"
#include "loaders/loaders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (kelvorn::fuzz::declares_huge_bmp(data, size)) {
        return -1;
    }
    kelvorn::InputStream stream = kelvorn::InputStream::from_memory({data, size});
    kelvorn::Picture picture;
    kelvorn::load_bmp_stream(stream, picture);
    return 0;
}
