// The SAUCE record behind the art: its 128 bytes, the date from a Unix time,
// and the date of a picture file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <system_error>

#ifdef __linux__
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "io/platform.hpp"
#include "io/sauce.hpp"
#include "support/files.hpp"

namespace kelvorn {
namespace {

// Two digits and a blank for each byte, the last one too, so expected strings end in a blank: 0x2C
// then 0x01 gives "2C 01 ".
std::string hex(const std::uint8_t* bytes, std::size_t n)
{
    static const char* const DIGITS = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += DIGITS[bytes[i] >> 4];
        out += DIGITS[bytes[i] & 15];
        out += ' ';
    }
    return out;
}

// The bytes are read as unsigned: where char is signed, 0xC3 would be negative, and its shifted
// value would index before the start of DIGITS.
std::string hex(std::string_view bytes)
{
    return hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Comparing records as hex makes a failure print both in readable form, zero bytes included.
std::string hex(const SauceRecord& record) { return hex(record.data(), record.size()); }

// The bytes of record from offset on, n of them.
std::string field(const SauceRecord& record, std::size_t offset, std::size_t n)
{
    return std::string(reinterpret_cast<const char*>(record.data() + offset), n);
}

// 19782 whole days of 86400 seconds, plus 43200. Noon keeps the expected day clear of either
// midnight.
constexpr std::int64_t LEAP_DAY_2024_NOON = 1709208000;  // 2024-02-29T12:00:00Z

// The baseline each record test starts from, changing only the inputs it is about. Inputs not
// named here keep their defaults, for which the tests expect 80 columns and flags 0x0A.
SauceInputs short_name_inputs()
{
    return {.file_argument = "a.bmp", .date_seconds = LEAP_DAY_2024_NOON, .art_bytes = 12345, .art_lines = 25};
}

TEST(Sauce, RecordOfAShortName)
{
    using namespace std::string_literals;
    const std::string expected = "SAUCE"s + "00" +
                                 "a.bmp                              " +         // title, 35 bytes
                                 "                    " +                        // author, 20 bytes
                                 "                    " +                        // group, 20 bytes
                                 "20240229" +                                    // date
                                 "\x39\x30\x00\x00"s +                           // 12345 bytes of art
                                 "\x01\x01"s +                                   // character, ANSi
                                 "\x50\x00"s + "\x19\x00"s +                     // 80 columns, 25 lines
                                 "\x00\x00\x00\x00"s + "\x00"s +                 // no numbers, no comments
                                 "\x0A"s +                                       // 8-pixel font, legacy aspect
                                 "IBM VGA" + std::string(15, '\0');              // font, 22 bytes
    // A miscounted run of blanks in the literal stops the test here, before it shows up as a
    // confusing mismatch of records.
    ASSERT_EQ(expected.size(), SAUCE_RECORD_BYTES);
    EXPECT_EQ(hex(sauce_record(short_name_inputs())), hex(expected));
}

// Every name but the title's 35 bytes leaves the record as the short name's.
TEST(Sauce, TitleIsTheBaseNameInPrintableBytes)
{
    // The expected title is what follows the last folder separator, with each byte outside 0x20 to
    // 0x7E turned into "_", then cut to 35 bytes. A three-byte UTF-8 letter thus becomes three
    // underscores. A bare "-" means standard input and gives no title, while "./-" names a real
    // file and keeps its dash.
    const struct {
        const char* name;
        std::string file_argument;
        std::string title;
    } cases[] = {
        {"a short name", "a.bmp", "a.bmp"},
        {"35 bytes fill the title", std::string(31, 'n') + ".bmp", std::string(31, 'n') + ".bmp"},
        {"40 bytes are cut to 35", "abcdefghijklmnopqrstuvwxyz0123456789.bmp", "abcdefghijklmnopqrstuvwxyz012345678"},
        {"a line feed", "a\nb.bmp", "a_b.bmp"},
        {"the ends of printable ASCII", std::string("\x1F \x7E\x7F", 4), "_ ~_"},
        {"UTF-8 letters, each byte", "caf\xC3\xA9 \xE6\x97\xA5.bmp", "caf__ ___.bmp"},
        {"a path with folders", "pictures/2024/a.bmp", "a.bmp"},
        {"an absolute path", "/home/art/dithered.ilbm", "dithered.ilbm"},
        {"a dot folder ahead of a dashed name", "./--x.bmp", "--x.bmp"},
        {"a long name in a folder is cut after the folder",
         "some/folder/abcdefghijklmnopqrstuvwxyz0123456789.bmp", "abcdefghijklmnopqrstuvwxyz012345678"},
        {"standard input", "-", ""},
        {"a file named - in a folder", "./-", "-"},
        {"a path ending in a slash", "pictures/", ""},
        {"an empty argument", "", ""},
#ifdef _WIN32
        {"a backslash separates folders on Windows", "C:\\art\\a.bmp", "a.bmp"},
        {"both separators on Windows", "C:\\art/more\\a.bmp", "a.bmp"},
#else
        {"a backslash is a letter outside Windows", "art\\a.bmp", "art\\a.bmp"},
#endif
    };
    // Serves only for the bytes around the title, which must not depend on the file name.
    const SauceRecord reference = sauce_record(short_name_inputs());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SauceInputs inputs = short_name_inputs();
        inputs.file_argument = c.file_argument;
        const SauceRecord record = sauce_record(inputs);
        // Guards the subtraction below: sizes are unsigned, so a 36-byte title would make 35 - 36
        // wrap to a huge count of blanks.
        ASSERT_LE(c.title.size(), 35U);
        // The padding is blanks, not zeros, so an empty title is 35 blanks.
        EXPECT_EQ(field(record, 7, 35), c.title + std::string(35 - c.title.size(), ' '));
        EXPECT_EQ(hex(record.data(), 7), hex(reference.data(), 7));
        // The title covers bytes 7 to 41, so the rest starts at 42, and 42 + 86 reaches the
        // record's end at 128.
        EXPECT_EQ(hex(record.data() + 42, 86), hex(reference.data() + 42, 86));
    }
}

// Days must be rounded down, not toward zero: -1 / 86400 is 0 in C++, which would put the second
// before the epoch on 1970-01-01 instead of 1969-12-31. The calendar date keeps its true year
// however far out, while the eight-digit field is held between 00000101 and 99991231.
TEST(Sauce, UtcDateOfUnixTime)
{
    // Both ends of the range catch overflow in the day arithmetic; their years, around 292
    // billion, also need more than 32 bits.
    constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    const struct {
        const char* name;
        std::int64_t seconds;
        CalendarDate date;
        const char* field;
    } cases[] = {
        {"the epoch", 0, {1970, 1, 1}, "19700101"},
        {"the last second of the first day", 86399, {1970, 1, 1}, "19700101"},
        {"the second day", 86400, {1970, 1, 2}, "19700102"},
        {"one second before the epoch", -1, {1969, 12, 31}, "19691231"},
        {"one day before the epoch", -86400, {1969, 12, 31}, "19691231"},
        {"one second more", -86401, {1969, 12, 30}, "19691230"},
        {"1900, no leap year", -2208988800, {1900, 1, 1}, "19000101"},
        {"a leap day of a year divisible by 400", 951782400, {2000, 2, 29}, "20000229"},
        {"the day after it", 951868800, {2000, 3, 1}, "20000301"},
        {"a leap day in 1600", -11670998400, {1600, 2, 29}, "16000229"},
        {"a billion seconds", 1000000000, {2001, 9, 9}, "20010909"},
        {"the last second of 32-bit time", 2147483647, {2038, 1, 19}, "20380119"},
        {"the first second past it", 2147483648, {2038, 1, 19}, "20380119"},
        {"2100, no leap year: February ends on the 28th", 4107542399, {2100, 2, 28}, "21000228"},
        {"2100-03-01", 4107542400, {2100, 3, 1}, "21000301"},
        {"the first day of year 1", -62135596800, {1, 1, 1}, "00010101"},
        {"the first day of year 0", -62167219200, {0, 1, 1}, "00000101"},
        {"before year 0: the field's first day", -62167219201, {-1, 12, 31}, "00000101"},
        {"the last second of 9999", 253402300799, {9999, 12, 31}, "99991231"},
        {"past 9999: the field's last day", 253402300800, {10000, 1, 1}, "99991231"},
        {"the largest 64-bit time", MAX, {292277026596, 12, 4}, "99991231"},
        {"the smallest 64-bit time", MIN, {-292277022657, 1, 27}, "00000101"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CalendarDate date = utc_date(c.seconds);
        EXPECT_EQ(date.year, c.date.year);
        EXPECT_EQ(date.month, c.date.month);
        EXPECT_EQ(date.day, c.date.day);
        // Eight characters fill the array with no room for a closing zero, so the string is built
        // from pointer and size.
        const std::array<char, 8> text = sauce_date_field(c.seconds);
        EXPECT_EQ(std::string(text.data(), text.size()), c.field);
        SauceInputs inputs = short_name_inputs();
        inputs.date_seconds = c.seconds;
        // The same text must also reach the record, where the date field starts at byte 82.
        EXPECT_EQ(field(sauce_record(inputs), 82, 8), c.field);
    }
}

// Counts too large for their field must stop at its maximum. Keeping just the low bits would turn
// 0x100000000 bytes or 65536 lines into 0, the same as no art at all.
TEST(Sauce, SizesHeldToTheirFields)
{
    constexpr std::uint64_t HUGE_COUNT = std::numeric_limits<std::uint64_t>::max();
    // Four different byte values show the order: 0x04030201 must be stored as 01 02 03 04, lowest
    // byte first.
    const struct {
        const char* name;
        std::uint64_t art_bytes, art_lines;
        const char* file_size;  // 4 bytes
        const char* lines;      // 2 bytes
    } cases[] = {
        {"nothing", 0, 0, "00 00 00 00 ", "00 00 "},
        {"every byte of each field", 0x04030201, 0x0201, "01 02 03 04 ", "01 02 "},
        {"the largest that fit", 0xFFFFFFFF, 65535, "FF FF FF FF ", "FF FF "},
        {"one more", 0x100000000, 65536, "FF FF FF FF ", "FF FF "},
        {"the largest counts", HUGE_COUNT, HUGE_COUNT, "FF FF FF FF ", "FF FF "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SauceInputs inputs = short_name_inputs();
        inputs.art_bytes = c.art_bytes;
        inputs.art_lines = c.art_lines;
        const SauceRecord record = sauce_record(inputs);
        EXPECT_EQ(hex(record.data() + 90, 4), c.file_size);
        EXPECT_EQ(hex(record.data() + 98, 2), c.lines);
        EXPECT_EQ(hex(record.data() + 96, 2), "50 00 ");  // the width stays 80
    }
}

// TInfo1: 80 columns, or the art's width when it is wider.
TEST(Sauce, WidthOfArtWiderThanEightyColumns)
{
    // 80 is 0x50 and acts as the minimum, even for 0 columns. 300 is 0x012C, so its low byte 2C
    // comes first. 65536 no longer fits two bytes and is held to 65535.
    const struct {
        std::uint64_t columns;
        const char* width;
    } cases[] = {
        {0, "50 00 "}, {40, "50 00 "}, {80, "50 00 "}, {81, "51 00 "}, {300, "2C 01 "}, {65535, "FF FF "},
        {65536, "FF FF "},
    };
    for (const auto& c : cases) {
        SauceInputs inputs = short_name_inputs();
        inputs.art_columns = c.columns;
        // The record is a temporary that lives until the full expression ends; hex has copied its
        // bytes into a string by then.
        EXPECT_EQ(hex(sauce_record(inputs).data() + 96, 2), c.width) << c.columns;
    }
}

TEST(Sauce, FlagsSayTheAspectAndIceColour)
{
    // 0x0A has bits 1 and 3 set, 0x12 has bits 1 and 4: fit trades bit 3 for bit 4 and leaves bit
    // 1 alone. Ice adds 1 to either, giving 0x0B and 0x13, so the two options must combine without
    // disturbing each other.
    const struct {
        const char* name;
        bool fit;
        bool ice;
        std::uint8_t flags;
    } cases[] = {
        {"without --fit: 8-pixel font, legacy aspect", false, false, 0x0A},
        {"with --fit: 8-pixel font, square pixels", true, false, 0x12},
        {"--ice: bit 0, blink as a bright background", false, true, 0x0B},
        {"--ice with --fit", true, true, 0x13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SauceInputs inputs = short_name_inputs();
        inputs.fit = c.fit;
        inputs.ice = c.ice;
        const SauceRecord record = sauce_record(inputs);
        EXPECT_EQ(record[105], c.flags);
        EXPECT_EQ(record[104], 0);  // no comment lines either way
    }
}

// Sets a file's modification time to a Unix time; false where the file system
// cannot hold it. On 32-bit Linux the C++ library sets times through a 32-bit
// time_t and cuts those past 2038 without a word; the kernel's 64-bit call
// sets them.
bool set_modified_seconds(const std::string& path, std::int64_t seconds)
{
#if defined(__linux__) && defined(SYS_utimensat_time64)
    // The first entry is the access time, the second the modification time; the call takes both,
    // so both get the same value. The fields are 64 bits wide to match what this call reads.
    const struct {
        std::int64_t seconds, nanoseconds;
    } times[2] = {{seconds, 0}, {seconds, 0}};
    // AT_FDCWD resolves a relative path against the current folder, as ordinary file calls do.
    return ::syscall(SYS_utimensat_time64, AT_FDCWD, path.c_str(), times, 0) == 0;
#else
    // The file clock may count from another epoch than 1970, so the Unix time goes through
    // from_sys rather than being used as a raw count.
    const std::chrono::sys_seconds when{std::chrono::seconds{seconds}};
    std::error_code error;
    // With an error code the call reports a refused time instead of throwing, which lets the
    // caller skip the case.
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when), error);
    return !error;
#endif
}

TEST(Sauce, PictureDateIsTheFilesModificationTime)
{
    // One value lies below zero and one above 2147483647, the limit of signed 32-bit time: -86400
    // * 365 is 1969-01-01, and 4107542400 is 2100-03-01.
    const struct {
        const char* name;
        std::int64_t seconds;
    } cases[] = {
        {"a billion seconds", 1000000000},
        {"before 1970", -86400 * 365},
        {"past 2038", 4107542400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh file for each case, so no time set earlier carries over; it is removed when the
        // round ends, by continue as well.
        const test::TempFile file(test::text_bytes("art"), ".bmp");
        // Without the skip, the file would still carry the time of its creation and the checks
        // below would fail for a reason unrelated to the code under test.
        if (!set_modified_seconds(file.path(), c.seconds)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": this platform cannot set the time\n";
            continue;
        }
        // An empty optional never equals a number, so a time that could not be read fails here
        // too.
        EXPECT_EQ(platform::modified_seconds(file.path().c_str()), c.seconds);
        EXPECT_EQ(picture_date_seconds(file.path().c_str()), c.seconds);
    }
}

TEST(Sauce, StandardInputAndUnreadableFilesAreDatedNow)
{
    // Only the name is made, not the file. The string must outlive the loop, which holds a pointer
    // into it.
    const std::string missing = test::unique_temp_path("kelvorn-no-such-file", ".bmp").string();
    EXPECT_FALSE(platform::modified_seconds(missing.c_str()).has_value());
    for (const char* argument : {"-", missing.c_str()}) {
        SCOPED_TRACE(argument);
        // The clock may tick during the call, so an exact match would fail now and then. Reading
        // it before and after gives bounds that hold however long the call takes.
        const std::int64_t before = current_unix_seconds();
        const std::int64_t date = picture_date_seconds(argument);
        const std::int64_t after = current_unix_seconds();
        EXPECT_LE(before, date);
        EXPECT_LE(date, after);
    }
}

}  // namespace
}  // namespace kelvorn
