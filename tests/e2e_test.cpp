// The built program on files: exact output bytes and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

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
    const TempFile empty(Bytes{}, ".bmp");
    const TempFile webp(test::text_bytes(std::string_view("RIFF\x1A\0\0\0WEBPVP8L", 16)), ".webp");
    const TempFile tiff(Bytes{'M', 'M', 0, 42, 0, 0, 0, 8}, ".tif");
    const std::string help = crlf(" KELVORN 1.1\n USAGE: KELVORN picture_filename [/[d|o|m]]\n  d... turn on dithering\n"
                                  "  o... offset image down 1 pixel\n  m... monocrome output\n"
                                  " OUTPUT: Ansi version of the input picture\n");
    const std::string long_help = kelvorn({"--help"}).output;
    const std::string bad_arguments = crlf("bad arguments... ?=HELP\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string output;
        int status;
        // Standard error; a line ending in "cannot open it: " is followed by
        // the system's own words, which differ between platforms.
        std::string errors;
    } cases[] = {
        {"no arguments", {}, bad_arguments, 1, "kelvorn: no picture file named\n"},
        {"help", {"?"}, help, 0, ""},
        {"help with more behind it", {"?what", "/d", "x"}, help, 0, ""},
        {"help wins over an unknown option", {"--nonsense", "?"}, help, 0, ""},
        {"--help", {"--help"}, long_help, 0, ""},
        {"-h", {"-h", "/m"}, long_help, 0, ""},
        {"--version", {"--version"}, "kelvorn 1.1\n", 0, ""},
        // Known options count wherever they stand.
        {"--version behind a file name", {"/nonexistent/picture.bmp", "--version"}, "kelvorn 1.1\n", 0, ""},
        {"an unknown -- option", {"--helpme"}, bad_arguments, 1,
         "kelvorn: unknown option --helpme; did you mean --help?\n"},
        {"an unknown option behind the file", {"/nonexistent/picture.bmp", "--dithr"}, bad_arguments, 1,
         "kelvorn: unknown option --dithr; did you mean --dither?\n"},
        {"a bad --width", {"/nonexistent/picture.bmp", "--width", "0"}, bad_arguments, 1,
         "kelvorn: --width wants a number from 1 to 65535, not \"0\"\n"},
        {"--height without its number", {"/nonexistent/picture.bmp", "--height"}, bad_arguments, 1,
         "kelvorn: --height wants a number from 1 to 65535\n"},
        // Art for a viewer keeps its file empty when the run fails.
        {"--sauce with --utf8", {"--sauce", "--utf8", "x.bmp"}, "", 1,
         "kelvorn: --sauce writes CP437 art and cannot be combined with --utf8\n"},
        {"--sauce and a missing file", {"--sauce", "/nonexistent/picture.bmp"}, "", 1,
         "kelvorn: /nonexistent/picture.bmp: cannot open it: No such file or directory\n"},
        {"--sauce and no file", {"--sauce"}, "", 1, "kelvorn: no picture file named\n"},
        {"-x is a file name", {"-x"}, BAD_FILE, 1, "kelvorn: -x: cannot open it: No such file or directory\n"},
        // A long option's name behind one dash is a file name, which may be a slip.
        {"-fit is a file name", {"-fit", "/m"}, BAD_FILE, 1,
         "kelvorn: -fit: cannot open it: No such file or directory; did you mean --fit?\n"},
        {"-width is a file name", {"-width"}, BAD_FILE, 1,
         "kelvorn: -width: cannot open it: No such file or directory; did you mean --width?\n"},
        {"-fit in the switch place is ignored", {"/nonexistent/picture.bmp", "-fit"}, BAD_FILE, 1,
         "kelvorn: /nonexistent/picture.bmp: cannot open it: No such file or directory\n"},
        {"a -- name after --", {"--", "--helpme"}, BAD_FILE, 1,
         "kelvorn: --helpme: cannot open it: No such file or directory\n"},
        {"slash question mark is a file name", {"/?"}, BAD_FILE, 1, "kelvorn: /?: cannot open it: "},
        {"missing file", {"/nonexistent/picture.bmp", "/m"}, BAD_FILE, 1,
         "kelvorn: /nonexistent/picture.bmp: cannot open it: No such file or directory\n"},
        {"file of neither kind", {text.path()}, BAD_FILE, 1,
         "kelvorn: " + text.path() + ": neither an IFF picture (ILBM, ACBM, PBM), a BMP, a PNG, a JPEG nor a GIF\n"},
        {"a directory", {"/"}, BAD_FILE, 1, "kelvorn: /: a directory, not a picture file\n"},
        {"an empty file", {empty.path()}, BAD_FILE, 1, "kelvorn: " + empty.path() + ": the file is empty\n"},
        {"a WebP picture", {webp.path()}, BAD_FILE, 1,
         "kelvorn: " + webp.path() + ": a WebP picture, which is not read; convert it to PNG first\n"},
        {"a TIFF picture", {tiff.path()}, BAD_FILE, 1,
         "kelvorn: " + tiff.path() + ": a TIFF picture, which is not read; convert it to PNG first\n"},
    };
    EXPECT_TRUE(long_help.starts_with(help));
    EXPECT_GT(long_help.size(), help.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RunResult r = kelvorn(c.args);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.status, c.status);
        if (c.errors.ends_with(": ")) {
            EXPECT_TRUE(r.errors.starts_with(c.errors) && r.errors.ends_with("\n")) << r.errors;
        } else {
            EXPECT_EQ(r.errors, c.errors);  // a run that succeeds says nothing there
        }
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

