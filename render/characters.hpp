// The characters that the art is drawn with, by their code page 437 numbers,
// and the two ways of writing them: as those numbers, or in UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelvorn::cp437 {

inline constexpr std::uint8_t SPACE = 32;              // nothing but the background
inline constexpr std::uint8_t LIGHT_SHADE = 176;       // a quarter of the cell in the foreground
inline constexpr std::uint8_t MEDIUM_SHADE = 177;      // half of the cell in the foreground, evenly spread
inline constexpr std::uint8_t DARK_SHADE = 178;        // three quarters of the cell in the foreground
inline constexpr std::uint8_t FULL_BLOCK = 219;        // the whole cell in the foreground
inline constexpr std::uint8_t LOWER_HALF_BLOCK = 220;  // the lower half in the foreground
inline constexpr std::uint8_t UPPER_HALF_BLOCK = 223;  // the upper half in the foreground

}  // namespace kelvorn::cp437

namespace kelvorn {

// How the art's characters are written: one byte each, the code page 437
// number, for ANSI-art viewers and .ans files; or the character's UTF-8 bytes,
// for today's terminals.
enum class Glyphs : std::uint8_t {
    Cp437,
    Utf8,
};

// A character as it is written: the first length bytes of bytes, the rest 0.
struct Glyph {
    char bytes[4] = {};
    std::uint8_t length = 0;
};

// The most bytes one character takes: one, or four in UTF-8 (the art's own
// take three at most).
constexpr std::size_t glyph_bytes(Glyphs glyphs)
{
    return glyphs == Glyphs::Utf8 ? sizeof Glyph::bytes : 1;
}

// The UTF-8 form of a code point below U+10000.
constexpr Glyph utf8_of(char32_t u)
{
    const auto byte = [](char32_t v) { return static_cast<char>(static_cast<std::uint8_t>(v)); };
    if (u < 0x80) {
        return Glyph{{byte(u), 0, 0, 0}, 1};
    }
    if (u < 0x800) {
        return Glyph{{byte(0xC0 | (u >> 6)), byte(0x80 | (u & 0x3F)), 0, 0}, 2};
    }
    return Glyph{{byte(0xE0 | (u >> 12)), byte(0x80 | ((u >> 6) & 0x3F)), byte(0x80 | (u & 0x3F)), 0}, 3};
}

// Every character the art draws, and the code point that code page 437 gives it.
struct ArtCharacter {
    std::uint8_t code;
    char32_t unicode;
};
inline constexpr ArtCharacter ART_CHARACTERS[] = {
    {cp437::SPACE, U'\u0020'},        {cp437::LIGHT_SHADE, U'\u2591'},      {cp437::MEDIUM_SHADE, U'\u2592'},
    {cp437::DARK_SHADE, U'\u2593'},   {cp437::FULL_BLOCK, U'\u2588'},       {cp437::LOWER_HALF_BLOCK, U'\u2584'},
    {cp437::UPPER_HALF_BLOCK, U'\u2580'},
};

// The UTF-8 form of every code page 437 number; a number the art never draws
// gives U+FFFD, the character that stands for one that cannot be shown.
inline constexpr std::array<Glyph, 256> UTF8_GLYPHS = [] {
    std::array<Glyph, 256> glyphs{};
    glyphs.fill(utf8_of(U'\uFFFD'));
    for (const ArtCharacter& c : ART_CHARACTERS) {
        glyphs[c.code] = utf8_of(c.unicode);
    }
    return glyphs;
}();

// The character of code page 437 number code as G writes it.
template <Glyphs G>
constexpr Glyph glyph(std::uint8_t code)
{
    if constexpr (G == Glyphs::Cp437) {
        return Glyph{{static_cast<char>(code), 0, 0, 0}, 1};
    } else {
        return UTF8_GLYPHS[code];
    }
}

// The bytes of a character as G writes it: a code page 437 one is always one
// byte, which the compiler then knows.
template <Glyphs G>
std::size_t glyph_length(const Glyph& written)
{
    if constexpr (G == Glyphs::Cp437) {
        return 1;
    } else {
        return written.length;
    }
}

// Writes a character at cursor, in glyph_bytes(G) bytes at most, and gives its
// end. All glyph_bytes(G) bytes are copied whatever its length, within its
// room: the next bytes written go over what a shorter one leaves behind.
template <Glyphs G>
char* put_glyph(const Glyph& written, char* cursor)
{
    std::memcpy(cursor, written.bytes, glyph_bytes(G));
    return cursor + glyph_length<G>(written);
}

}  // namespace kelvorn
