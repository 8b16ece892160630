// Internals of the romanizer, shared by its source files. Not installed.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kirlat::detail {

// Unicode of the Windows-1251 codes 128-255 (codes 0-127 are ASCII). The code
// 0x98 has no character; it holds 0xFFFF, which no code of the page maps to.
// Source: the published cp1251 table.
extern const std::array<char16_t, 128> kCp1251High;
inline constexpr char16_t kNoCharacter = 0xFFFF;

// The character of a Windows-1251 code, "?" for 0x98, which has none.
char16_t char_of_code(std::uint8_t code);

// The Windows-1251 code of a character; 63 ("?") for a character outside the
// page, each half of a surrogate pair included.
std::uint8_t code_of_char(char16_t character);

// Latin text of the small Russian letters, codes 224 ("a") to 255 ("ya").
inline constexpr std::array<std::u16string_view, 32> kLatinOfLetter = {
    u"a",  u"b",  u"v",  u"g",   u"d", u"e", u"zh", u"z", u"i",  u"j", u"k",
    u"l",  u"m",  u"n",  u"o",   u"p", u"r", u"s",  u"t", u"u",  u"f", u"kh",
    u"ts", u"ch", u"sh", u"sch", u"",  u"y", u"",   u"e", u"yu", u"ya"};

// The piece that one code unit of NFC text gives, with lowercasing, the code
// page and the letter table folded in: at most three UTF-16 units, or three
// UTF-8 bytes. A space gives " "; the caller turns it into "_" where asked.
// Copied whole (8 or 4 bytes) to an output with room to spare, then the output
// advances by the length in `length_and_flags`.
struct Piece16 {
  char16_t unit[3];
  std::uint16_t length_and_flags;
};
struct Piece8 {
  char byte[3];
  std::uint8_t length_and_flags;
};
inline constexpr unsigned kLengthMask = 0x3;
// Set on units before or around which NFC may change the text: everything that
// is not an NFC starter standing on its own, and surrogates.
inline constexpr unsigned kNeedsNfc = 0x80;

struct Tables {
  std::array<Piece16, 65536> piece16;  // indexed by code unit
  std::array<Piece8, 65536> piece8;
};

// Built from the simple per-character rules when first asked for, a page of
// kPageUnits units at a time: the first page is what ASCII, Cyrillic and the
// other two-byte characters of UTF-8 need, and text that has a few other
// characters (dashes and quotation marks, say) builds only their pages.
inline constexpr unsigned kPageUnits = 0x800;
// The first code point that UTF-8 writes in three bytes: the characters below
// it are those of the first page.
inline constexpr unsigned kThreeByteStart = 0x800;
static_assert(kThreeByteStart <= kPageUnits);
const Tables& low_tables();               // the entries of the first page are set
const Tables& tables_for(char16_t unit);  // and those of the page of `unit`
const Tables& tables();                   // all entries are set

// Whether the report counts a code unit whose piece is `piece`: it became "?"
// (the page lacks it) or it was dropped (`dropped`; the hard and the soft
// sign give nothing too, but as letters of the table).
bool reported(char16_t unit, const Piece8& piece, bool& dropped);

// The piece of one code unit by the plain rules, as UTF-16 (no NFC flag).
std::u16string_view plain_piece(char16_t unit, char16_t (&buffer)[3]);

// The code point that starts at text[i]: a high and a low surrogate that make
// a pair give one, and `i` moves to the low one; anything else, a surrogate
// without its other half too, is its own unit.
inline char32_t code_point_at(std::u16string_view text, std::size_t& i) {
  char32_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] <= 0xDFFF)
    c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
  return c;
}

// Decodes one UTF-8 sequence at p (p < end). Returns its length, with the
// code point in cp, or a negative value: -n for an invalid sequence of n bytes
// (its maximal subpart: one "?" for the whole of it), and 0 when the bytes end
// in the middle of a sequence that could still be valid.
int decode_utf8(const char* p, const char* end, char32_t& cp);

}  // namespace kirlat::detail