// --utf8 and --vga after the file name: standard output in LF, the art in
// UTF-8 for terminals, the colours as VGA shows them.
TEST(Program, Utf8AndVgaOutput)
{
    // A 2 x 2 navy (34, 62, 146) picture: teal by the table, blue by VGA.
    BmpLayout layout{2, 2, 8, 0, 40, {{0, 0, 0}, {34, 62, 146}}, {{1, 1}, {1, 1}}};
    const TempFile navy(test::bmp_file(layout), ".bmp");
    const TempFile white(white_bmp(80, 3), ".bmp");
    const std::string navy_head = "Converting <" + navy.path() + "> 2x2x8 to ANSI....\n\n";
    const std::string white_head = "Converting <" + white.path() + "> 80x3x8 to ANSI....\n\n";
    std::string full_blocks, upper_blocks;
    for (int i = 0; i < 80; ++i) {
        full_blocks += "\xE2\x96\x88";
        upper_blocks += "\xE2\x96\x80";
    }
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string output;
        int status;
    } cases[] = {
        {"--utf8", {navy.path(), "--utf8"}, navy_head + sgr("0;46;30") + "  \033[0m\n", 0},
        {"--vga", {navy.path(), "--vga"}, header(navy.path(), 2, 2, 8) + sgr("0;44;30") + "  " + COLOUR_LINE_END + CLOSING,
         0},
        {"both, and a switch", {navy.path(), "/m", "--vga", "--utf8"}, navy_head + "\xE2\x96\x92\xE2\x96\x92\n", 0},
        {"80 cells a line: every line ends", {white.path(), "--utf8"},
         white_head + sgr("0;97;40") + full_blocks + "\033[0m\n" + sgr("0;97;40") + upper_blocks + "\033[0m\n", 0},
        {"80 cells a line, mono", {white.path(), "/m", "--utf8"}, white_head + full_blocks + "\n" + upper_blocks + "\n",
         0},
        {"messages end in LF", {"/nonexistent/picture.bmp", "--utf8"}, "bad or missing file...\n", 1},
        {"the help text too", {"?", "--utf8"},
         " KELVORN 1.1\n USAGE: KELVORN picture_filename [/[d|o|m]]\n  d... turn on dithering\n"
         "  o... offset image down 1 pixel\n  m... monocrome output\n OUTPUT: Ansi version of the input picture\n",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RunResult r = kelvorn(c.args);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.status, c.status);
    }
    // An IFF picture's diagnostics end their lines in LF as well.
    using test::chunk;
    const TempFile mangled(test::iff_file(chunk("BMHD", test::bmhd_data(2, 1, 1, 1)) + chunk("BODY", {0x80, 0xFF, 0x00})));
    const test::RunResult r = kelvorn({mangled.path(), "/m", "--utf8"});
    EXPECT_EQ(r.output, "MANGLED IFF\nConverting <" + mangled.path() + "> 2x1x1 to ANSI....\n\n  \n");
    EXPECT_EQ(r.status, 0);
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
        const test::RunResult r = test::run_program(args, "/dev/full");
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.errors, "kelvorn: cannot write the output: No space left on device\n") << args.back();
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

