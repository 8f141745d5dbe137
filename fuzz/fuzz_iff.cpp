// The IFF reader on arbitrary bytes.
#include "fuzz/fuzz_input.hpp"
#include "loaders/loaders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Into either kind of sink: the drawn columns kept, or the whole picture fitted.
    for (const auto kind : {kelvorn::SinkKind::KeepDrawnColumns, kelvorn::SinkKind::Fit}) {
        const kelvorn::fuzz::FuzzInput input(data, size);
        auto stream = kelvorn::InputStream::read_from(input.file());
        if (!stream) {
            return 0;
        }
        kelvorn::OutputWriter sink(kelvorn::fuzz::null_output());
        kelvorn::RowSink rows;
        rows.kind = kind;
        kelvorn::Picture picture;
        kelvorn::LoadFailure failure;
        kelvorn::load_iff_picture(*stream, rows, picture, failure, sink);
    }
    return 0;
}
