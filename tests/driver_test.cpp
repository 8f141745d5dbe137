// The switch argument.
#include <gtest/gtest.h>

#include "driver/run.hpp"
#include "support/files.hpp"

namespace kelvorn {
namespace {

// Checks how the switch argument is read and how a refused picture is reported. Letters count only
// behind a leading slash, in lower case, in any order and number; other characters are skipped,
// and a null argument sets nothing. The second test runs the whole driver in-process with captured
// output and errors.
TEST(Driver, SwitchLetters)
{
    const struct {
        const char* argument;
        bool dither, offset_down, mono;
    } cases[] = {
        {nullptr, false, false, false},
        {"/d", true, false, false},
        {"/o", false, true, false},
        {"/m", false, false, true},
        {"/dom", true, true, true},
        {"/mmoddo", true, true, true},
        {"/D", false, false, false},
        {"/DOM", false, false, false},
        {"/xmz", false, false, true},
        {"/", false, false, false},
        {"m", false, false, false},
        {"-d", false, false, false},
        {"", false, false, false},
        {"//d", true, false, false},
        {"/ d", true, false, false},
    };
    for (const auto& c : cases) {
        const Options o = read_options(c.argument);
        EXPECT_EQ(o.dither, c.dither) << (c.argument ? c.argument : "(none)");
        EXPECT_EQ(o.offset_down, c.offset_down) << (c.argument ? c.argument : "(none)");
        EXPECT_EQ(o.mono, c.mono) << (c.argument ? c.argument : "(none)");
    }
}

TEST(Driver, AReasonThatNamesANumberSaysIt)
{
    namespace pf = picture_files;
    const test::TempFile ham7(pf::iff_picture_file({.width = 2, .height = 1, .planes = 7, .camg = pf::CAMG_HAM}));
    test::Capture out;
    test::Capture err;
    const char* argv[] = {"kelvorn", ham7.path().c_str(), nullptr};
    // The count of 2 leaves out the closing null, as in main.
    EXPECT_EQ(run_kelvorn(2, argv, out.out(), err.out()), EXIT_BAD_INPUT);
    EXPECT_EQ(err.text(), test::crlf("kelvorn: " + ham7.path() + ": HAM needs 6 or 8 bitplanes and this picture has 7\n"));
}

}  // namespace
}  // namespace kelvorn