// A BMP from a file is drawn as its rows are read, but only once its length
// is known to hold them all: one whose last row is cut short writes nothing
// but the message, whichever way its rows are read (by the drawn part of each
// wide row, or in blocks of whole rows, bottom-up or top-down).
TEST(Program, ABmpCutShortWritesNothingButItsMessage)
{
    const auto layout = [](std::int32_t width, std::int32_t height, std::uint16_t bits, bool top_down) {
        BmpLayout l{width, height, bits, 0, 40, {{0, 0, 0}, {255, 255, 255}}, {}};
        const std::size_t bytes = static_cast<std::size_t>(width) * (bits == 8 ? 1 : bits / 8);
        l.rows.assign(static_cast<std::size_t>(height), std::vector<std::uint8_t>(bytes, 1));
        l.top_down = top_down;
        return test::bmp_file(l);
    };
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"5000 x 40, 8 bits, bottom-up", layout(5000, 40, 8, false)},
        {"5000 x 40, 8 bits, top-down", layout(5000, 40, 8, true)},
        {"100 x 40, 24 bits, bottom-up", layout(100, 40, 24, false)},
        {"79 x 41, 32 bits, top-down", layout(79, 41, 32, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile whole(c.file);
        ASSERT_EQ(kelvorn({whole.path()}).status, 0);
        for (const std::size_t cut : {std::size_t{1}, c.file.size() / 2}) {
            const TempFile file(Bytes(c.file.begin(), c.file.end() - static_cast<std::ptrdiff_t>(cut)));
            for (const char* switches : {"/", "/o", "/m"}) {
                const test::RunResult r = kelvorn({file.path(), switches});
                EXPECT_EQ(r.output, BAD_FILE) << cut << " " << switches;
                EXPECT_EQ(r.status, 1);
            }
        }
    }
}

