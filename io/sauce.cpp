#include "io/sauce.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "io/platform.hpp"

namespace kelvorn {

namespace {

constexpr std::size_t TITLE_OFFSET = 7;
constexpr std::size_t TITLE_BYTES = 35;
constexpr std::size_t AUTHOR_OFFSET = 42;
constexpr std::size_t AUTHOR_AND_GROUP_BYTES = 40;
constexpr std::size_t DATE_OFFSET = 82;
constexpr std::size_t FILE_SIZE_OFFSET = 90;
constexpr std::size_t DATA_TYPE_OFFSET = 94;
constexpr std::size_t FILE_TYPE_OFFSET = 95;
constexpr std::size_t WIDTH_OFFSET = 96;
constexpr std::size_t LINES_OFFSET = 98;
constexpr std::size_t FLAGS_OFFSET = 105;
constexpr std::size_t FONT_OFFSET = 106;

constexpr std::uint8_t DATA_TYPE_CHARACTER = 1;
constexpr std::uint8_t FILE_TYPE_ANSI = 1;
constexpr std::uint64_t SCREEN_COLUMNS = 80;
// Bit 0 iCE colour (blink shows a bright background), bits 1-2 the letter spacing (01: 8 pixels), bits 3-4 the aspect ratio
// (01: the legacy stretch of a 320 x 200 screen, 10: square pixels).
constexpr std::uint8_t FLAGS_LEGACY_ASPECT = 0x0A;
constexpr std::uint8_t FLAGS_SQUARE_PIXELS = 0x12;
constexpr std::uint8_t FLAGS_ICE_COLOUR = 0x01;
constexpr std::string_view FONT_NAME = "IBM VGA";

constexpr std::int64_t SECONDS_PER_DAY = 86400;

void put_text(SauceRecord& record, std::size_t offset, std::string_view text)
{
    std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

void put_le16(SauceRecord& record, std::size_t offset, std::uint16_t value)
{
    record[offset] = static_cast<std::uint8_t>(value & 0xFFU);
    record[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(SauceRecord& record, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        record[offset + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFFU);
    }
}

template <typename Narrow>
Narrow clamped(std::uint64_t value)
{
    return static_cast<Narrow>(std::min<std::uint64_t>(value, std::numeric_limits<Narrow>::max()));
}

bool is_separator(char c)
{
#ifdef _WIN32
    // A Windows build reads "pictures\a.bmp" as Windows does; elsewhere a
    // backslash is a letter of the name.
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::string_view base_name(std::string_view path)
{
    const auto last = std::find_if(path.rbegin(), path.rend(), is_separator);
    return path.substr(static_cast<std::size_t>(path.rend() - last));
}

// The base name's bytes, each one outside printable ASCII made "_": a title is
// CP437 text, in which a byte of a UTF-8 letter would be some other letter.
void put_title(SauceRecord& record, std::string_view file_argument)
{
    if (file_argument == "-") {
        return;  // standard input has no name
    }
    const std::string_view name = base_name(file_argument).substr(0, TITLE_BYTES);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        record[TITLE_OFFSET + i] = (c >= 32 && c <= 126) ? c : '_';
    }
}

// Divisions that round toward minus infinity, for times before 1970.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b < 0) ? q - 1 : q;
}

}  // namespace

SauceRecord sauce_record(const SauceInputs& inputs)
{
    SauceRecord record{};
    put_text(record, 0, "SAUCE00");
    std::fill_n(record.begin() + TITLE_OFFSET, TITLE_BYTES + AUTHOR_AND_GROUP_BYTES, ' ');
    static_assert(TITLE_OFFSET + TITLE_BYTES == AUTHOR_OFFSET);
    put_title(record, inputs.file_argument);
    const std::array<char, 8> date = sauce_date_field(inputs.date_seconds);
    put_text(record, DATE_OFFSET, std::string_view(date.data(), date.size()));
    put_le32(record, FILE_SIZE_OFFSET, clamped<std::uint32_t>(inputs.art_bytes));
    record[DATA_TYPE_OFFSET] = DATA_TYPE_CHARACTER;
    record[FILE_TYPE_OFFSET] = FILE_TYPE_ANSI;
    put_le16(record, WIDTH_OFFSET, clamped<std::uint16_t>(std::max(inputs.art_columns, SCREEN_COLUMNS)));
    put_le16(record, LINES_OFFSET, clamped<std::uint16_t>(inputs.art_lines));
    record[FLAGS_OFFSET] = static_cast<std::uint8_t>((inputs.fit ? FLAGS_SQUARE_PIXELS : FLAGS_LEGACY_ASPECT) |
                                                     (inputs.ice ? FLAGS_ICE_COLOUR : 0));
    put_text(record, FONT_OFFSET, FONT_NAME);
    return record;
}

// Days to a date in the Gregorian calendar, counted in 400-year eras of
// 146097 days that begin on 1 March, so that a leap day is the last day of
// its year: within an era every step is a small non-negative number.
CalendarDate utc_date(std::int64_t unix_seconds)
{
    constexpr std::int64_t DAYS_FROM_0000_03_01_TO_1970_01_01 = 719468;
    constexpr std::int64_t DAYS_PER_ERA = 146097;
    const std::int64_t days = floor_div(unix_seconds, SECONDS_PER_DAY) + DAYS_FROM_0000_03_01_TO_1970_01_01;
    const std::int64_t era = floor_div(days, DAYS_PER_ERA);
    const std::int64_t day_of_era = days - era * DAYS_PER_ERA;  // 0 to 146096
    // Less the leap days before it (one in 4 years, none in 100, one in 400;
    // each divisor one day short, so that a leap day stays in its own year),
    // the day of the era counts 365 days a year.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;  // 0 to 399
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;  // 0 to 11
    const int day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
    const int month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
    const std::int64_t year = era * 400 + year_of_era + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

std::array<char, 8> sauce_date_field(std::int64_t unix_seconds)
{
    const CalendarDate date = utc_date(unix_seconds);
    const CalendarDate shown = date.year < 0      ? CalendarDate{0, 1, 1}
                               : date.year > 9999 ? CalendarDate{9999, 12, 31}
                                                  : date;
    const auto digit = [](std::int64_t value) { return static_cast<char>('0' + value % 10); };
    const std::int64_t y = shown.year;
    return {digit(y / 1000), digit(y / 100), digit(y / 10), digit(y),
            digit(shown.month / 10), digit(shown.month), digit(shown.day / 10), digit(shown.day)};
}

std::int64_t current_unix_seconds()
{
    const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::int64_t>(std::chrono::floor<std::chrono::seconds>(since_1970).count());
}

std::int64_t picture_date_seconds(const char* file_argument)
{
    if (std::string_view(file_argument) != "-") {
        if (const std::optional<std::int64_t> modified = platform::modified_seconds(file_argument)) {
            return *modified;
        }
    }
    return current_unix_seconds();
}

}  // namespace kelvorn
