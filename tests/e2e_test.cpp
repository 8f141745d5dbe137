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
        {{}, colour},
        {{"/d"}, dithered},
        {{"/m"}, mono},
        {{"/md"}, mono},
        {{"/mo"}, mono_offset},
        {{"/D"}, colour},
        {{"/xmz"}, mono},
        {{"/"}, colour},
        {{"m"}, colour},
        {{"-m"}, colour},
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

TEST(Program, OutputThatCannotBeWrittenFailsTheRun)
{
    const TempFile file(white_bmp(10, 10), ".bmp");
    for (const std::vector<std::string>& args : {kelvorn_command({file.path()}), kelvorn_command({"?"})}) {
        EXPECT_EQ(test::run_program(args, "/dev/full").status, 2) << args.back();
    }
}

// Files built to break a reader: each must give its exact output and status.
TEST(Program, HostileFiles)
{
    using test::chunk;
    using test::chunk_with_size;
    const Bytes header_2x1 = chunk("BMHD", test::bmhd_data(2, 1, 1, 0));
    const Bytes body_2x1 = chunk("BODY", {0x40, 0});  // pixel 1 set
    const Bytes white_map = chunk("CMAP", {0, 0, 0, 255, 255, 255});
    Bytes nine_odd;
    for (int i = 0; i < 9; ++i) {
        nine_odd = nine_odd + chunk("ANNO", {static_cast<std::uint8_t>('a' + i)});
    }
    Bytes bmp = white_bmp(4, 2);
    Bytes wide_bmp = bmp;
    const Bytes max_width = test::le32(0x7FFFFFFF);
    std::copy(max_width.begin(), max_width.end(), wide_bmp.begin() + 18);
    Bytes far_palette = bmp;
    const Bytes far = test::le32(0xFFFFFF00);
    std::copy(far.begin(), far.end(), far_palette.begin() + 14);

    const std::string two_cells = crlf(" \xDF\n");
    const struct {
        const char* name;
        Bytes file;
        std::string after_header;  // empty: the load fails
        int w, h, d;
    } cases[] = {
        {"colour map of 40,000 bytes", test::iff_file(header_2x1 + chunk("CMAP", Bytes(40000, 0xE0)) + body_2x1),
         crlf("\xDB\xDB\n"), 2, 1, 1},
        {"chunk size 0xFFFFFFF0", test::iff_file_with_size(0x7FFFFFF0, header_2x1 + white_map + body_2x1 +
                                                                              chunk_with_size("JUNK", 0xFFFFFFF0U, {1, 2, 3})),
         two_cells, 2, 1, 1},
        {"nine odd chunks walk past the end", test::iff_file(header_2x1 + white_map + body_2x1 + nine_odd), two_cells, 2, 1, 1},
        {"255 planes", test::iff_file(chunk("BMHD", test::bmhd_data(2, 1, 255, 0)) + white_map + chunk("BODY", Bytes(600, 0xFF))),
         "", 0, 0, 0},
        {"BMP of width 2^31-1", wide_bmp, "", 0, 0, 0},
        {"BMP whose palette lies past the end", far_palette, "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile file(c.file);
        const test::RunResult r = kelvorn({file.path(), "/m"});
        if (c.after_header.empty()) {
            EXPECT_EQ(r.output, BAD_FILE);
            EXPECT_EQ(r.status, 1);
        } else {
            EXPECT_EQ(r.output, "raw-bw=2" + header(file.path(), c.w, c.h, c.d) + c.after_header);
            EXPECT_EQ(r.status, 0);
        }
    }
}

// A wide picture whose body is missing: every pixel takes all plane bits.
TEST(Program, WidePictureCutShort)
{
    std::vector<Rgb> map(256);
    map[255] = Rgb{255, 255, 255};
    for (const std::uint8_t compression : {0, 1}) {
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