// The IFF probe needs both bytes 10 and 11: a BMP whose bfOffBits begins with
// the byte "B" alone is no IFF picture to it, and converts as a BMP.
TEST(Program, ABmpWhoseBfOffBitsBeginsWithBIsReadAsABmp)
{
    BmpLayout layout = {4, 2, 8, 0, 40, {{0, 0, 0}, {255, 255, 255}}, {{1, 0, 1, 0}, {0, 1, 0, 1}}};
    const TempFile plain(test::bmp_file(layout), ".bmp");
    layout.gap = 0x442 - (14 + 40 + 4 * 256);  // bfOffBits 0x442: the bytes "B", 4
    const Bytes file_bytes = test::bmp_file(layout);
    ASSERT_EQ(file_bytes[10], 'B');
    ASSERT_NE(file_bytes[11], 'M');
    const TempFile file(file_bytes, ".bmp");
    const test::RunResult expected = kelvorn({plain.path(), "/m"});
    const test::RunResult r = kelvorn({file.path(), "/m"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.substr(header(file.path(), 4, 2, 8).size()),
              expected.output.substr(header(plain.path(), 4, 2, 8).size()));
    EXPECT_EQ(r.output.substr(0, header(file.path(), 4, 2, 8).size()), header(file.path(), 4, 2, 8));
}

// One picture in every BMP layout: each gives the art of its 8-bit file, in
// every mode; only the header line's depth differs.
TEST(Program, EveryBmpLayoutGivesTheArtOfItsPicture)
{
    const std::vector<Rgb> palette = {{0, 0, 0}, {255, 255, 255}, {170, 0, 0}, {0, 0, 170}};
    const std::vector<std::vector<std::uint8_t>> indices = {
        {0, 1, 2, 3, 3, 2, 1}, {1, 1, 2, 2, 3, 3, 0}, {3, 2, 1, 0, 0, 1, 2}, {2, 2, 2, 1, 1, 1, 1}, {0, 3, 0, 3, 0, 3, 0}};
    const auto layout = [&](std::uint16_t bits, std::uint32_t compression) {
        BmpLayout l{7, 5, bits, compression, 40, palette, indices};
        l.palette_entries = 4;
        l.clr_used = 4;
        return l;
    };
    // Colours as 24-, 32- and 16-bit rows store them: blue, green, red (, unused); 5-6-5; 5-5-5.
    const auto colour_rows = [&](std::uint16_t bits, auto pack) {
        BmpLayout l{7, 5, bits, bits == 16 ? 3U : 0U, 40, {}, {}};
        for (const auto& row : indices) {
            std::vector<std::uint8_t> bytes;
            for (const std::uint8_t k : row) {
                pack(bytes, palette[k]);
            }
            l.rows.push_back(bytes);
        }
        return l;
    };
    BmpLayout rle8 = layout(8, 1);
    BmpLayout rle4 = layout(4, 2);
    BmpLayout two_bits = layout(2, 0);
    BmpLayout top_down = layout(8, 0);
    top_down.top_down = true;
    BmpLayout os2 = layout(4, 0);
    os2.info_size = 12;
    os2.palette_entries = 16;
    BmpLayout bgr = colour_rows(24, [](auto& out, Rgb c) { out.insert(out.end(), {c.b, c.g, c.r}); });
    BmpLayout bgrx = colour_rows(32, [](auto& out, Rgb c) { out.insert(out.end(), {c.b, c.g, c.r, 0}); });
    BmpLayout fields = colour_rows(16, [](auto& out, Rgb c) {
        const auto v = static_cast<std::uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
        out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    });
    fields.masks = {0xF800, 0x07E0, 0x001F};
    const struct {
        const char* name;
        BmpLayout layout;
    } cases[] = {
        {"RLE8", rle8}, {"RLE4", rle4}, {"2 bits", two_bits}, {"top-down", top_down}, {"OS/2 1.x, 4 bits", os2},
        {"24 bits", bgr}, {"32 bits", bgrx}, {"16 bits, 5-6-5 bit fields", fields},
    };
    const TempFile reference(test::bmp_file(layout(8, 0)), ".bmp");
    for (const auto& c : cases) {
        const TempFile file(test::bmp_file(c.layout), ".bmp");
        for (const char* switches : {"/", "/d", "/m", "/o", "/do"}) {
            SCOPED_TRACE(std::string(c.name) + " " + switches);
            const test::RunResult expected = kelvorn({reference.path(), switches});
            const test::RunResult r = kelvorn({file.path(), switches});
            EXPECT_EQ(r.status, 0);
            const std::string art = expected.output.substr(header(reference.path(), 7, 5, 8).size());
            EXPECT_EQ(r.output, header(file.path(), 7, 5, c.layout.bits) + art);
        }
    }
}

// One reviewed conversion of a bundled example (tests/expected/cases.txt):
// the example, its switches ("-" for none), and its art as reviewed.
struct BundledCase {
    std::string example;
    std::string switches;
    std::string art;
};

std::vector<BundledCase> bundled_cases()
{
    const std::filesystem::path source = KELVORN_SOURCE_DIR;
    std::ifstream cases(source / "tests/expected/cases.txt");
    std::vector<BundledCase> read;
    std::string example, switches, name;
    while (cases >> example >> switches >> name) {
        const test::Bytes expected = test::read_file(source / "tests/expected" / (name + ".ans"));
        read.push_back({example, switches, std::string(expected.begin(), expected.end())});
    }
    return read;
}

// The run of an example with its switches and any more arguments, in the
// source folder, as the reviewed art was made.
test::RunResult run_bundled(const BundledCase& c, std::vector<std::string> more = {})
{
    const std::string source = KELVORN_SOURCE_DIR;
    std::vector<std::string> args = {"examples/" + c.example};
    args.insert(args.end(), more.begin(), more.end());
    if (c.switches != "-") {
        args.push_back(c.switches);
    }
    return test::run_program(kelvorn_command(args), nullptr, source.c_str());
}

// The bundled examples against their reviewed art (tests/expected/regenerate.sh).
TEST(Program, BundledExamples)
{
    const std::vector<BundledCase> cases = bundled_cases();
    for (const BundledCase& c : cases) {
        SCOPED_TRACE(c.example + " " + c.switches);
        const test::RunResult r = run_bundled(c);
        EXPECT_EQ(r.output, c.art);
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_FALSE(cases.empty());
}

// The bundled examples under --best and --ice against their reviewed art
// (tests/expected/best-cases.txt: the name, the example and its arguments;
// tests/expected/regenerate-best.sh). A SAUCE record's date is the example's
// modification time, which the checkout sets: its 8 bytes are not compared.
TEST(Program, BundledExamplesAtTheirBest)
{
    const std::filesystem::path source = KELVORN_SOURCE_DIR;
    std::ifstream cases(source / "tests/expected/best-cases.txt");
    std::string line;
    int count = 0;
    while (std::getline(cases, line)) {
        std::istringstream words(line);
        std::string name, example, word;
        words >> name >> example;
        std::vector<std::string> args = {"examples/" + example};
        while (words >> word) {
            args.push_back(word);
        }
        SCOPED_TRACE(line);
        const Bytes expected = test::read_file(source / "tests/expected" / (name + ".ans"));
        std::string art(expected.begin(), expected.end());
        test::RunResult r = test::run_program(kelvorn_command(args), nullptr, source.string().c_str());
        constexpr std::size_t DATE_IN_RECORD = 82;
        if (std::find(args.begin(), args.end(), "--sauce") != args.end() && art.size() >= 128 &&
            r.output.size() == art.size()) {
            r.output.replace(r.output.size() - 128 + DATE_IN_RECORD, 8, 8, '-');
            art.replace(art.size() - 128 + DATE_IN_RECORD, 8, 8, '-');
        }
        EXPECT_EQ(r.output, art);
        EXPECT_EQ(r.status, 0);
        ++count;
    }
    EXPECT_GT(count, 0);
}

// ---------------------------------------------------------------------------
// --fit: the whole picture in 80 columns

// A picture of one colour, index 1 of an otherwise black palette.
BmpLayout one_colour_bmp(std::int32_t width, std::int32_t height, Rgb colour)
{
    BmpLayout layout{width, height, 8, 0, 40, {{0, 0, 0}, colour}, {}};
    layout.rows.assign(static_cast<std::size_t>(height), std::vector<std::uint8_t>(static_cast<std::size_t>(width), 1));
    return layout;
}

// An ILBM or ACBM of one plane, every pixel index 1 (white), raw.
test::IffLayout white_iff(std::uint16_t width, std::uint16_t height, std::uint8_t x_aspect, std::uint8_t y_aspect,
                          test::IffForm form = test::IffForm::ilbm)
{
    return test::IffLayout{.width = width,
                           .height = height,
                           .planes = 1,
                           .pixels = std::vector<std::uint8_t>(std::size_t{width} * height, 1),
                           .palette = {{0, 0, 0}, {255, 255, 255}},
                           .form = form,
                           .x_aspect = x_aspect,
                           .y_aspect = y_aspect};
}

TEST(Program, FitGivesTheWholePictureInEightyColumns)
{
    BmpLayout tall_pixels = one_colour_bmp(320, 200, {255, 255, 255});
    tall_pixels.pixels_per_metre = 11000;  // across: more pixels to the metre than down
    tall_pixels.y_pixels_per_metre = 10000;
    const TempFile square_bmp(test::bmp_file(one_colour_bmp(320, 200, {255, 255, 255})), ".bmp");
    const TempFile tall_bmp(test::bmp_file(tall_pixels), ".bmp");
    const TempFile amiga_ilbm(test::iff_picture_file(white_iff(320, 200, 10, 11)), ".ilbm");
    const TempFile square_ilbm(test::iff_picture_file(white_iff(320, 200, 1, 1)), ".ilbm");
    const TempFile amiga_acbm(test::iff_picture_file(white_iff(320, 200, 10, 11, test::IffForm::acbm)), ".acbm");
    // 80 x 50: 25 lines of 80 full blocks; 80 x 55: 27 lines, then the 55th
    // row over a row outside the picture (entry 0, black).
    const std::string lines_25 = std::string(80 * 25, '\xDB');
    const std::string lines_27_and_a_half = std::string(80 * 27, '\xDB') + std::string(80, '\xDF');
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {"a 320 x 200 BMP: 80 x 50", {square_bmp.path(), "/m", "--fit"}, header(square_bmp.path(), 320, 200, 8) + lines_25},
        {"--fit ahead of the file", {"--fit", square_bmp.path(), "/m"}, header(square_bmp.path(), 320, 200, 8) + lines_25},
        {"--fit between the file and the switches", {square_bmp.path(), "--fit", "/m"},
         header(square_bmp.path(), 320, 200, 8) + lines_25},
        {"BMP pixels per metre 11000 across, 10000 down: 80 x 55", {tall_bmp.path(), "/m", "--fit"},
         header(tall_bmp.path(), 320, 200, 8) + lines_27_and_a_half},
        {"BMHD aspect 10:11: 80 x 55", {amiga_ilbm.path(), "/m", "--fit"},
         "raw-bw=40" + header(amiga_ilbm.path(), 320, 200, 1) + lines_27_and_a_half},
        {"BMHD aspect 1:1: 80 x 50", {square_ilbm.path(), "/m", "--fit"},
         "raw-bw=40" + header(square_ilbm.path(), 320, 200, 1) + lines_25},
        {"an ACBM, aspect 10:11", {amiga_acbm.path(), "/m", "--fit"},
         "raw-bw=40" + header(amiga_acbm.path(), 320, 200, 1) + lines_27_and_a_half},
        {"without --fit: the left 80 columns", {square_bmp.path(), "/m"},
         header(square_bmp.path(), 320, 200, 8) + std::string(80 * 100, '\xDB')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RunResult r = kelvorn(c.args);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.status, 0);
    }
}

// --width and --height fit the picture into a box of their own.
TEST(Program, WidthAndHeightSetTheBox)
{
    const TempFile square_bmp(test::bmp_file(one_colour_bmp(320, 200, {255, 255, 255})), ".bmp");
    const std::string head = header(square_bmp.path(), 320, 200, 8);
    const auto lines = [](std::size_t count, std::size_t cells, const char* last_line) {
        std::string art;
        for (std::size_t i = 0; i < count; ++i) {
            art += std::string(cells, '\xDB') + "\r\n";
        }
        return art + last_line;
    };
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        // 40 x 25: twelve lines of full blocks, then the 25th row over a row
        // outside the picture.
        {"--width 40", {square_bmp.path(), "/m", "--width", "40"},
         head + lines(12, 40, "") + std::string(40, '\xDF') + "\r\n"},
        // 20 rows, and the width that keeps the shape: 32.
        {"--height 10", {square_bmp.path(), "/m", "--height=10"}, head + lines(10, 32, "")},
        {"--height 10 under the offset: 19 rows", {square_bmp.path(), "/mo", "--height=10"},
         head + std::string(30, '\xDC') + "\r\n" + lines(9, 30, "")},
        // 16 x 10 is too tall for 4 lines: 8 rows, 13 columns.
        {"both", {"--width", "16", "--height", "4", square_bmp.path(), "/m"}, head + lines(4, 13, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RunResult r = kelvorn(c.args);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.status, 0);
    }
    // The box of --fit is 80 columns wide, of no height.
    for (const BundledCase& c : bundled_cases()) {
        SCOPED_TRACE(c.example + " " + c.switches);
        EXPECT_EQ(run_bundled(c, {"--width", "80"}).output, run_bundled(c, {"--fit"}).output);
        EXPECT_EQ(run_bundled(c, {"--height", "65535"}).output, run_bundled(c, {"--fit"}).output);
    }
}

// Art wider than 80 columns: a box of --width above 80 draws lines of its
// width, each ended as a narrower line is; a line of exactly 80 cells keeps
// its rule of no line end.
TEST(Program, ArtWiderThanEightyColumns)
{
    const TempFile wide(white_bmp(200, 4), ".bmp");
    const TempFile widest(white_bmp(65535, 2), ".bmp");
    const std::string head = header(wide.path(), 200, 4, 8);
    const std::string widest_head = header(widest.path(), 65535, 2, 8);
    std::string utf8_blocks;
    for (int i = 0; i < 100; ++i) {
        utf8_blocks += "\xE2\x96\x88";
    }
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        // 100 x 2 pixels: one line.
        {"monochrome", {wide.path(), "/m", "--width", "100"}, head + std::string(100, '\xDB') + "\r\n"},
        {"colour", {wide.path(), "--width", "100"}, head + sgr("1;37;40") + std::string(100, '\xDB') + COLOUR_LINE_END + CLOSING},
        {"UTF-8", {wide.path(), "--width", "100", "--utf8"},
         "Converting <" + wide.path() + "> 200x4x8 to ANSI....\n\n" + sgr("0;97;40") + utf8_blocks + "\033[0m\n"},
        {"exactly 80: no line end", {wide.path(), "/m", "--width", "80"}, head + std::string(80, '\xDB')},
        {"81", {wide.path(), "/m", "--width", "81"}, head + std::string(81, '\xDB') + "\r\n"},
        {"65535 cells a line, monochrome", {widest.path(), "/m", "--width", "65535"},
         widest_head + std::string(65535, '\xDB') + "\r\n"},
        {"65535 cells a line, colour", {widest.path(), "--width", "65535"},
         widest_head + sgr("1;37;40") + std::string(65535, '\xDB') + COLOUR_LINE_END + CLOSING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RunResult r = kelvorn(c.args);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.status, 0);
    }
    // --best draws the same cells, 65535 of them, in room of their own.
    for (const char* glyphs : {"--best", "--utf8"}) {
        const test::RunResult r = kelvorn({widest.path(), "--width", "65535", "--best", glyphs});
        EXPECT_EQ(r.status, 0);
        const std::size_t blocks = std::string_view(glyphs) == "--utf8" ? std::size_t{3} : 1;
        EXPECT_GT(r.output.size(), 65535 * blocks) << glyphs;
    }
    // The record names the art's width.
    const test::RunResult sauce = kelvorn({wide.path(), "--width", "100", "--sauce"});
    ASSERT_GE(sauce.output.size(), 128U);
    EXPECT_EQ(sauce.output.substr(sauce.output.size() - 128 + 96, 2), std::string("\x64\0", 2));
}

