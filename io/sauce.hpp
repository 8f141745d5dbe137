// The SAUCE 00 record that ANSI art viewers read at the end of an .ans file:
// behind the art the byte 26 (SUB), then 128 bytes of title, date, sizes and
// the font the art was drawn for. Numbers are little-endian.
//
//   offset  bytes  field
//        0      5  "SAUCE"
//        5      2  "00"
//        7     35  title: the base name of the file argument
//       42     20  author: spaces
//       62     20  group: spaces
//       82      8  date, CCYYMMDD (UTC)
//       90      4  file size: the bytes ahead of the SUB
//       94      1  data type 1 (character)
//       95      1  file type 1 (ANSi)
//       96      2  width: 80 columns, or the art's when it is wider
//       98      2  the lines of art
//      100      4  two numbers of no meaning for ANSi: 0
//      104      1  comment lines: 0
//      105      1  flags: iCE colour, 8-pixel font, legacy or square aspect
//      106     22  font name, "IBM VGA", zero-padded
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvorn {

inline constexpr std::uint8_t SAUCE_END_OF_ART = 26;  // SUB, the byte between the art and the record
inline constexpr std::size_t SAUCE_RECORD_BYTES = 128;
using SauceRecord = std::array<std::uint8_t, SAUCE_RECORD_BYTES>;

struct SauceInputs {
    std::string_view file_argument;  // as typed; "-" (standard input) gives a blank title
    std::int64_t date_seconds = 0;   // Unix time of the picture's date (picture_date_seconds)
    std::uint64_t art_bytes = 0;     // the bytes ahead of the SUB; more than 2^32 - 1 are written as that
    std::uint64_t art_lines = 0;     // the lines of art, /o's extra one included; more than 65535 are written as that
    std::uint64_t art_columns = 0;   // the cells of a line; the record says 80 for fewer, 65535 at most
    bool fit = false;                // --fit: the art is drawn for square pixels
    bool ice = false;                // --ice: blink stands for a bright background
};

SauceRecord sauce_record(const SauceInputs& inputs);

// A day of the proleptic Gregorian calendar; year 0 is 1 BC.
struct CalendarDate {
    std::int64_t year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// The UTC day of a Unix time, by integer arithmetic on days: the same on every
// platform for every 64-bit time, before 1970 and past 2038 as well.
CalendarDate utc_date(std::int64_t unix_seconds);

// The date field of the record: the UTC day of a Unix time as CCYYMMDD, the
// year held to 0000-9999 (a day before or after that range is written as its
// first or last day).
std::array<char, 8> sauce_date_field(std::int64_t unix_seconds);

// The Unix time now.
std::int64_t current_unix_seconds();

// The date that a picture's record carries: the file's modification time, and
// for standard input ("-") or a file whose time cannot be read, now.
std::int64_t picture_date_seconds(const char* file_argument);

}  // namespace kelvorn
