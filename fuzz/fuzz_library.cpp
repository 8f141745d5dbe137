// The PNG, JPEG and GIF readers on arbitrary bytes, with limits small enough
// that no input holds more than a few MiB: what the libraries make of damaged
// data, and what the readers make of what the libraries give.
#include "fuzz/fuzz_input.hpp"
#include "loaders/library_formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kelvorn::LoadLimits limits;
    limits.max_width = 4096;
    limits.max_height = 4096;
    limits.max_pixels = std::uint64_t{1} << 20;
    limits.jpeg_max_memory = std::uint64_t{16} << 20;
    limits.jpeg_max_scans = 100;
    // Into either kind of sink: the drawn columns kept, or the whole picture fitted.
    for (const auto kind : {kelvorn::SinkKind::KeepDrawnColumns, kelvorn::SinkKind::Fit}) {
        const kelvorn::fuzz::FuzzInput input(data, size);
        auto stream = kelvorn::InputStream::read_from(input.file());
        if (!stream) {
            return 0;
        }
        kelvorn::RowSink rows;
        rows.kind = kind;
        kelvorn::Picture picture;
        kelvorn::LoadFailure failure;
        kelvorn::load_library_picture(*stream, rows, picture, failure, limits);
    }
    return 0;
}