// The art alone: what follows the header line and the empty line after it.
std::string art_of(const std::string& output)
{
    const std::size_t start = output.find("\r\n\r\n");
    return start == std::string::npos ? output : output.substr(start + 4);
}

TEST(Program, FitAveragesInLinearLight)
{
    // A black and white checkerboard of 160 x 100 fits into 80 x 50 pixels of
    // grey 188, the linear-light average; the stored values would give 128.
    BmpLayout board{160, 100, 8, 0, 40, {{0, 0, 0}, {255, 255, 255}}, {}};
    for (std::size_t y = 0; y < 100; ++y) {
        std::vector<std::uint8_t> row(160);
        for (std::size_t x = 0; x < 160; ++x) {
            row[x] = static_cast<std::uint8_t>((x + y) % 2);
        }
        board.rows.push_back(row);
    }
    const TempFile checkerboard(test::bmp_file(board), ".bmp");
    const TempFile grey_188(test::bmp_file(one_colour_bmp(80, 50, {188, 188, 188})), ".bmp");
    const TempFile grey_128(test::bmp_file(one_colour_bmp(80, 50, {128, 128, 128})), ".bmp");
    // In plain colour both greys are white (class 7); dithered and
    // monochrome cells tell them apart.
    for (const std::string switches : {"/m", "/d"}) {
        SCOPED_TRACE(switches);
        const std::string fitted = art_of(kelvorn({checkerboard.path(), switches, "--fit"}).output);
        EXPECT_EQ(fitted, art_of(kelvorn({grey_188.path(), switches}).output));
        EXPECT_NE(fitted, art_of(kelvorn({grey_128.path(), switches}).output));
    }
    EXPECT_EQ(art_of(kelvorn({checkerboard.path(), "/m", "--fit"}).output), std::string(80 * 25, '\xB2'));
}

