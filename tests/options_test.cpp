// The command line: the file, the switch argument, the long options and "--",
// and which of help, bad arguments, the version and the conversion wins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.hpp"

namespace kelvorn {
namespace {

// Supplies the first word of the record that describe() builds, so each expected string in the
// table below starts with one of these spellings. Changing a spelling here means changing it in
// the rows too.
const char* action_name(Action action)
{
    // Without a default label, a compiler that warns about unhandled enumerators can point here
    // when Action gains a value.
    switch (action) {
    case Action::Convert:
        return "Convert";
    case Action::ShortHelp:
        return "ShortHelp";
    case Action::LongHelp:
        return "LongHelp";
    case Action::Version:
        return "Version";
    case Action::BadArguments:
        return "BadArguments";
    }
    // Reached only by a value that matches no case. It keeps control from running off the end of a
    // function that must return something, and since no row expects a record beginning with "?",
    // such a value fails its row.
    return "?";
}

// The record as one line, so that a failing row shows every field side by side.
std::string describe(const CommandLine& line)
{
    // The order of the parts is fixed: action, file, flags, width, height, unknown option,
    // conflict. It doesn't depend on the order of typing, so "--sauce --vga --fit --mono --offset
    // --dither a.bmp" still reads "dither offset mono fit vga sauce".
    std::string text = action_name(line.action);
    // A missing file and an empty file name are different results: no argument gives "no file",
    // while the argument "" gives "file <>". The presence test must come before the dereference,
    // and the brackets make an empty name visible.
    text += line.file ? " file <" + *line.file + ">" : " no file";
    // The entries are printed in this order, so reordering them breaks every row that expects two
    // or more flags out of the new order. A new switch needs an entry here, or the rows cannot
    // notice whether it was set.
    const struct {
        bool set;
        const char* name;
    } flags[] = {
        {line.options.dither, "dither"}, {line.options.offset_down, "offset"}, {line.options.mono, "mono"},
        {line.options.fit, "fit"},               {line.options.utf8, "utf8"},                  {line.options.vga, "vga"},
        {line.options.sauce, "sauce"},   {line.options.best, "best"},  {line.options.ice, "ice"},
        {line.options.ans, "ans"},
    };
    // A flag that is off adds nothing, so an expected string also asserts that every flag it
    // leaves out is off. That is how the row for "--ice" with "/dm" proves ice was cancelled while
    // best stayed.
    for (const auto& flag : flags) {
        if (flag.set) {
            text += std::string(" ") + flag.name;
        }
    }
    // Zero means that no width was set. It hides no real value, because the accepted range starts
    // at 1; "--width=0" is refused and its record shows neither a width nor fit.
    if (line.options.width != 0) {
        text += " width " + std::to_string(line.options.width);
    }
    // The number is printed, not the text typed, so "--height=01" has to come out as "height 1".
    if (line.options.height != 0) {
        text += " height " + std::to_string(line.options.height);
    }
    // This is printed whatever the action is, since the option is recorded even when something
    // else wins: "? --dithr" gives "ShortHelp file <?> unknown <--dithr>". With two unknown
    // options the first is the one kept.
    if (!line.unknown_option.empty()) {
        text += " unknown <" + line.unknown_option + ">";
    }
    // Also independent of the action: "--sauce --utf8 --help" is LongHelp and still carries the
    // conflict. Only the error line decides whether the user hears of it.
    if (!line.conflict.empty()) {
        text += " conflict";  // its text is the standard error line's
    }
    // A refused width or height value leaves no mark of its own in this text. "--width=0" and
    // "--width=-80" give the same record, and only the comparison with the error line tells them
    // apart.
    return text;
}

// Builds the argument array as main() would receive it. The array lives only until the return, so
// the record must not point into it; the argument strings themselves belong to the caller.
CommandLine parse(const std::vector<const char*>& arguments)
{
    // The program's name takes the first place, as it does for main(). The row with no arguments
    // expects "no file", which shows that this entry is not taken for the file.
    std::vector<const char*> argv = {"kelvorn"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The language promises main() a null pointer behind the last argument, so the parser may rely
    // on finding one.
    argv.push_back(nullptr);
    // The closing null is left out of the count: {"a.bmp", "/d"} makes four entries and a count of
    // 3. For {nullptr, "a.bmp"} the count is also 3, so the parser must stop at the null inside
    // the range and never reach the name behind it.
    return parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
}

// Each row is checked twice, once for the parsed record and once for the message, because neither
// implies the other. The numbered groups near the end follow the order of precedence, so a row
// that mixes two groups expects the lower number to win. A refused value ranks with the unknown
// options: it beats --help but loses to "?".
TEST(CommandLine, ArgumentsAsTyped)
{
    const struct {
        const char* name;
        // Holds only what follows the program's name; parse() adds that and the closing null.
        std::vector<const char*> arguments;
        const char* expected;    // the record as describe() puts it
        // Empty means that nothing is written, which a BadArguments row may expect as well: "--fit
        // --dither" without a file is refused with no message.
        const char* error_line;  // what goes to standard error
    } cases[] = {
        // The file and the switch argument, as they always were.
        {"no arguments", {}, "BadArguments no file", ""},
        {"a file", {"a.bmp"}, "Convert file <a.bmp>", ""},
        {"a file and /d", {"a.bmp", "/d"}, "Convert file <a.bmp> dither", ""},
        {"a file and /dom", {"a.bmp", "/dom"}, "Convert file <a.bmp> dither offset mono", ""},
        {"capitals in the switch argument are ignored", {"a.bmp", "/DmO"}, "Convert file <a.bmp> mono", ""},
        {"a switch argument without a slash sets nothing", {"a.bmp", "dom"}, "Convert file <a.bmp>", ""},
        {"arguments behind the switch argument are ignored", {"a.bmp", "/d", "/m", "b.bmp"},
         "Convert file <a.bmp> dither", ""},
        {"an empty file argument", {""}, "Convert file <>", ""},
        {"a null pointer ends the arguments", {nullptr, "a.bmp"}, "BadArguments no file", ""},
        {"a file argument beginning with a slash", {"/?"}, "Convert file </?>", ""},

        // Each long option alone, then all of them together.
        {"--dither", {"a.bmp", "--dither"}, "Convert file <a.bmp> dither", ""},
        {"--offset", {"a.bmp", "--offset"}, "Convert file <a.bmp> offset", ""},
        {"--mono", {"a.bmp", "--mono"}, "Convert file <a.bmp> mono", ""},
        {"--fit", {"a.bmp", "--fit"}, "Convert file <a.bmp> fit", ""},
        {"--utf8", {"a.bmp", "--utf8"}, "Convert file <a.bmp> utf8", ""},
        {"--vga", {"a.bmp", "--vga"}, "Convert file <a.bmp> vga", ""},
        {"--sauce", {"a.bmp", "--sauce"}, "Convert file <a.bmp> sauce", ""},
        {"--best", {"a.bmp", "--best"}, "Convert file <a.bmp> best", ""},
        {"--ice is --best with bright backgrounds", {"--ice", "a.bmp"}, "Convert file <a.bmp> best ice", ""},
        {"/m cancels --ice, not --best", {"--ice", "a.bmp", "/dm"}, "Convert file <a.bmp> dither mono best", ""},
        {"--mono cancels --ice", {"--mono", "--ice", "a.bmp"}, "Convert file <a.bmp> mono best", ""},
        {"every option but --sauce", {"--dither", "--offset", "--mono", "--fit", "--utf8", "--vga", "a.bmp"},
         "Convert file <a.bmp> dither offset mono fit utf8 vga", ""},
        {"every option but --utf8", {"--sauce", "--vga", "--fit", "--mono", "--offset", "--dither", "a.bmp"},
         "Convert file <a.bmp> dither offset mono fit vga sauce", ""},
        {"an option twice", {"--fit", "a.bmp", "--fit"}, "Convert file <a.bmp> fit", ""},

        // Options stand anywhere; the switch argument is the plain argument behind the file.
        {"options before and after the file", {"--fit", "a.bmp", "--vga"}, "Convert file <a.bmp> fit vga", ""},
        {"the switch argument behind options", {"--fit", "a.bmp", "--vga", "/o"},
         "Convert file <a.bmp> offset fit vga", ""},
        {"an option between the file and the switch argument", {"a.bmp", "--sauce", "/m"},
         "Convert file <a.bmp> mono sauce", ""},
        {"long options and switch letters together", {"--dither", "a.bmp", "/m"},
         "Convert file <a.bmp> dither mono", ""},
        {"a long option and its switch letter", {"a.bmp", "/d", "--dither"}, "Convert file <a.bmp> dither", ""},

        // Single-dash arguments are plain ones.
        {"- is standard input", {"-"}, "Convert file <->", ""},
        {"- with a switch argument", {"-", "/m"}, "Convert file <-> mono", ""},
        {"-x.bmp is a file", {"-x.bmp"}, "Convert file <-x.bmp>", ""},
        {"-x is a file", {"-x", "/d"}, "Convert file <-x> dither", ""},
        {"./--x.bmp is a file", {"./--x.bmp"}, "Convert file <./--x.bmp>", ""},
        {"a single-dash switch argument sets nothing", {"a.bmp", "-d"}, "Convert file <a.bmp>", ""},
        {"a single-dash argument takes the switch argument's place", {"a.bmp", "-x", "/d"}, "Convert file <a.bmp>", ""},
        {"-h behind the file is the switch argument", {"a.bmp", "-h"}, "Convert file <a.bmp>", ""},

        // "--" ends the options.
        {"-- alone", {"--"}, "BadArguments no file", ""},
        {"a file after --", {"--", "a.bmp", "/d"}, "Convert file <a.bmp> dither", ""},
        {"a known option after -- is a file", {"--", "--fit"}, "Convert file <--fit>", ""},
        {"an unknown option after -- is a file", {"--fit", "--", "--x.bmp", "/d"},
         "Convert file <--x.bmp> dither fit", ""},
        {"an option after -- is the switch argument", {"a.bmp", "--", "--mono"}, "Convert file <a.bmp>", ""},
        {"--help after -- is a file", {"--", "--help"}, "Convert file <--help>", ""},
        {"--version after -- is a file", {"a.bmp", "--", "--version"}, "Convert file <a.bmp>", ""},
        {"- after -- is still standard input", {"--", "-"}, "Convert file <->", ""},
        {"-h after -- is a file", {"--", "-h"}, "Convert file <-h>", ""},
        {"a second -- is a file", {"--", "--"}, "Convert file <-->", ""},
        {"a slash switch argument after --", {"--", "/d"}, "Convert file </d>", ""},

        // Unknown options.
        {"an unknown option before the file", {"--dithr", "a.bmp"},
         "BadArguments file <a.bmp> unknown <--dithr>", "kelvorn: unknown option --dithr; did you mean --dither?\n"},
        {"an unknown option behind the switch argument", {"a.bmp", "/d", "--dithr"},
         "BadArguments file <a.bmp> dither unknown <--dithr>", "kelvorn: unknown option --dithr; did you mean --dither?\n"},
        {"the first of two unknown options", {"--x", "--y"}, "BadArguments no file unknown <--x>",
         "kelvorn: unknown option --x; did you mean --fit?\n"},
        {"a known option with a value", {"a.bmp", "--fit=yes"}, "BadArguments file <a.bmp> unknown <--fit=yes>",
         "kelvorn: unknown option --fit=yes; did you mean --fit?\n"},
        {"options are lower case", {"a.bmp", "--DITHER"}, "BadArguments file <a.bmp> unknown <--DITHER>",
         "kelvorn: unknown option --DITHER; did you mean --dither?\n"},
        {"three dashes", {"---"}, "BadArguments no file unknown <--->", "kelvorn: unknown option ---; did you mean --fit?\n"},
        {"an unknown option ahead of --", {"--helpme", "--", "a.bmp"}, "BadArguments file <a.bmp> unknown <--helpme>",
         "kelvorn: unknown option --helpme; did you mean --help?\n"},

        // The nearest known option, by the letters to put in, take out or change.
        {"a letter missing", {"--utf"}, "BadArguments no file unknown <--utf>",
         "kelvorn: unknown option --utf; did you mean --utf8?\n"},
        {"letters changed", {"--widht=3"}, "BadArguments no file unknown <--widht=3>",
         "kelvorn: unknown option --widht=3; did you mean --width?\n"},

        // --ans, --width and --height.
        {"--ans", {"a.bmp", "--ans"}, "Convert file <a.bmp> ans", ""},
        {"--width N implies --fit", {"a.bmp", "--width", "120"}, "Convert file <a.bmp> fit width 120", ""},
        {"--height=N", {"--height=30", "a.bmp"}, "Convert file <a.bmp> fit height 30", ""},
        {"both, with leading zeros", {"--width", "0065535", "--height=01", "a.bmp"},
         "Convert file <a.bmp> fit width 65535 height 1", ""},
        {"the last of a repeated one wins", {"--width", "10", "a.bmp", "--width=20"}, "Convert file <a.bmp> fit width 20",
         ""},
        {"the value is the next argument, -- too", {"--width", "--", "a.bmp"}, "BadArguments file <a.bmp>",
         "kelvorn: --width wants a number from 1 to 65535, not \"--\"\n"},
        {"the value may look like a file", {"--height", "a.bmp"}, "BadArguments no file",
         "kelvorn: --height wants a number from 1 to 65535, not \"a.bmp\"\n"},
        {"no value at the end", {"a.bmp", "--width"}, "BadArguments file <a.bmp>",
         "kelvorn: --width wants a number from 1 to 65535\n"},
        {"an empty value", {"a.bmp", "--width="}, "BadArguments file <a.bmp>",
         "kelvorn: --width wants a number from 1 to 65535, not \"\"\n"},
        {"0", {"a.bmp", "--width=0"}, "BadArguments file <a.bmp>",
         "kelvorn: --width wants a number from 1 to 65535, not \"0\"\n"},
        {"65536", {"a.bmp", "--height", "65536"}, "BadArguments file <a.bmp>",
         "kelvorn: --height wants a number from 1 to 65535, not \"65536\"\n"},
        {"a huge number", {"a.bmp", "--height", "99999999999999999999999"}, "BadArguments file <a.bmp>",
         "kelvorn: --height wants a number from 1 to 65535, not \"99999999999999999999999\"\n"},
        {"a sign", {"a.bmp", "--width", "+80"}, "BadArguments file <a.bmp>",
         "kelvorn: --width wants a number from 1 to 65535, not \"+80\"\n"},
        {"a minus", {"a.bmp", "--width=-80"}, "BadArguments file <a.bmp>",
         "kelvorn: --width wants a number from 1 to 65535, not \"-80\"\n"},
        {"blanks", {"a.bmp", "--width", " 80"}, "BadArguments file <a.bmp>",
         "kelvorn: --width wants a number from 1 to 65535, not \" 80\"\n"},
        {"a bad value, then an unknown option: the first is told", {"--width=x", "--dithr", "a.bmp"},
         "BadArguments file <a.bmp> unknown <--dithr>", "kelvorn: --width wants a number from 1 to 65535, not \"x\"\n"},
        {"an unknown option, then a bad value", {"--dithr", "--width=x", "a.bmp"},
         "BadArguments file <a.bmp> unknown <--dithr>", "kelvorn: unknown option --dithr; did you mean --dither?\n"},
        {"a bad value wins over --help", {"--help", "--height=0"}, "BadArguments no file",
         "kelvorn: --height wants a number from 1 to 65535, not \"0\"\n"},
        {"? wins over a bad value", {"--height=0", "?"}, "ShortHelp file <?>", ""},
        {"--width after -- is a file", {"--", "--width", "3"}, "Convert file <--width>", ""},

        // 1. A file argument beginning with "?" is the short help, whatever else stands there.
        {"?", {"?"}, "ShortHelp file <?>", ""},
        {"?x with more behind it", {"?x", "/d", "x"}, "ShortHelp file <?x> dither", ""},
        {"? before an unknown option", {"?", "--dithr"}, "ShortHelp file <?> unknown <--dithr>", ""},
        {"? after an unknown option", {"--dithr", "?"}, "ShortHelp file <?> unknown <--dithr>", ""},
        {"? with --help", {"--help", "?"}, "ShortHelp file <?>", ""},
        {"? with --version", {"?", "--version"}, "ShortHelp file <?>", ""},
        {"? with --sauce and --utf8", {"--sauce", "--utf8", "?"}, "ShortHelp file <?> utf8 sauce conflict", ""},
        {"? after --", {"--", "?x"}, "ShortHelp file <?x>", ""},
        {"? as the switch argument", {"a.bmp", "?"}, "Convert file <a.bmp>", ""},
        // 2. An unknown option, ahead of the long help.
        {"--help with an unknown option", {"--help", "--dithr"},
         "BadArguments no file unknown <--dithr>", "kelvorn: unknown option --dithr; did you mean --dither?\n"},
        {"-h with an unknown option", {"-h", "--dithr"},
         "BadArguments file <-h> unknown <--dithr>", "kelvorn: unknown option --dithr; did you mean --dither?\n"},
        {"--version with an unknown option", {"--version", "--dithr"},
         "BadArguments no file unknown <--dithr>", "kelvorn: unknown option --dithr; did you mean --dither?\n"},
        // 3. --help, or -h as the file argument.
        {"--help", {"--help"}, "LongHelp no file", ""},
        {"-h", {"-h"}, "LongHelp file <-h>", ""},
        {"-h with a switch argument", {"-h", "/m"}, "LongHelp file <-h> mono", ""},
        {"--help behind a file", {"a.bmp", "--help"}, "LongHelp file <a.bmp>", ""},
        {"--help with --version", {"--version", "--help"}, "LongHelp no file", ""},
        {"-h with --version", {"--version", "-h"}, "LongHelp file <-h>", ""},
        {"--help with --sauce and --utf8", {"--sauce", "--utf8", "--help"}, "LongHelp no file utf8 sauce conflict", ""},
        // 4. --version.
        {"--version", {"--version"}, "Version no file", ""},
        {"--version behind a file", {"a.bmp", "/d", "--version"}, "Version file <a.bmp> dither", ""},
        {"--version with --sauce and --utf8", {"--utf8", "--version", "--sauce"},
         "Version no file utf8 sauce conflict", ""},
        // 5. --sauce with --utf8.
        {"--sauce with --utf8", {"--sauce", "a.bmp", "--utf8"}, "BadArguments file <a.bmp> utf8 sauce conflict",
         "kelvorn: --sauce writes CP437 art and cannot be combined with --utf8\n"},
        {"--sauce with --utf8 and no file", {"--utf8", "--sauce"}, "BadArguments no file utf8 sauce conflict",
         "kelvorn: --sauce writes CP437 art and cannot be combined with --utf8\n"},
        // 6. No file argument.
        {"options without a file", {"--fit", "--dither"}, "BadArguments no file dither fit", ""},
    };
    for (const auto& c : cases) {
        // Puts the row's name into the failure output, since every row fails at the same two
        // source lines.
        SCOPED_TRACE(c.name);
        const CommandLine line = parse(c.arguments);
        // Both checks are EXPECT, so a wrong record doesn't hide a wrong message, and the rows
        // behind a failing one still run.
        EXPECT_EQ(describe(line), c.expected);
        // Needed to see which mistake came first. "--width=x --dithr" and "--dithr --width=x"
        // yield the same record, but the message is about the width in the first case and about
        // --dithr in the second.
        EXPECT_EQ(standard_error_line(line), c.error_line);
    }
}

// The function answers with the corrected option when a word is a long option's full name behind a
// single dash, and with an empty text otherwise.
TEST(CommandLine, ALongOptionMissingADash)
{
    EXPECT_EQ(long_option_missing_a_dash("-fit"), "--fit");
    EXPECT_EQ(long_option_missing_a_dash("-utf8"), "--utf8");
    // An option that takes a value is matched by its bare name too.
    EXPECT_EQ(long_option_missing_a_dash("-height"), "--height");
    EXPECT_EQ(long_option_missing_a_dash("-version"), "--version");
    // The near misses: both dashes present, no dash, a dash alone, an unknown letter, a name one
    // letter short, one letter too long, and nothing. Unlike the suggestions for unknown options,
    // this match must be exact, so "-fi" and "-fitt" give nothing.
    for (const char* word : {"--fit", "fit", "-", "-x", "-fi", "-fitt", ""}) {
        // The word is added to the message because the loop has no trace to name it.
        EXPECT_EQ(long_option_missing_a_dash(word), "") << word;
    }
}

// The long help is read in an 80-column terminal, as CP437 or UTF-8 alike.
TEST(CommandLine, OptionHelpLinesFitTheScreen)
{
    for (const std::string_view line : OPTION_HELP_LINES) {
        SCOPED_TRACE(line);
        // At most 79 characters, so that a line never fills the last column, where many terminals
        // would wrap. The size counts bytes, which equals columns only because the next check
        // admits nothing but printable ASCII.
        EXPECT_LT(line.size(), 80U);
        for (const char c : line) {
            // Codes 32 to 126 are the same single bytes in CP437 and UTF-8, and the range also
            // keeps out tabs and line feeds. Where char is signed, the byte 0xC3 is -61 and fails
            // the lower bound; where it is unsigned, it is 195 and fails the upper one. The two
            // casts print 195 in both cases.
            EXPECT_TRUE(c >= 32 && c <= 126) << static_cast<int>(static_cast<unsigned char>(c));
        }
    }
}

}  // namespace
}  // namespace kelvorn
