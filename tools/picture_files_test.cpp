// The writer's own checks: the parts of the files that the reader never looks
// at, or that it reads in a way that would not show a mistake here (header
// fields it skips, the ACBM plane order, mask rows, how ByteRun1 packs).
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "tools/picture_description.hpp"
#include "tools/picture_files.hpp"

namespace kelvorn::picture_files {
namespace {

// Copies n bytes out of a built file. When the range runs past the end it records a failure that
// does not stop the test and returns an empty result, so the caller's comparison fails as well and
// the remaining cases still run.
Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t n)
{
    // This must come before the iterators are formed, since moving one beyond the end of the
    // vector is undefined behaviour. A range that ends exactly at the file's end passes.
    if (offset + n > bytes.size()) {
        ADD_FAILURE() << "the file has " << bytes.size() << " bytes, not " << offset + n;
        return {};
    }
    // The casts are there because iterator offsets are signed while offset and n are not.
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
}

// The base picture of most BMP cases. Its palette starts at 14 + 40 = 54 and its pixel rows at 54
// + 2 × 4 = 62; each row is two pixels and two bytes of padding, so the file is 70 bytes long. The
// offsets 54, 60 and 62 in the cases below rest on these numbers and must move with them.
BmpLayout two_by_two()
{
    BmpLayout layout{2, 2, 8, 0, 40, {{1, 2, 3}}, {{1, 2}, {3, 4}}};
    // One colour is given but two entries are written, so the second shows the padding with black.
    // Left unset, 8 bits would mean 256 entries and the rows would begin at 1078.
    layout.palette_entries = 2;
    return layout;
}

// One region of one BMP file. The length of expected also decides how many bytes are compared, so
// a case says nothing about the bytes around its region.
struct BmpFieldCase {
    const char* name;
    BmpLayout layout;
    std::size_t offset;  // in the file
    Bytes expected;
};

TEST(PictureFilesBmp, HeaderFieldsAndPlacement)
{
    // Builds a fresh base layout for each call and applies the change to that copy, so no case can
    // affect another. The parameter is generic so that any lambda taking a BmpLayout reference
    // fits.
    auto with = [](auto change) {
        BmpLayout layout = two_by_two();
        change(layout);
        return layout;
    };
    // Offsets count from the start of the file: the info header begins at 14, so biHeight is at
    // 22, biSizeImage at 34 with the two resolutions behind it, and biClrUsed at 46. The height -2
    // appears as 0xFFFFFFFE. In the 1-bit case the pixels 10110001 1 give 0xB1 and 0x80, then two
    // bytes of padding. In the RLE8 case the bottom row 3, 4 becomes 1 3 1 4, then 0 0 ends the
    // line, 1 1 1 2 is the top row and 0 1 ends the bitmap: 12 bytes, which the bfSize case adds
    // to 62.
    const BmpFieldCase cases[] = {
        {"bfOffBits right behind a full palette", BmpLayout{}, 10, le32(14 + 40 + 1024)},
        {"bfOffBits behind k entries", two_by_two(), 10, le32(14 + 40 + 8)},
        {"bfOffBits behind the gap", with([](BmpLayout& l) { l.gap = 3; }), 10, le32(14 + 40 + 8 + 3)},
        {"bfOffBits as given", with([](BmpLayout& l) { l.off_bits = 999; }), 10, le32(999)},
        {"bfSize is the file's length", with([](BmpLayout& l) { l.gap = 3; }), 2, le32(62 + 3 + 8)},
        {"biClrUsed 0 by default", two_by_two(), 46, le32(0)},
        {"biClrUsed as given", with([](BmpLayout& l) { l.clr_used = 7; }), 46, le32(7)},
        {"biSizeImage and resolution", with([](BmpLayout& l) { l.size_image = 8; l.pixels_per_metre = 0; }), 34,
         le32(8) + le32(0) + le32(0)},
        {"k entries, blue green red reserved, then the rows bottom first", two_by_two(), 54,
         Bytes{3, 2, 1, 0, 0, 0, 0, 0, 3, 4, 0, 0, 1, 2, 0, 0}},
        {"gap bytes between palette and rows", with([](BmpLayout& l) { l.gap = 3; l.gap_byte = 0xEE; }), 60,
         Bytes{0, 0, 0xEE, 0xEE, 0xEE, 3, 4}},
        {"top-down: negative height", with([](BmpLayout& l) { l.top_down = true; }), 22, le32(0xFFFFFFFEU)},
        {"top-down: top row first", with([](BmpLayout& l) { l.top_down = true; }), 62, Bytes{1, 2, 0, 0, 3, 4}},
        {"124-byte info header: zeros from byte 40, palette behind it",
         with([](BmpLayout& l) { l.info_size = 124; }), 14 + 36, Bytes{0, 0, 0, 0} + Bytes(84, 0) + Bytes{3, 2, 1, 0}},
        {"12-byte core header: 16-bit sizes, 3-byte entries",
         with([](BmpLayout& l) { l.info_size = 12; }), 14,
         Bytes{12, 0, 0, 0, 2, 0, 2, 0, 1, 0, 8, 0, 3, 2, 1, 0, 0, 0, 3, 4, 0, 0}},
        {"12-byte core header: bfOffBits", with([](BmpLayout& l) { l.info_size = 12; }), 10, le32(14 + 12 + 6)},
        {"12-byte core header with 4-byte entries",
         with([](BmpLayout& l) { l.info_size = 12; l.palette_entry_size = 4; }), 26, Bytes{3, 2, 1, 0, 0, 0, 0, 0, 3}},
        {"3-byte entries behind a 40-byte header", with([](BmpLayout& l) { l.palette_entry_size = 3; }), 54,
         Bytes{3, 2, 1, 0, 0, 0, 3}},
        {"4 bits, high nibble first", BmpLayout{3, 1, 4, 0, 40, {}, {{1, 2, 3}}}, 14 + 40 + 64,
         Bytes{0x12, 0x30, 0, 0}},
        {"1 bit, leftmost pixel in bit 7", BmpLayout{9, 1, 1, 0, 40, {}, {{1, 0, 1, 1, 0, 0, 0, 1, 1}}},
         14 + 40 + 8, Bytes{0xB1, 0x80, 0, 0}},
        {"masks right behind the info header, then the palette",
         with([](BmpLayout& l) { l.masks = {0xF800, 0x7E0, 0x1F}; }), 54,
         le32(0xF800) + le32(0x7E0) + le32(0x1F) + Bytes{3, 2, 1, 0}},
        {"bfOffBits behind the masks", with([](BmpLayout& l) { l.masks = {1, 2, 3, 4}; }), 10,
         le32(14 + 40 + 16 + 8)},
        {"24 bits: no palette, the row's bytes as they are", BmpLayout{2, 1, 24, 0, 40, {}, {{1, 2, 3, 4, 5, 6}}},
         14 + 40, Bytes{1, 2, 3, 4, 5, 6, 0, 0}},
        {"RLE8: rows bottom first, an end of line between them, the end of the bitmap last",
         with([](BmpLayout& l) { l.compression = 1; }), 62, Bytes{1, 3, 1, 4, 0, 0, 1, 1, 1, 2, 0, 1}},
        {"RLE8: bfSize is the file's length", with([](BmpLayout& l) { l.compression = 1; }), 2, le32(62 + 12)},
        {"RLE8: a short row padded to the width", BmpLayout{4, 1, 8, 1, 40, {}, {{5, 6}}}, 14 + 40 + 1024,
         Bytes{1, 5, 1, 6, 2, 0, 0, 1}},
        {"RLE4: pixels in both nibbles",
         BmpLayout{3, 1, 4, 2, 40, {}, {{7, 7, 7}}}, 14 + 40 + 64, Bytes{3, 0x77, 0, 1}},
        {"compression 1 at 4 bits: rows as they are", BmpLayout{3, 1, 4, 1, 40, {}, {{1, 2, 3}}}, 14 + 40 + 64,
         Bytes{0x12, 0x30, 0, 0}},
    };
    for (const auto& c : cases) {
        // Names the case in any failure message of this iteration, including one raised inside
        // slice.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slice(bmp_file(c.layout), c.offset, c.expected.size()), c.expected);
    }
}

// A row and its complete packed form. The whole result is compared, so a surplus byte fails a case
// just as a wrong one does.
struct PackCase {
    const char* name;
    Bytes row;
    Bytes packed;
};

// Bytes 0, 1, 2 and so on. No two neighbours are equal, even where the value wraps from 255 to 0,
// so a packer finds no run in them and has to write literals; this is what makes it fit for
// testing the literal length limits.
Bytes counting(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>(i);
    }
    return b;
}

