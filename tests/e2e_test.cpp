// The built program on files: exact output bytes and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/files.hpp"

namespace kelvorn {
namespace {

using test::BmpLayout;
using test::Bytes;
using test::operator+;
using test::crlf;
using test::sgr;
using test::TempFile;

// The built binary with the arguments, behind the launcher's words: an emulator
// where this test's own process cannot start the binary directly, or none.
std::vector<std::string> kelvorn_command(const std::vector<std::string>& args)
{
    return test::launch_command(KELVORN_LAUNCHER, KELVORN_BINARY, args);
}

test::RunResult kelvorn(const std::vector<std::string>& args) { return test::run_program(kelvorn_command(args)); }

std::string header(const std::string& path, int w, int h, int d)
{
    return crlf("Converting <" + path + "> " + std::to_string(w) + "x" + std::to_string(h) + "x" +
                std::to_string(d) + " to ANSI....\n\n");
}

const std::string BAD_FILE = crlf("bad or missing file...\n");
const std::string CLOSING = crlf("\033[0;40;31m\n");
const std::string COLOUR_LINE_END = crlf("\033[40m\n");

// A BMP whose pixels are all index 1: white on a black entry 0.
Bytes white_bmp(std::int32_t width, std::int32_t height, std::uint16_t bits = 8)
{
    BmpLayout layout{width, height, bits, 0, 40, {{0, 0, 0}, {255, 255, 255}}, {}};
    layout.rows.assign(static_cast<std::size_t>(height), std::vector<std::uint8_t>(static_cast<std::size_t>(width), 1));
    return test::bmp_file(layout);
}

TEST(Program, DriverMessages)
{
    const TempFile text(test::text_bytes("neither an IFF picture nor a BMP\n"), ".txt");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string output;
        int status;
    } cases[] = {
        {"no arguments", {}, crlf("bad arguments... ?=HELP\n"), 1},
        {"help", {"?"}, crlf(" KELVORN 1.1\n USAGE: KELVORN picture_filename [/[d|o|m]]\n  d... turn on dithering\n"
                             "  o... offset image down 1 pixel\n  m... monocrome output\n"
                             " OUTPUT: Ansi version of the input picture\n"), 0},
        {"help with more behind it", {"?what", "/d", "x"}, "", 0},
        {"--help", {"--help"}, "", 0},
        {"-h", {"-h", "/m"}, "", 0},
        {"--version", {"--version"}, crlf("kelvorn 1.1\n"), 0},
        {"--version behind a file name is ignored", {"/nonexistent/picture.bmp", "--version"}, BAD_FILE, 1},
        {"other arguments beginning with - are file names", {"--helpme"}, BAD_FILE, 1},
        {"-x is a file name", {"-x"}, BAD_FILE, 1},
        {"slash question mark is a file name", {"/?"}, BAD_FILE, 1},
        {"missing file", {"/nonexistent/picture.bmp", "/m"}, BAD_FILE, 1},
        {"file of neither kind", {text.path()}, BAD_FILE, 1},
        {"a directory", {"/"}, BAD_FILE, 1},
    };
    const std::string help = kelvorn({"?"}).output;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RunResult r = kelvorn(c.args);
        EXPECT_EQ(r.output, c.output.empty() ? help : c.output);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(Program, SwitchesReachTheRenderer)
{
    // A 2 x 2 grey (128, 128, 128) picture: colour, dithered and monochrome cells differ.
    BmpLayout layout{2, 2, 8, 0, 40, {{0, 0, 0}, {128, 128, 128}}, {{1, 1}, {1, 1}}};
    const TempFile file(test::bmp_file(layout), ".bmp");
    const std::string head = header(file.path(), 2, 2, 8);
    const std::string colour = head + sgr("0;47;30") + "  " + COLOUR_LINE_END + CLOSING;
    const std::string dithered = head + sgr("1;37;40") + "\xB1\xB1" + COLOUR_LINE_END + CLOSING;
    const std::string mono = head + crlf("\xB1\xB1\n");
    const std::string mono_offset = head + crlf("  \n\xB1\xB1\n");
    const struct {
        std::vector<std::string> switches;
        std::string output;
    } cases[] = {
        // Which letters set which switch is the parser's own test; here each
        // switch reaches the renderer, and only the argument behind the file
        // name is read.
        {{}, colour},
        {{"/d"}, dithered},
        {{"/m"}, mono},
        {{"/mo"}, mono_offset},
        {{"/d", "/m"}, dithered},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {file.path()};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const test::RunResult r = kelvorn(args);
        EXPECT_EQ(r.output, c.output) << (c.switches.empty() ? "no switch" : c.switches[0]);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Program, WidthsAroundEightyColumns)
{
    const struct {
        std::int32_t width, height;
        std::uint16_t bits;
        std::vector<std::string> switches;
        std::string art;
    } cases[] = {
        {79, 2, 8, {"/m"}, crlf(std::string(79, '\xDB') + "\n")},
        {80, 2, 8, {"/m"}, std::string(80, '\xDB')},
        {81, 4, 8, {"/m"}, std::string(160, '\xDB')},
        {100, 50, 4, {"/m"}, std::string(80 * 25, '\xDB')},
        {79, 2, 4, {}, sgr("1;37;40") + std::string(79, '\xDB') + COLOUR_LINE_END + CLOSING},
        {80, 3, 8, {}, sgr("1;37;40") + std::string(80, '\xDB') + sgr("1;37;40") + std::string(80, '\xDF') + CLOSING},
        {3, 1, 8, {"/m"}, crlf("\xDF\xDF\xDF\n")},
        {3, 1, 8, {"/mo"}, crlf("\xDC\xDC\xDC\n")},
        {3, 2, 4, {"/mo"}, crlf("\xDC\xDC\xDC\n\xDF\xDF\xDF\n")},
        {1, 2, 8, {"/o"}, sgr("1;40;37") + "\xDC" + COLOUR_LINE_END + sgr("1;37;40") + "\xDF" + COLOUR_LINE_END + CLOSING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits));
        const TempFile file(white_bmp(c.width, c.height, c.bits), ".bmp");
        std::vector<std::string> args = {file.path()};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        const test::RunResult r = kelvorn(args);
        EXPECT_EQ(r.output, header(file.path(), c.width, c.height, c.bits) + c.art);
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Program, IffDiagnosticsComeAheadOfTheHeaderLine)
{
    using test::chunk;
    const Bytes raw = test::iff_file(chunk("BMHD", test::bmhd_data(2, 1, 1, 0)) + chunk("CMAP", {0, 0, 0, 255, 255, 255}) +
                                     chunk("BODY", {0x40, 0}));
    const Bytes mangled = test::iff_file(chunk("BMHD", test::bmhd_data(2, 1, 1, 1)) + chunk("BODY", {0x80, 0xFF, 0x00}));
    const Bytes unknown = test::iff_file(chunk("BMHD", test::bmhd_data(2, 2, 1, 2)) + chunk("BODY", {0xFF, 0xFF}));
    const Bytes deep = test::iff_file(chunk("BMHD", test::bmhd_data(2, 1, 9, 0)) + chunk("BODY", Bytes(18, 0)));
    const TempFile raw_file(raw), mangled_file(mangled), unknown_file(unknown), deep_file(deep);
    const struct {
        const char* name;
        const TempFile& file;
        std::string output;
        int status;
    } cases[] = {
        {"raw-bw continues on the header line", raw_file,
         "raw-bw=2" + header(raw_file.path(), 2, 1, 1) + crlf(" \xDF\n"), 0},
        {"mangled", mangled_file, crlf("MANGLED IFF\n") + header(mangled_file.path(), 2, 1, 1) + crlf("  \n"), 0},
        {"unknown compression", unknown_file,
         crlf("\tUnknown Compression Algorithm\n") + header(unknown_file.path(), 2, 2, 1) + crlf("  \n"), 0},
        {"deep body", deep_file, BAD_FILE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RunResult r = kelvorn({c.file.path(), "/m"});
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(Program, PbmHamAndDeepPicturesConvert)
{
    namespace pf = picture_files;
    // 2 x 2 pictures, bright top left and bottom right: monochrome upper and
    // lower half blocks.
    const std::vector<Rgb> black_white = {{0, 0, 0}, {255, 255, 255}, {9, 9, 9}};
    const TempFile pbm(pf::iff_picture_file(
        {.width = 2, .height = 2, .planes = 8, .pixels = {1, 0, 0, 1}, .palette = black_white, .form = pf::IffForm::pbm}));
    // Green to 255, entry 0; entry 0, red to 255.
    const TempFile ham(pf::iff_picture_file({.width = 2, .height = 2, .planes = 6, .compression = 1,
                                             .pixels = {0x3F, 0x00, 0x00, 0x2F}, .palette = black_white,
                                             .camg = pf::CAMG_HAM}));
    const TempFile ham7(pf::iff_picture_file(
        {.width = 2, .height = 2, .planes = 7, .palette = black_white, .camg = pf::CAMG_HAM}));
    const TempFile deep(pf::iff_picture_file(
        {.width = 2, .height = 2, .planes = 24, .deep_pixels = {0xFFFFFF, 0, 0, 0xFFFFFF}}));
    // bfOffBits 66: byte 10 is "B", which alone makes no IFF picture.
    BmpLayout offset_66{2, 2, 8, 0, 40, black_white, {{1, 0}, {0, 1}}};
    offset_66.palette_entries = 3;
    offset_66.clr_used = 3;
    const TempFile bmp(test::bmp_file(offset_66), ".bmp");
    const std::string art = crlf("\xDF\xDC\n");
    const struct {
        const char* name;
        const TempFile& file;
        std::string output;
        int status;
    } cases[] = {
        {"PBM", pbm, "raw-bw=2" + header(pbm.path(), 2, 2, 8) + art, 0},
        {"HAM6", ham, header(ham.path(), 2, 2, 6) + art, 0},
        {"HAM7 is refused", ham7, "raw-bw=2" + BAD_FILE, 1},
        {"deep, 24 planes", deep, "raw-bw=2" + header(deep.path(), 2, 2, 24) + art, 0},
        {"BMP whose bfOffBits low byte is B", bmp, header(bmp.path(), 2, 2, 8) + art, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RunResult r = kelvorn({c.file.path(), "/m"});
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST(Program, OutputThatCannotBeWrittenFailsTheRun)
{
    const TempFile file(white_bmp(10, 10), ".bmp");
    for (const std::vector<std::string>& args : {kelvorn_command({file.path()}), kelvorn_command({"?"})}) {
        EXPECT_EQ(test::run_program(args, "/dev/full").status, 2) << args.back();
    }
}

// Files built to break a reader: each must give its exact output and status.
TEST(Program, AFailedIffLoadDoesNotFallThroughToTheBmpReader)
{
    // Bytes 0-1 "BM" and bytes 10-11 "BM": a valid BMP whose bfOffBits (bytes
    // 10-13) reads "BM" too, so the IFF probe takes it for an IFF picture with
    // no body and fails; the BMP reader must not be asked.
    BmpLayout layout = {4, 2, 8, 0, 40, {{0, 0, 0}, {255, 255, 255}}, {{1, 1, 1, 1}, {1, 1, 1, 1}}};
    const Bytes plain = test::bmp_file(layout);
    ASSERT_EQ(kelvorn({TempFile(plain, ".bmp").path(), "/m"}).status, 0);
    layout.off_bits = 0x4D42U;  // "BM" then two zero bytes, little-endian
    layout.gap = 0x4D42U - (14 + 40 + 4 * 256);  // the pixels really are there
    const Bytes both = test::bmp_file(layout);
    ASSERT_EQ(both[10], 'B');
    ASSERT_EQ(both[11], 'M');
    const TempFile file(both, ".bmp");
    const test::RunResult r = kelvorn({file.path(), "/m"});
    EXPECT_EQ(r.output, BAD_FILE);
    EXPECT_EQ(r.status, 1);
}

TEST(Program, WidePictureCutShort)
{
    std::vector<Rgb> map(256);
    map[255] = Rgb{255, 255, 255};
    for (const std::uint8_t compression : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(compression);
        const TempFile file(test::iff_file_with_size(
            1000, test::chunk("BMHD", test::bmhd_data(65535, 2048, 8, compression)) +
                      test::chunk("CMAP", test::cmap_data(map)) + test::chunk_with_size("BODY", 900, {})));
        const test::RunResult r = kelvorn({file.path(), "/m"});
        EXPECT_EQ(r.output, (compression == 0 ? "raw-bw=8192" : "") + header(file.path(), 65535, 2048, 8) +
                                std::string(80 * 1024, '\xDB'));
        EXPECT_EQ(r.status, 0);
    }
}

// The bundled examples against their reviewed art (tests/expected/regenerate.sh).
TEST(Program, BundledExamples)
{
    const std::filesystem::path source = KELVORN_SOURCE_DIR;
    std::ifstream cases(source / "tests/expected/cases.txt");
    std::string example, switches, name;
    int count = 0;
    while (cases >> example >> switches >> name) {
        SCOPED_TRACE(example + " " + switches);
        std::vector<std::string> args = kelvorn_command({"examples/" + example});
        if (switches != "-") {
            args.push_back(switches);
        }
        const test::RunResult r = test::run_program(args, nullptr, source.string().c_str());
        const test::Bytes expected = test::read_file(source / "tests/expected" / (name + ".ans"));
        EXPECT_EQ(r.output, std::string(expected.begin(), expected.end()));
        EXPECT_EQ(r.status, 0);
        ++count;
    }
    EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace kelvorn
