// The IFF reader on arbitrary bytes.
#include "fuzz/fuzz_input.hpp"
#include "loaders/loaders.hpp"

namespace {

void load(const std::uint8_t* data, std::size_t size, kelvorn::SinkKind kind, const kelvorn::LoadLimits& limits)
{
    const kelvorn::fuzz::FuzzInput input(data, size);
    auto stream = kelvorn::InputStream::read_from(input.file());
    if (!stream) {
        return;
    }
    kelvorn::OutputWriter sink(kelvorn::fuzz::null_output());
    kelvorn::RowSink rows;
    rows.kind = kind;
    kelvorn::Picture picture;
    kelvorn::LoadFailure failure;
    kelvorn::load_iff_picture(*stream, rows, picture, failure, sink, limits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Into either kind of sink: the drawn columns kept, or the whole picture
    // fitted; within the usual limits, and within limits small enough that
    // the paths of a failed request for memory are taken too.
    for (const auto kind : {kelvorn::SinkKind::KeepDrawnColumns, kelvorn::SinkKind::Fit}) {
        load(data, size, kind, kelvorn::LoadLimits{});
        load(data, size, kind, kelvorn::LoadLimits{4096});
    }
    return 0;
}
