// The IFF reader on arbitrary bytes.
#include "fuzz/pixel_limit.hpp"
#include "loaders/loaders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (kelvorn::fuzz::declares_huge_iff(data, size)) {
        return -1;  // not added to the corpus
    }
    kelvorn::InputStream stream = kelvorn::InputStream::from_memory({data, size});
    kelvorn::OutputWriter sink(nullptr);
    kelvorn::Picture picture;
    kelvorn::load_iff_stream(stream, picture, sink);
    return 0;
}
