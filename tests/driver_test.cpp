// The switch argument.
#include <gtest/gtest.h>

#include "driver/run.hpp"

namespace kelvorn {
namespace {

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

}  // namespace
}  // namespace kelvorn
