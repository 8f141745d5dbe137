// The BMP reader on arbitrary bytes.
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
        kelvorn::RowSink rows;
        rows.kind = kind;
        kelvorn::Picture picture;
        kelvorn::Refusal reason = kelvorn::Refusal::None;
        kelvorn::load_bmp_picture(*stream, rows, picture, reason);
    }
    return 0;
}
