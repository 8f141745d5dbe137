/*
 * Turns FIELD=VALUE strings and a byte stream into the bytes of a BMP or IFF file.
 * described_picture splits the strings into a map; bmp or iff then moves the known fields into a
 * layout, cuts palette, pixels and any mask from the input in that order, and hands the layout to
 * the file builder. One Reading passes through the helpers and carries unused fields, input
 * position and first error. The field helpers return false on failure, so a chain joined by ||
 * stops at the first one; no_fields_left has to end that chain.
 */
#include "tools/picture_description.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>

namespace kelvorn::picture_files {

namespace {

// The FIELD=VALUE arguments, removed one by one as they are used, so that
// whatever is left over is a misspelt or misplaced field.
using Fields = std::map<std::string, std::string, std::less<>>;

// What is being read: the fields not yet used, the input and the first error.
struct Reading {
    Fields fields;
    const Bytes& input;
    // Bytes already taken; never more than input.size(), which take_bytes relies on when it
    // subtracts.
    std::size_t position = 0;
    std::string error{};

    // Keeps the first message only and returns false in either case, so a helper can report and
    // leave in one return.
    bool fail(std::string message)
    {
        if (error.empty()) {
            error = std::move(message);
        }
        return false;
    }
};

// Reads a decimal or 0x number. The minus sign is taken off before the prefix is looked for, so
// -0x10 gives -16. Trailing characters, as in 12a, an empty text and a value beyond 64 signed bits
// give none.
std::optional<std::int64_t> parse_number(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Takes field `name` into `target`, checking its range; an absent field leaves
// `target` as it is.
template <typename T>
bool take(Reading& r, std::string_view name, T& target)
{
    const auto found = r.fields.find(name);
    if (found == r.fields.end()) {
        return true;
    }
    const std::optional<std::int64_t> value = parse_number(found->second);
    using Limits = std::numeric_limits<T>;
    // Compared in 64 bits before the cast, so 256 for an 8-bit field is an error and not 0. T has
    // to be a type whose limits fit std::int64_t.
    if (!value || *value < static_cast<std::int64_t>(Limits::min()) ||
        *value > static_cast<std::int64_t>(Limits::max())) {
        return r.fail(std::string(name) + ": not a number that fits: " + found->second);
    }
    target = static_cast<T>(*value);
    r.fields.erase(found);
    return true;
}

// Presence is tested first, because the plain take also returns true for an absent field and the
// target would then be set to 0 instead of staying unset.
template <typename T>
bool take(Reading& r, std::string_view name, std::optional<T>& target)
{
    if (!r.fields.contains(name)) {
        return true;
    }
    T value{};
    if (!take(r, name, value)) {
        return false;
    }
    target = value;
    return true;
}

bool take_flag(Reading& r, std::string_view name, bool& target)
{
    std::uint8_t value = target ? 1 : 0;
    if (!take(r, name, value)) {
        return false;
    }
    if (value > 1) {
        return r.fail(std::string(name) + " is 0 or 1");
    }
    target = value == 1;
    return true;
}

// Takes a field whose value is a word: true when it is `word`, false when it
// is `other` or absent.
bool take_word(Reading& r, std::string_view name, std::string_view word, std::string_view other, bool& target)
{
    const auto found = r.fields.find(name);
    if (found == r.fields.end()) {
        return true;
    }
    if (found->second != word && found->second != other) {
        return r.fail(std::string(name) + " is " + std::string(word) + " or " + std::string(other));
    }
    target = found->second == word;
    r.fields.erase(found);
    return true;
}

// Names the leftover field that sorts first. Called before the known fields were taken, it would
// report valid ones as unknown.
bool no_fields_left(Reading& r)
{
    return r.fields.empty() || r.fail("unknown field " + r.fields.begin()->first);
}

// The next n bytes of the input, or none when it ends before them.
std::optional<Bytes> take_bytes(Reading& r, std::uint64_t n, std::string_view what)
{
    // Comparing with the bytes that remain avoids the sum position + n, which could wrap for a
    // huge n.
    if (n > r.input.size() - r.position) {
        r.fail("the input ends inside the " + std::string(what));
        return std::nullopt;
    }
    const auto begin = r.input.begin() + static_cast<std::ptrdiff_t>(r.position);
    r.position += static_cast<std::size_t>(n);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(n));
}

// The byte count is a 64-bit product, since three times a large colour count can exceed 32 bits.
// With 0 colours the palette is empty and nothing is read.
std::optional<std::vector<Rgb>> take_palette(Reading& r, std::uint32_t colours)
{
    const std::optional<Bytes> bytes = take_bytes(r, std::uint64_t{colours} * 3, "palette");
    if (!bytes) {
        return std::nullopt;
    }
    std::vector<Rgb> palette(colours);
    for (std::size_t k = 0; k < palette.size(); ++k) {
        palette[k] = Rgb{(*bytes)[3 * k], (*bytes)[3 * k + 1], (*bytes)[3 * k + 2]};
    }
    return palette;
}

// Takes a list of numbers separated by commas, such as masks=0xF800,0x7E0,0x1F.
bool take_list(Reading& r, std::string_view name, std::vector<std::uint32_t>& target)
{
    const auto found = r.fields.find(name);
    if (found == r.fields.end()) {
        return true;
    }
    std::string_view rest = found->second;
    while (!rest.empty()) {
        // Without a comma, min turns npos into the length of the rest. For 0xF800,0x7E0 the comma
        // is at 6: six characters are parsed and seven dropped. An empty element, as in 1,,2,
        // fails in parse_number.
        const std::size_t comma = std::min(rest.find(','), rest.size());
        const std::optional<std::int64_t> value = parse_number(rest.substr(0, comma));
        if (!value || *value < 0 || *value > std::int64_t{UINT32_MAX}) {
            return r.fail(std::string(name) + ": not a list of numbers that fit: " + found->second);
        }
        target.push_back(static_cast<std::uint32_t>(*value));
        rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    r.fields.erase(found);
    return true;
}

std::optional<Bytes> bmp(Reading& r)
{
    BmpLayout layout;
    std::uint32_t colours = 0;
    bool size_of_pixels = false;
    // The word pixels is no number, so it is taken out before the numeric take of size_image can
    // reject it; the value follows once the dimensions are known.
    if (const auto found = r.fields.find("size_image"); found != r.fields.end() && found->second == "pixels") {
        size_of_pixels = true;
        r.fields.erase(found);
    }
    if (!take(r, "width", layout.width) || !take(r, "height", layout.height) || !take(r, "bits", layout.bits) ||
        !take(r, "compression", layout.compression) || !take(r, "info_size", layout.info_size) ||
        !take(r, "colours", colours) || !take(r, "clr_used", layout.clr_used) ||
        !take(r, "palette_entries", layout.palette_entries) || !take(r, "gap", layout.gap) ||
        !take(r, "gap_byte", layout.gap_byte) || !take(r, "off_bits", layout.off_bits) ||
        !take_flag(r, "top_down", layout.top_down) || !take(r, "size_image", layout.size_image) ||
        !take(r, "pixels_per_metre", layout.pixels_per_metre) ||
        !take(r, "palette_entry_size", layout.palette_entry_size) || !take_list(r, "masks", layout.masks) ||
        !no_fields_left(r)) {
        return std::nullopt;
    }
    if (layout.width < 0 || layout.height < 0) {
        r.fail("width and height are not negative here (top_down=1 writes a negative height)");
        return std::nullopt;
    }
    // A row of width pixels, of one byte each up to 8 bits, else of the bytes that hold a pixel.
    const std::uint64_t pixel_bytes = layout.bits > 8 ? (layout.bits + 7U) / 8U : 1U;
    // 24 bits and width 5 give 15 bytes, without the padding that the file's rows get; 4 bits and
    // width 5 give 5 bytes, one index each.
    const std::uint64_t row_bytes = static_cast<std::uint64_t>(layout.width) * pixel_bytes;
    const auto height = static_cast<std::uint64_t>(layout.height);
    std::optional<std::vector<Rgb>> palette = take_palette(r, colours);
    std::optional<Bytes> pixels = palette ? take_bytes(r, row_bytes * height, "pixels") : std::nullopt;
    if (!pixels) {
        return std::nullopt;
    }
    layout.palette = std::move(*palette);
    for (std::uint64_t y = 0; y < height; ++y) {
        const auto row = pixels->begin() + static_cast<std::ptrdiff_t>(y * row_bytes);
        layout.rows.emplace_back(row, row + static_cast<std::ptrdiff_t>(row_bytes));
    }
    if (size_of_pixels) {
        // Uses the padded stride, not row_bytes: 24 bits, width 5 and height 2 give 16 × 2 = 32.
        layout.size_image = static_cast<std::uint32_t>(bmp_stride(layout.bits, layout.width) * height);
    }
    return bmp_file(layout);
}

// mask=given only makes the input hold mask values; whether a mask is written depends on masking
// and on the form.
std::optional<Bytes> iff(Reading& r, IffForm form)
{
    IffLayout layout{.form = form};
    std::uint32_t colours = 0;
    bool mask_given = false;
    if (!take(r, "width", layout.width) || !take(r, "height", layout.height) || !take(r, "planes", layout.planes) ||
        !take(r, "compression", layout.compression) || !take(r, "masking", layout.masking) ||
        !take(r, "colours", colours) || !take(r, "camg", layout.camg) ||
        !take_word(r, "mask", "given", "ones", mask_given) || !no_fields_left(r)) {
        return std::nullopt;
    }
    const std::uint64_t pixel_count = std::uint64_t{layout.width} * layout.height;
    const std::uint32_t pixel_bytes = layout.planes <= 8 ? 1U : (layout.planes + 7U) / 8;
    std::optional<std::vector<Rgb>> palette = take_palette(r, colours);
    std::optional<Bytes> values = palette ? take_bytes(r, pixel_count * pixel_bytes, "pixels") : std::nullopt;
    // Without mask=given the mask is empty, which stands for all bits set and is no failure. After
    // a failed pixel read the same branch keeps the input from being read further.
    std::optional<Bytes> mask = values && mask_given ? take_bytes(r, pixel_count, "mask") : Bytes{};
    if (!values || !mask) {
        return std::nullopt;
    }
    layout.palette = std::move(*palette);
    if (pixel_bytes == 1) {
        layout.pixels = std::move(*values);
    } else {
        // Joins each pixel's bytes, low byte first: with 24 planes the bytes 0x11, 0x22, 0x33
        // become 0x332211, so plane 0 is bit 0 of the first byte.
        layout.deep_pixels.assign(static_cast<std::size_t>(pixel_count), 0);
        for (std::size_t i = 0; i < values->size(); ++i) {
            layout.deep_pixels[i / pixel_bytes] |= std::uint32_t{(*values)[i]} << (8 * (i % pixel_bytes));
        }
    }
    layout.mask = std::move(*mask);
    return iff_picture_file(layout);
}

}  // namespace

std::optional<Bytes> described_picture(std::string_view kind, const std::vector<std::string>& fields,
                                       const Bytes& input, std::string& error)
{
    Reading r{.fields = {}, .input = input};
    for (const std::string& field : fields) {
        const std::size_t equals = field.find('=');
        // Splits at the first equals sign, so a value may hold others; emplace shows a repeated
        // name by not inserting it.
        if (equals == std::string::npos || !r.fields.emplace(field.substr(0, equals), field.substr(equals + 1)).second) {
            r.fail("not FIELD=VALUE, or given twice: " + field);
        }
    }
    std::optional<Bytes> file;
    if (!r.error.empty()) {
        // the fields are wrong already
    } else if (kind == "bmp") {
        file = bmp(r);
    } else if (kind == "ilbm" || kind == "acbm" || kind == "pbm") {
        file = iff(r, kind == "ilbm" ? IffForm::ilbm : kind == "acbm" ? IffForm::acbm : IffForm::pbm);
    } else {
        r.fail("the kind is bmp, ilbm, acbm or pbm");
    }
    // Tested only when a file was built, as a failed read may stop short of the end. The finished
    // file is dropped, so that a result and an error never come together.
    if (file && r.position != input.size()) {
        r.fail("the input holds more than the picture");
        file.reset();
    }
    error = r.error;
    return file;
}

}  // namespace kelvorn::picture_files