TEST(Program, FitLeavesTheBundledExamplesOfAtMostEightyColumnsAsTheyAre)
{
    int narrow = 0;
    for (const BundledCase& c : bundled_cases()) {
        SCOPED_TRACE(c.example + " " + c.switches);
        // "... <examples/NAME> WxHxD to ANSI....": the width after the name.
        const std::size_t at = c.art.find("> ");
        ASSERT_NE(at, std::string::npos);
        if (std::stoi(c.art.substr(at + 2)) > 80) {
            continue;
        }
        const test::RunResult r = run_bundled(c, {"--fit"});
        EXPECT_EQ(r.output, c.art);
        EXPECT_EQ(r.status, 0);
        ++narrow;
    }
    EXPECT_GT(narrow, 0);
}

TEST(Program, FitLeavesNarrowPicturesAsTheyAre)
{
    using test::IffForm;
    std::vector<Rgb> colours;
    for (int k = 0; k < 16; ++k) {
        colours.push_back({static_cast<std::uint8_t>(k * 16), static_cast<std::uint8_t>(255 - k * 9),
                           static_cast<std::uint8_t>((k * 77) % 256)});
    }
    const auto pattern = [](std::size_t w, std::size_t h) {
        std::vector<std::uint8_t> pixels(w * h);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<std::uint8_t>((i * 7 + i / w) % 16);
        }
        return pixels;
    };
    const auto bmp = [&](std::int32_t w, std::int32_t h, std::uint16_t bits) {
        BmpLayout layout{w, h, bits, 0, 40, colours, {}};
        const std::vector<std::uint8_t> pixels = pattern(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
        for (std::int32_t y = 0; y < h; ++y) {
            const auto start = pixels.begin() + static_cast<std::ptrdiff_t>(y) * w;
            layout.rows.emplace_back(start, start + w);
        }
        return test::bmp_file(layout);
    };
    const auto iff = [&](std::uint16_t w, std::uint16_t h, IffForm form, std::uint8_t compression,
                         std::uint8_t masking, std::uint8_t x_aspect, std::uint8_t y_aspect) {
        return test::IffLayout{.width = w,
                               .height = h,
                               .planes = 4,
                               .compression = compression,
                               .masking = masking,
                               .pixels = pattern(w, h),
                               .palette = colours,
                               .form = form,
                               .x_aspect = x_aspect,
                               .y_aspect = y_aspect};
    };
    // Bodies whose data ends inside a row (ILBM: 12.5 rows of 40 bytes) and
    // inside plane 2 (ACBM: 2.5 planes of 400 bytes).
    const auto cut_short = [](const test::IffLayout& layout, std::size_t kept) {
        const test::Bytes body = test::body_data(layout);
        const bool acbm = layout.form == test::IffForm::acbm;
        return test::iff_file_with_size(
            0x7FFFFFFF, test::header_chunks(layout) +
                            test::chunk_with_size(acbm ? "ABIT" : "BODY", static_cast<std::uint32_t>(body.size()),
                                                  test::Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(kept))));
    };
    const struct {
        const char* name;
        test::Bytes file;
    } pictures[] = {
        {"BMP 1 x 1", bmp(1, 1, 8)},
        {"BMP 3 x 1", bmp(3, 1, 8)},
        {"BMP 79 x 3", bmp(79, 3, 8)},
        {"BMP 80 x 50", bmp(80, 50, 8)},
        {"4-bit BMP 33 x 17", bmp(33, 17, 4)},
        {"ILBM 72 x 40, square pixels", test::iff_picture_file(iff(72, 40, IffForm::ilbm, 0, 0, 1, 1))},
        {"ILBM 71 x 41, ByteRun1, a mask, tall pixels (never upscaled)",
         test::iff_picture_file(iff(71, 41, IffForm::ilbm, 1, test::MASK_HAS_MASK, 10, 11))},
        {"ACBM 80 x 13, ByteRun1", test::iff_picture_file(iff(80, 13, IffForm::acbm, 1, 0, 1, 1))},
        {"ILBM cut short in its body", cut_short(iff(72, 40, IffForm::ilbm, 0, 0, 1, 1), 500)},
        {"ACBM cut short in plane 2", cut_short(iff(72, 40, IffForm::acbm, 0, 0, 1, 1), 1000)},
    };
    for (const auto& p : pictures) {
        const TempFile file(p.file);
        for (const char* switches : {"/", "/d", "/m", "/o", "/dom"}) {
            SCOPED_TRACE(std::string(p.name) + " " + switches);
            const test::RunResult kept = kelvorn({file.path(), switches});
            ASSERT_EQ(kept.status, 0);
            const test::RunResult fitted = kelvorn({file.path(), switches, "--fit"});
            EXPECT_EQ(fitted.output, kept.output);
            EXPECT_EQ(fitted.status, 0);
        }
    }
}

}  // namespace
}  // namespace kelvorn