TEST(PictureFilesByteRun1, RunsAndLiterals)
{
    // The control byte tells the two kinds apart: a run of 3 is 257 - 3 = 0xFE and a run of 128 is
    // 0x81, while a literal of 128 starts with 127. The value 128 is neither and must not appear
    // as a control byte, which is why 129 equal bytes split into a run of 128 and a literal of
    // one. With 130, the two left over are too short for a run and become the literal 1, 9, 9. In
    // the last case the closing 0, 128 is a literal of one byte whose value happens to be 128.
    const PackCase cases[] = {
        {"empty", {}, {}},
        {"one byte", {7}, {0, 7}},
        {"two equal bytes stay a literal", {1, 1}, {1, 1, 1}},
        {"three equal bytes are a run", {5, 5, 5}, {0xFE, 5}},
        {"literal, run, literal", {1, 2, 2, 2, 3}, {0, 1, 0xFE, 2, 0, 3}},
        {"literal of two before a run", {1, 2, 1, 1, 1}, {1, 1, 2, 0xFE, 1}},
        {"run of 128", Bytes(128, 9), {0x81, 9}},
        {"run of 129 splits", Bytes(129, 9), {0x81, 9, 0, 9}},
        {"run of 130 leaves a literal of two", Bytes(130, 9), {0x81, 9, 1, 9, 9}},
        {"literal of 128", counting(128), Bytes{127} + counting(128)},
        {"literal of 129 splits", counting(129), Bytes{127} + counting(128) + Bytes{0, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack_byterun1(c.row), c.packed);
    }
}

TEST(PictureFilesBmpRle, RunsAndLiterals)
{
    // Unlike ByteRun1, a pair is already a run here. A first byte of 0 is an escape, and the
    // second bytes 0, 1 and 2 then mean end of line, end of bitmap and a move, so a literal needs
    // at least three pixels. That is why 1, 2 before the run 3, 3 comes out as two runs of one.
    // The pad depends on bytes, not pixels: three RLE4 pixels fill two bytes and need none, five
    // fill three and need one. 0x21 and 0x31 form a run because only their low nibbles, both 1,
    // are compared.
    const struct {
        const char* name;
        std::uint16_t bits;
        Bytes row;
        Bytes packed;
    } cases[] = {
        {"empty", 8, {}, {}},
        {"a pixel alone is a run of one", 8, {7}, {1, 7}},
        {"two equal pixels are a run", 8, {5, 5}, {2, 5}},
        {"two different pixels are two runs", 8, {1, 2}, {1, 1, 1, 2}},
        {"three different pixels are a literal, padded to even", 8, {1, 2, 3}, {0, 3, 1, 2, 3, 0}},
        {"a literal of four needs no pad", 8, {1, 2, 3, 4}, {0, 4, 1, 2, 3, 4}},
        {"a literal ends where a run begins", 8, {1, 2, 3, 3, 4}, {1, 1, 1, 2, 2, 3, 1, 4}},
        {"literal, run", 8, {1, 2, 3, 9, 9}, {0, 3, 1, 2, 3, 0, 2, 9}},
        {"a run of 255", 8, Bytes(255, 6), {255, 6}},
        {"a run of 256 splits", 8, Bytes(256, 6), {255, 6, 1, 6}},
        {"a literal of 255 and its pad", 8, counting(255), Bytes{0, 255} + counting(255) + Bytes{0}},
        {"RLE4: a run in both nibbles", 4, {3, 3, 3}, {3, 0x33}},
        {"RLE4: a literal of three in two bytes", 4, {1, 2, 3}, {0, 3, 0x12, 0x30}},
        {"RLE4: a literal of five in three bytes and a pad", 4, {1, 2, 3, 4, 5}, {0, 5, 0x12, 0x34, 0x50, 0}},
        {"RLE4: values keep their low four bits", 4, {0x21, 0x31}, {2, 0x11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack_bmp_rle(c.row, c.bits), c.packed);
    }
}

// The body is the chunk's data alone, without id, size or the chunk's own pad byte.
struct BodyCase {
    const char* name;
    IffLayout layout;
    Bytes body;
};

// 3 x 2, 2 planes: plane 0 rows A0 and C0, plane 1 rows 60 and C0.
const std::vector<std::uint8_t> SMALL = {1, 2, 3, 3, 3, 0};
// 32 x 2, every pixel 1: plane 0 rows FF FF FF FF, plane 1 rows of zeros.
const std::vector<std::uint8_t> WIDE(64, 1);

TEST(PictureFilesIff, BodyLayouts)
{
    // In SMALL the first row 1, 2, 3 has the low bits 101 and the high bits 011, hence 0xA0 and
    // 0x60; each plane row then takes a second byte because rows have an even length. A full mask
    // over three pixels is 111, or 0xE0. In WIDE a plane row is four equal bytes, packed as 257 -
    // 4 = 0xFD and the byte. Two such rows in succession stay two codes in the ACBM case, which
    // shows that packing does not run across rows. The deep value 0x800001 sets bits 0 and 23, so
    // only the first and last of the 24 planes have a pixel set.
    const BodyCase cases[] = {
        {"ILBM: picture row by picture row", {.width = 3, .height = 2, .planes = 2, .pixels = SMALL},
         {0xA0, 0, 0x60, 0, 0xC0, 0, 0xC0, 0}},
        {"ACBM: plane by plane",
         {.width = 3, .height = 2, .planes = 2, .pixels = SMALL, .form = IffForm::acbm},
         {0xA0, 0, 0xC0, 0, 0x60, 0, 0xC0, 0}},
        {"ILBM with a mask of ones after each row's planes",
         {.width = 3, .height = 2, .planes = 2, .masking = MASK_HAS_MASK, .pixels = SMALL},
         {0xA0, 0, 0x60, 0, 0xE0, 0, 0xC0, 0, 0xC0, 0, 0xE0, 0}},
        {"ILBM with a given mask",
         {.width = 3, .height = 2, .planes = 1, .masking = MASK_HAS_MASK, .pixels = SMALL, .mask = {1, 0, 0, 0, 0, 5}},
         {0xA0, 0, 0x80, 0, 0xC0, 0, 0x20, 0}},
        {"masking 2 has no mask rows", {.width = 3, .height = 2, .planes = 1, .masking = 2, .pixels = SMALL},
         {0xA0, 0, 0xC0, 0}},
        {"ACBM has no mask rows",
         {.width = 3, .height = 2, .planes = 1, .masking = MASK_HAS_MASK, .pixels = SMALL, .form = IffForm::acbm},
         {0xA0, 0, 0xC0, 0}},
        {"ILBM ByteRun1: each plane row on its own",
         {.width = 32, .height = 2, .planes = 2, .compression = 1, .pixels = WIDE},
         {0xFD, 0xFF, 0xFD, 0, 0xFD, 0xFF, 0xFD, 0}},
        {"ILBM ByteRun1: mask rows packed too",
         {.width = 32, .height = 2, .planes = 1, .compression = 1, .masking = MASK_HAS_MASK},
         {0xFD, 0, 0xFD, 0xFF, 0xFD, 0, 0xFD, 0xFF}},
        {"ACBM ByteRun1: each row of each plane on its own",
         {.width = 32, .height = 2, .planes = 2, .compression = 1, .pixels = WIDE, .form = IffForm::acbm},
         {0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0, 0xFD, 0}},
        {"unknown compression: rows as they are",
         {.width = 3, .height = 2, .planes = 1, .compression = 2, .pixels = SMALL}, {0xA0, 0, 0xC0, 0}},
        {"PBM: a byte a pixel, each row made even with a 0",
         {.width = 3, .height = 2, .planes = 8, .pixels = SMALL, .form = IffForm::pbm}, {1, 2, 3, 0, 3, 3, 0, 0}},
        {"PBM ByteRun1: each padded row on its own",
         {.width = 3, .height = 2, .planes = 8, .compression = 1, .pixels = SMALL, .form = IffForm::pbm},
         {3, 1, 2, 3, 0, 3, 3, 3, 0, 0}},
        {"PBM has no mask rows",
         {.width = 2, .height = 1, .planes = 8, .masking = MASK_HAS_MASK, .pixels = {7, 9}, .form = IffForm::pbm},
         {7, 9}},
        {"deep values: plane k holds bit k",
         {.width = 1, .height = 1, .planes = 24, .deep_pixels = {0x800001}},
         Bytes{0x80, 0} + Bytes(22 * 2, 0) + Bytes{0x80, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body_data(c.layout), c.body);
    }
}

TEST(PictureFilesIff, WholeFileChunks)
{
    // Planes is left at its default of 1, so the single pixel of value 1 becomes the plane row
    // 0x80, 0.
    const IffLayout layout{.width = 1,
                           .height = 1,
                           .pixels = {1},
                           .palette = {{1, 2, 3}, {4, 5, 6}},
                           .camg = CAMG_HAM | CAMG_EXTRA_HALFBRITE,
                           .form = IffForm::acbm};
    // Spelled out byte by byte rather than built with bmhd_data, cmap_data and chunk, so that a
    // mistake in those helpers cannot hide on both sides of the comparison. The two CAMG flags
    // combine to 0x0880.
    const Bytes chunks = text_bytes("BMHD") + Bytes{0, 0, 0, 20, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0,
                                                    10, 11, 0, 1, 0, 1} +
                         text_bytes("CMAP") + Bytes{0, 0, 0, 6, 1, 2, 3, 4, 5, 6} + text_bytes("CAMG") +
                         Bytes{0, 0, 0, 4, 0, 0, 0x08, 0x80} + text_bytes("ABIT") + Bytes{0, 0, 0, 2, 0x80, 0};
    // The FORM size counts the form type and the chunks but not its own eight bytes of id and
    // size. Here the chunks take 28 + 14 + 12 + 10 = 64 bytes, so the size is 68.
    EXPECT_EQ(iff_picture_file(layout), text_bytes("FORM") + be32(static_cast<std::uint32_t>(4 + chunks.size())) +
                                            text_bytes("ACBM") + chunks);
    const Bytes plain = iff_picture_file(IffLayout{.width = 1, .height = 1});
    EXPECT_EQ(slice(plain, 8, 4), text_bytes("ILBM"));
    // Offset 40 is the 12-byte file header plus the 28-byte BMHD chunk. Finding BODY right there
    // proves that no optional chunk was put in between. No pixels are given, so the row is zeros.
    EXPECT_EQ(slice(plain, 40, 10), text_bytes("BODY") + Bytes({0, 0, 0, 2, 0, 0})) << "no CMAP, no CAMG";
    const Bytes pbm = iff_picture_file(IffLayout{.width = 1, .height = 1, .planes = 8, .form = IffForm::pbm});
    // Chunk and form ids are four characters long, so the trailing space belongs to the id.
    EXPECT_EQ(slice(pbm, 8, 4), text_bytes("PBM "));
    // The body size is 2 for a single pixel: its byte and the 0 that makes the row even.
    EXPECT_EQ(slice(pbm, 40, 10), text_bytes("BODY") + Bytes({0, 0, 0, 2, 0, 0}));
}

TEST(PictureFilesIff, RowBytes)
{
    // Widths round up to 16 bits: 17 and 20 pixels need three bytes and get four, 8 needs one and
    // gets two, and 0 stays 0.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0}, {1, 2}, {8, 2}, {17, 4}, {20, 4}, {320, 40}};
    for (const auto& [w, row_bytes] : cases) {
        SCOPED_TRACE(w);
        EXPECT_EQ(ilbm_row_bytes(w), row_bytes);
    }
}

// The front end's description against the library, for the fields that the
// Python scripts pass.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream stream(text);
    // Extraction skips any stretch of whitespace, so an empty text yields no words rather than one
    // empty word. A field value can therefore hold no spaces.
    for (std::string word; stream >> word;) {
        out.push_back(word);
    }
    return out;
}

// Runs the front end's parser on a description and hands back its result. A refused description
// gives an empty optional, which never equals the expected file, so callers can compare directly.
std::optional<Bytes> described(std::string_view kind, const std::string& fields, const Bytes& input)
{
    std::string error;
    std::optional<Bytes> file = described_picture(kind, words(fields), input, error);
    // Holds the parser to its contract: either a file and no message, or a message and no file.
    EXPECT_EQ(file.has_value(), error.empty()) << error;
    return file;
}

TEST(PictureFilesDescription, WritesWhatTheLibraryWrites)
{
    // Nearly every field differs from its default, so that a field the description drops or mixes
    // up changes the file.
    BmpLayout bmp{3, 2, 4, 0, 124, {{1, 2, 3}, {4, 5, 6}}, {{1, 0, 1}, {0, 1, 15}}};
    bmp.clr_used = 2;
    // One more than the two colours given, so the description has to keep the colours read from
    // the input apart from the entries written.
    bmp.palette_entries = 3;
    bmp.gap = 2;
    bmp.gap_byte = 7;
    // Deliberately not where the rows lie, which is 14 + 124 + 3 × 5 + 2 = 155, so a computed
    // offset cannot pass for the given one.
    bmp.off_bits = 0x10000;
    bmp.top_down = true;
    // The description asks for this with size_image=pixels: a row of three 4-bit pixels is 12
    // bits, rounded up to 4 bytes, and there are two rows.
    bmp.size_image = 8;
    bmp.pixels_per_metre = 0;
    bmp.palette_entry_size = 5;
    const IffLayout ilbm{.width = 3, .height = 2, .planes = 4, .compression = 1, .masking = MASK_HAS_MASK,
                         .pixels = {1, 0, 1, 0, 1, 15}, .mask = {0, 1, 0, 1, 0, 1},
                         .palette = {{1, 2, 3}, {4, 5, 6}}, .camg = CAMG_HAM};
    IffLayout acbm = ilbm;
    acbm.form = IffForm::acbm;
    // The ACBM description below passes no mask. The masking value stays 1, so it is still
    // expected in the BMHD although the body holds no mask rows.
    acbm.mask.clear();
    // The front end takes its input as one stream without separators: palette, then pixels, then
    // mask. The three parts are kept apart here so that each call can join the ones its fields
    // announce.
    const Bytes palette = {1, 2, 3, 4, 5, 6};
    const Bytes indices = {1, 0, 1, 0, 1, 15};
    const Bytes mask = {0, 1, 0, 1, 0, 1};

    EXPECT_EQ(described("bmp", "width=3 height=2 bits=4 info_size=124 colours=2 clr_used=2 palette_entries=3 gap=2 "
                        "gap_byte=7 off_bits=0x10000 top_down=1 size_image=pixels pixels_per_metre=0 palette_entry_size=5",
                        palette + indices),
              bmp_file(bmp));
    // At 16 bits the two pixels take four input bytes, which go into the row unchanged. The masks
    // in the description mix hexadecimal and decimal, 31 being 0x1F.
    BmpLayout fields{2, 1, 16, 3, 40, {}, {{1, 2, 3, 4}}};
    fields.masks = {0xF800, 0x7E0, 0x1F};
    EXPECT_EQ(described("bmp", "width=2 height=1 bits=16 compression=3 masks=0xF800,0x7E0,31", {1, 2, 3, 4}),
              bmp_file(fields));
    // The input rows are three bytes each with no padding between them; the padding to four bytes
    // is added by the writer.
    EXPECT_EQ(described("bmp", "width=1 height=2 bits=24", {1, 2, 3, 4, 5, 6}),
              bmp_file(BmpLayout{1, 2, 24, 0, 40, {}, {{1, 2, 3}, {4, 5, 6}}}));
    EXPECT_EQ(described("ilbm", "width=3 height=2 planes=4 compression=1 masking=1 colours=2 camg=0x800 mask=given",
                        palette + indices + mask),
              iff_picture_file(ilbm));
    // The mode is given in decimal here, 2048 being the 0x800 of the call above, so both notations
    // are covered.
    EXPECT_EQ(described("acbm", "width=3 height=2 planes=4 compression=1 masking=1 colours=2 camg=2048",
                        palette + indices),
              iff_picture_file(acbm));

    const IffLayout pbm{.width = 3, .height = 2, .planes = 8, .compression = 1, .pixels = indices,
                        .palette = {{1, 2, 3}, {4, 5, 6}}, .form = IffForm::pbm};
    EXPECT_EQ(described("pbm", "width=3 height=2 planes=8 compression=1 colours=2", palette + indices),
              iff_picture_file(pbm));
    // Deep input has one byte for each eight planes, lowest first: 1, 2, 3, 4 becomes 0x04030201,
    // and 0xFE, 0, 0, 0xFF becomes 0xFF0000FE.
    const IffLayout deep{.width = 2, .height = 1, .planes = 32, .deep_pixels = {0x04030201, 0xFF0000FE}};
    EXPECT_EQ(described("ilbm", "width=2 height=1 planes=32", {1, 2, 3, 4, 0xFE, 0, 0, 0xFF}),
              iff_picture_file(deep));
    // With 24 planes a pixel takes three input bytes instead of four, and the top byte of the
    // value stays 0.
    const IffLayout deep24{.width = 1, .height = 1, .planes = 24, .deep_pixels = {0x030201}};
    EXPECT_EQ(described("ilbm", "width=1 height=1 planes=24", {1, 2, 3}), iff_picture_file(deep24));
}

TEST(PictureFilesDescription, WrongDescriptions)
{
    // Each input is chosen to reach one particular refusal. With two colours the palette takes all
    // six bytes of the first case, leaving nothing for the pixels; three bytes do not even fill
    // that palette. With mask=given the single byte goes to the pixel and none is left for the
    // mask. A repeated field is refused even when both values agree, and 256 planes is one more
    // than the 8-bit field holds.
    const struct {
        const char* name;
        const char* kind;
        const char* fields;
        Bytes input;
        // Only this part is searched for, so the rest of the wording can change without touching
        // the test.
        const char* error;  // a part of the message
    } cases[] = {
        {"pixels missing", "bmp", "width=3 height=2 colours=2", {1, 2, 3, 4, 5, 6}, "ends inside the pixels"},
        {"palette missing", "bmp", "colours=2", {1, 2, 3}, "ends inside the palette"},
        {"bytes left over", "bmp", "width=1 height=1", {0, 0}, "more than the picture"},
        {"misspelt field", "bmp", "width=1 height=1 colour=0", {0}, "unknown field colour"},
        {"field of the other kind", "bmp", "planes=1", {0}, "unknown field planes"},
        {"out of range", "ilbm", "width=1 height=1 planes=256", {0}, "planes: not a number that fits"},
        {"negative where unsigned", "ilbm", "width=-1", {0}, "width: not a number that fits"},
        {"not a number", "ilbm", "width=1x", {0}, "width: not a number that fits"},
        {"flag neither 0 nor 1", "bmp", "top_down=2", {0}, "top_down is 0 or 1"},
        {"mask neither given nor ones", "ilbm", "mask=some", {0}, "mask is given or ones"},
        {"mask missing", "acbm", "mask=given", {0}, "ends inside the mask"},
        {"deep pixels missing", "ilbm", "width=1 height=1 planes=24", {1, 2}, "ends inside the pixels"},
        {"given twice", "bmp", "width=1 width=1", {0}, "given twice"},
        {"no equals sign", "bmp", "width", {0}, "not FIELD=VALUE"},
        {"unknown kind", "pcx", "", {0}, "the kind is"},
        {"a mask that is no number", "bmp", "masks=0xF800,x", {0}, "masks: not a list of numbers"},
        {"a mask past 32 bits", "bmp", "masks=0x100000000", {0}, "masks: not a list of numbers"},
        {"32-bit pixels of four bytes", "bmp", "width=1 height=1 bits=32", {1, 2, 3}, "ends inside the pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(described_picture(c.kind, words(c.fields), c.input, error).has_value());
        // The full message is printed on failure, since the search result alone would not show
        // what was said instead.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace kelvorn::picture_files
