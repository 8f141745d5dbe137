// The platform layer's text conversions, through which every Windows name
// passes: UTF-16 from the wide command line to UTF-8, and back when a file is
// opened.
#include <gtest/gtest.h>

#include "io/platform.hpp"

namespace kelvorn {
namespace {

using platform::utf16_from_utf8;
using platform::utf8_from_utf16;

// Gives two digits and a blank for each byte, so "\xC3\xA9" becomes "C3 A9 ", and a failed
// comparison shows plain ASCII whatever the bytes are.
std::string hex(std::string_view bytes)
{
    static const char* const DIGITS = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, 0xC3 is negative and the shift would index ahead of DIGITS; as
        // unsigned, it gives 12 and 3, hence "C3".
        const auto b = static_cast<unsigned char>(c);
        out += DIGITS[b >> 4];
        out += DIGITS[b & 15];
        out += ' ';
    }
    return out;
}

// A lone surrogate is written in the three-byte form, 0xD800 as ED A0 80, instead of being
// replaced or refused, so that each name in the table comes back unchanged. A high one directly
// before a low one is joined into four bytes.
TEST(Platform, Utf16AndUtf8BothWays)
{
    const struct {
        const char* name;
        std::u16string wide;
        // The case with a NUL gives its length, 3, because a string built from the literal alone
        // would end at "a".
        std::string utf8;
    } cases[] = {
        {"empty", u"", ""},
        {"ASCII with blanks and percent signs", u"a b%s%n.bmp", "a b%s%n.bmp"},
        {"two bytes: e acute", u"caf\u00E9", "caf\xC3\xA9"},
        {"three bytes: Japanese", u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"last of two bytes, first of three", u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {"last of three bytes", u"\uFFFF", "\xEF\xBF\xBF"},
        {"a surrogate pair: four bytes", u"\U0001F3A8", "\xF0\x9F\x8E\xA8"},
        {"the last code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"a lone high surrogate", std::u16string{0xD800}, "\xED\xA0\x80"},
        {"a lone low surrogate", std::u16string{u'a', 0xDFFF}, "a\xED\xBF\xBF"},
        {"two high surrogates, then a low one", std::u16string{0xDBFF, 0xD800, 0xDC00},
         "\xED\xAF\xBF\xF0\x90\x80\x80"},
        {"a low surrogate ahead of a high one", std::u16string{0xDC00, 0xD800}, "\xED\xB0\x80\xED\xA0\x80"},
        {"a NUL inside", std::u16string{u'a', 0, u'b'}, std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(utf8_from_utf16(c.wide)), hex(c.utf8));
        const std::optional<std::u16string> back = utf16_from_utf8(c.utf8);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == c.wide);
    }
}

// Two surrogates in three-byte form are refused only when they make a pair: D800 DC00 is already
// spelt F0 90 80 80, and a second spelling would not survive the way back. In the reverse order,
// the table above accepts them.
TEST(Platform, BytesThatAreNoUtf8NameNoFile)
{
    const struct {
        const char* name;
        // Overlong forms spell a value that fits in fewer bytes: C0 AF would give 2F, a slash, and
        // E0 9F BF would give 7FF, which two bytes hold. F4 90 80 80 would give 110000, one past
        // the last code point.
        std::string bytes;
    } cases[] = {
        {"a stray continuation byte", "a\x80"},
        {"a sequence cut by the end", "caf\xC3"},
        {"a sequence cut by an ASCII byte", "\xE6\x97z"},
        {"overlong two bytes", "\xC0\xAF"},
        {"overlong two bytes, the largest", "\xC1\xBF"},
        {"overlong three bytes", "\xE0\x9F\xBF"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead byte F8", "\xF8\x88\x80\x80\x80"},
        {"lead byte FF", "\xFF"},
        {"a pair spelt as two lone surrogates", "\xED\xA0\x80\xED\xB0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(utf16_from_utf8(c.bytes).has_value());
    }
}

// The name of a locale that setlocale cannot load tells whether the terminal
// was set up for UTF-8.
TEST(Platform, LocaleNamesOfUtf8)
{
    for (const char* name : {"en_GB.UTF-8", "de_DE.utf8", "C.UTF-8", "ja_JP.Utf-8@cjk", "x.UTF_8"}) {
        EXPECT_TRUE(platform::locale_name_is_utf8(name)) << name;
    }
    // The codeset has to stand after a dot and ahead of any "@": a bare "UTF-8" has no dot, and in
    // "ru_RU.KOI8-R@utf8" the codeset is KOI8-R.
    for (const char* name : {"C", "POSIX", "", "en_US", "en_US.ISO-8859-1", "UTF-8", "ru_RU.KOI8-R@utf8", "x.utf16"}) {
        EXPECT_FALSE(platform::locale_name_is_utf8(name)) << name;
    }
}

}  // namespace
}  // namespace kelvorn
