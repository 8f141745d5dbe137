#include "loaders/other_formats.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace kelvorn {

namespace {

// A format that is not read, and the test of its signature.
struct OtherFormat {
    std::string_view name;
    bool (*matches)(std::span<const std::uint8_t> first);
};

bool starts_with(std::span<const std::uint8_t> first, std::size_t offset, std::string_view bytes)
{
    if (first.size() < offset + bytes.size()) {
        return false;
    }
    return std::equal(bytes.begin(), bytes.end(), first.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool is_webp(std::span<const std::uint8_t> f) { return starts_with(f, 0, "RIFF") && starts_with(f, 8, "WEBP"); }

// Classic TIFF (42) and BigTIFF (43), in either byte order.
bool is_tiff(std::span<const std::uint8_t> f)
{
    using namespace std::string_view_literals;
    return starts_with(f, 0, "II*\0"sv) || starts_with(f, 0, "MM\0*"sv) || starts_with(f, 0, "II+\0"sv) ||
           starts_with(f, 0, "MM\0+"sv);
}

// PCX has no magic word: a manufacturer byte 10, a version of 0 or 2 to 5,
// an encoding of 0 or 1 and 1, 2, 4 or 8 bits per plane.
bool is_pcx(std::span<const std::uint8_t> f)
{
    if (f.size() < 4 || f[0] != 0x0A) {
        return false;
    }
    const bool version = f[1] == 0 || (f[1] >= 2 && f[1] <= 5);
    const bool bits = f[3] == 1 || f[3] == 2 || f[3] == 4 || f[3] == 8;
    return version && f[2] <= 1 && bits;
}

bool is_psd(std::span<const std::uint8_t> f) { return starts_with(f, 0, "8BPS"); }
bool is_qoi(std::span<const std::uint8_t> f) { return starts_with(f, 0, "qoif"); }

bool is_jpeg_xl(std::span<const std::uint8_t> f)
{
    using namespace std::string_view_literals;
    return starts_with(f, 0, "\xFF\x0A"sv) || starts_with(f, 0, "\0\0\0\x0CJXL \r\n\x87\n"sv);
}

bool is_jpeg_2000(std::span<const std::uint8_t> f)
{
    using namespace std::string_view_literals;
    return starts_with(f, 0, "\0\0\0\x0CjP  \r\n\x87\n"sv) || starts_with(f, 0, "\xFF\x4F\xFF\x51"sv);
}

// An ISO media file ("ftyp" at offset 4) whose major brand is a picture's.
bool has_brand(std::span<const std::uint8_t> f, std::initializer_list<std::string_view> brands)
{
    return starts_with(f, 4, "ftyp") &&
           std::any_of(brands.begin(), brands.end(), [&](std::string_view brand) { return starts_with(f, 8, brand); });
}
bool is_avif(std::span<const std::uint8_t> f) { return has_brand(f, {"avif", "avis"}); }
bool is_heif(std::span<const std::uint8_t> f) { return has_brand(f, {"heic", "heix", "hevc", "hevx", "mif1", "msf1"}); }

// P1 to P7, then a blank, a tab or a line end.
bool is_netpbm(std::span<const std::uint8_t> f)
{
    return f.size() >= 3 && f[0] == 'P' && f[1] >= '1' && f[1] <= '7' &&
           (f[2] == ' ' || f[2] == '\t' || f[2] == '\n' || f[2] == '\r');
}

// PNG, JPEG and GIF are read: their readers name their own refusals.
constexpr std::array<OtherFormat, 10> OTHER_FORMATS = {{
    {"a WebP picture", is_webp},
    {"a TIFF picture", is_tiff},
    {"a PCX picture", is_pcx},
    {"a Photoshop picture", is_psd},
    {"a QOI picture", is_qoi},
    {"a JPEG XL picture", is_jpeg_xl},
    {"a JPEG 2000 picture", is_jpeg_2000},
    {"an AVIF picture", is_avif},
    {"a HEIF picture", is_heif},
    {"a netpbm picture (PBM, PGM, PPM or PAM)", is_netpbm},
}};

}  // namespace

std::size_t other_format_of(std::span<const std::uint8_t> first)
{
    const auto found = std::find_if(OTHER_FORMATS.begin(), OTHER_FORMATS.end(),
                                    [&](const OtherFormat& format) { return format.matches(first); });
    return static_cast<std::size_t>(found - OTHER_FORMATS.begin());
}

std::string_view other_format_name(std::size_t index)
{
    return index < OTHER_FORMATS.size() ? OTHER_FORMATS[index].name : "a picture";
}

LoadFailure refusal_of_other_input(InputStream& stream)
{
    stream.seek_absolute(0);
    std::array<std::uint8_t, SIGNATURE_BYTES> first{};
    std::size_t count = 0;
    while (count < first.size() && !stream.at_end()) {
        first[count++] = stream.read_byte();
    }
    if (stream.failed()) {
        return {Refusal::ReadError};
    }
    if (count == 0) {
        return {Refusal::IsEmpty};
    }
    const std::size_t format = other_format_of(std::span(first.data(), count));
    if (format < OTHER_FORMATS.size()) {
        return {Refusal::OtherFormat, static_cast<std::int64_t>(format)};
    }
    return {Refusal::NotAPicture};
}

}  // namespace kelvorn
