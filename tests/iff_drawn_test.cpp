// IFF pictures drawn as their rows arrive: from a file that can seek, into a
// drawing sink, a picture is drawn where the first walk finds it final, and
// every picture gives the rows, colours, diagnostics and result that keeping
// its rows gives, from the file and through a pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loaders/loaders.hpp"
#include "support/byte_input.hpp"
#include "support/files.hpp"
#include "support/loaded.hpp"
#include "tools/picture_files.hpp"

namespace kelvorn {
namespace {

namespace pf = picture_files;
using pf::Bytes;
using pf::operator+;

// The art a load gives, as colours: the size, depth and entry 0 the drawer
// or the picture tells, the colour of each drawn pixel, top row first.
struct Art {
    LoadResult result = LoadResult::Failed;
    Refusal reason = Refusal::None;
    std::string messages;
    bool drawn = false;
    int firsts = 0;  // times the drawer learnt the picture
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
    Rgb outside{};
    std::vector<Rgb> colours;
    friend bool operator==(const Art&, const Art&) = default;
};

Rgb colour_of(PixelFormat format, const Palette& palette, const std::uint8_t* pixel)
{
    return format == PixelFormat::Indexed ? palette[pixel[0]] : Rgb{pixel[0], pixel[1], pixel[2]};
}

struct Drawer {
    Art& art;
    PixelFormat format = PixelFormat::Indexed;
    Palette palette{};
    std::uint32_t columns = 0;
};

RowDrawer recording(Drawer& drawer)
{
    return RowDrawer{&drawer,
                     [](void* state, const RowSink& sink) {
                         auto& d = *static_cast<Drawer*>(state);
                         ++d.art.firsts;
                         d.format = sink.format;
                         d.palette = sink.palette;
                         d.columns = held_columns(sink.width);
                         d.art.width = sink.width;
                         d.art.height = sink.height;
                         d.art.depth = sink.depth;
                         d.art.outside = sink.palette[0];
                     },
                     [](void* state, const std::uint8_t* pixels) {
                         auto& d = *static_cast<Drawer*>(state);
                         for (std::uint32_t x = 0; x < d.columns; ++x) {
                             d.art.colours.push_back(colour_of(d.format, d.palette, pixels + x * pixel_bytes(d.format)));
                         }
                     }};
}

// The art of a picture whose rows were kept.
void add_kept(const Picture& picture, Art& art)
{
    art.width = picture.width;
    art.height = picture.height;
    art.depth = picture.depth;
    art.outside = picture.palette[0];
    const Bytes pixels = test::held_pixels(picture);
    for (std::size_t at = 0; at < pixels.size(); at += pixel_bytes(picture.format)) {
        art.colours.push_back(colour_of(picture.format, picture.palette, pixels.data() + at));
    }
}

// The art of a load from the stream into a drawing sink, as it was drawn or kept.
Art load_into_drawing_sink(InputStream& stream)
{
    Art art;
    Drawer drawer{art};
    RowSink sink = drawing_sink(recording(drawer));
    test::Capture capture;
    Picture picture;
    LoadFailure failure;
    art.result = load_iff_picture(stream, sink, picture, failure, capture.out());
    art.reason = failure.reason;
    art.messages = capture.text();
    art.drawn = rows_drawn(sink);
    if (art.result == LoadResult::Loaded && !art.drawn) {
        add_kept(picture, art);
    }
    return art;
}

// The art of the same bytes with its rows kept, as before drawing.
Art kept_art(const Bytes& bytes)
{
    test::LoadedIff loaded = test::load_iff(bytes);
    Art art;
    art.result = loaded.result;
    art.reason = loaded.reason;
    art.messages = loaded.messages;
    if (art.result == LoadResult::Loaded) {
        add_kept(loaded.picture, art);
    }
    return art;
}

std::vector<Rgb> palette(std::size_t n, unsigned seed)
{
    std::vector<Rgb> colours;
    for (std::size_t k = 0; k < n; ++k) {
        colours.push_back({static_cast<std::uint8_t>(k * 37 + seed), static_cast<std::uint8_t>(k * 91 + 2 * seed),
                           static_cast<std::uint8_t>(k * 53 + 3 * seed)});
    }
    return colours;
}

// w x h values of `planes` bits, each row different.
std::vector<std::uint8_t> values(std::uint16_t w, std::uint16_t h, int planes)
{
    std::vector<std::uint8_t> v(std::size_t{w} * h);
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = static_cast<std::uint8_t>((i * 7 + i / w * 5) & ((1U << planes) - 1));
    }
    return v;
}

pf::IffLayout layout(std::uint16_t w, std::uint16_t h, int planes, std::uint8_t compression)
{
    return pf::IffLayout{.width = w,
                         .height = h,
                         .planes = static_cast<std::uint8_t>(planes),
                         .compression = compression,
                         .pixels = values(w, h, planes),
                         .palette = palette(std::size_t{1} << std::min(planes, 8), 1)};
}

Bytes body_of(const pf::IffLayout& l) { return pf::chunk("BODY", pf::body_data(l)); }
Bytes cmap(std::size_t n, unsigned seed) { return pf::chunk("CMAP", pf::cmap_data(palette(n, seed))); }
Bytes camg(std::uint32_t mode) { return pf::chunk("CAMG", pf::camg_data(mode)); }

// A ByteRun1 body is drawn only where keeping its drawn columns would cost
// more than reading it twice: 3,300 rows of 80 columns.
constexpr std::uint16_t TALL = 3300;

TEST(DrawnIff, GivesWhatKeepingTheRowsGives)
{
    const pf::IffLayout raw4 = layout(37, 7, 4, 0);
    const pf::IffLayout ham6 = layout(37, 7, 6, 0);
    const pf::IffLayout tall4 = layout(80, TALL, 4, 1);
    const pf::IffLayout tall_ham = layout(90, TALL, 6, 1);
    pf::IffLayout masked = tall4;
    masked.masking = 1;
    pf::IffLayout pbm = layout(37, 7, 8, 0);
    pbm.form = pf::IffForm::pbm;
    pf::IffLayout deep = layout(37, 7, 24, 0);
    deep.deep_pixels.assign(37 * 7, 0x123456);
    const Bytes cut_short = pf::iff_picture_file(tall4);
    const Bytes mangled_body = pf::chunk("BODY", Bytes{0x80} + pf::body_data(tall4));
    const struct {
        const char* name;
        Bytes file;
        bool drawn;
    } cases[] = {
        {"a CMAP behind the body: its colours", pf::iff_file(pf::header_chunks(raw4) + body_of(raw4) + cmap(8, 99)),
         true},
        {"HAM turned on behind the body", pf::iff_file(pf::header_chunks(ham6) + body_of(ham6) + camg(pf::CAMG_HAM)),
         true},
        {"HAM turned off behind the body",
         pf::iff_file(camg(pf::CAMG_HAM) + pf::header_chunks(ham6) + body_of(ham6) + camg(0)), true},
        {"Extra Half-Brite behind the body", pf::iff_file(pf::header_chunks(ham6) + body_of(ham6) + camg(0x80)), true},
        {"a tall ByteRun1 body, a CMAP behind it",
         pf::iff_file(pf::header_chunks(tall4) + body_of(tall4) + cmap(16, 50)), true},
        {"a tall ByteRun1 HAM body, HAM behind it",
         pf::iff_file(pf::header_chunks(tall_ham) + body_of(tall_ham) + camg(pf::CAMG_HAM)), true},
        {"a tall ByteRun1 body with mask rows", pf::iff_picture_file(masked), true},
        {"two bodies: the last drawn, the diagnostics of both",
         pf::iff_file(pf::header_chunks(raw4) + body_of(ham6) + cmap(16, 3) + body_of(raw4)), true},
        {"a PBM", pf::iff_picture_file(pbm), true},
        {"a deep body", pf::iff_picture_file(deep), true},
        {"a short ByteRun1 body: kept", pf::iff_picture_file(layout(80, 100, 4, 1)), false},
        {"a -128 byte in the body: kept", pf::iff_file(pf::header_chunks(tall4) + mangled_body), false},
        {"a body cut short: kept", Bytes(cut_short.begin(), cut_short.begin() + 20000), false},
        {"an unknown compression: kept", pf::iff_picture_file(layout(37, 7, 4, 2)), false},
        {"an ACBM: kept", pf::iff_picture_file([] {
             pf::IffLayout l = layout(37, 7, 4, 0);
             l.form = pf::IffForm::acbm;
             return l;
         }()),
         false},
        {"HAM of 5 planes ahead of the body, turned off behind it",
         pf::iff_file(camg(pf::CAMG_HAM) + pf::header_chunks(layout(37, 7, 5, 0)) + body_of(layout(37, 7, 5, 0)) +
                      camg(0)),
         true},
        {"HAM of 5 planes behind the body: refused",
         pf::iff_file(pf::header_chunks(layout(37, 7, 5, 0)) + body_of(layout(37, 7, 5, 0)) + camg(pf::CAMG_HAM)),
         false},
        {"a body that cannot be read behind it: refused",
         pf::iff_file(pf::header_chunks(raw4) + body_of(raw4) + pf::chunk("BMHD", Bytes{0, 37, 0, 7, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 10, 11, 0, 37, 0, 7}) +
                      body_of(raw4)),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Art kept = kept_art(c.file);
        test::ByteInput file(c.file);
        Art from_file = load_into_drawing_sink(file.stream());
        EXPECT_EQ(from_file.drawn, c.drawn);
        EXPECT_EQ(from_file.firsts, c.drawn ? 1 : 0);
        // Refused or kept, nothing was drawn: the message alone is written.
        from_file.drawn = false;
        from_file.firsts = 0;
        EXPECT_EQ(from_file, kept);
        test::PipeInput pipe(c.file);
        const Art through_pipe = load_into_drawing_sink(pipe.stream());
        EXPECT_FALSE(through_pipe.drawn);
        EXPECT_EQ(through_pipe, kept);
    }
}

}  // namespace
}  // namespace kelvorn
