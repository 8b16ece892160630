// The Windows-1251 code page, both ways.
#include "detail.h"

#include <algorithm>

namespace kirlat {
namespace detail {

// Codes 0x80-0xFF; each row holds eight codes.
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0xFFFF, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98: 0x98 unused
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 0xC0: A..YA
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // 0xE0: a..ya
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
};

char16_t char_of_code(std::uint8_t code) {
  if (code < 128)
    return code;
  const char16_t ch = kCp1251High[code - 128u];
  return ch == kNoCharacter ? u'?' : ch;
}

}  // namespace detail

namespace {

// The characters of codes 0x80-0xBF, which are not in Unicode order, sorted,
// each with its code: the page's reverse map without a table of every BMP
// character (its letters, 0xC0-0xFF, are U+0410-U+044F in order).
struct Reverse {
  char16_t character;
  std::uint8_t code;
};
constexpr std::array<Reverse, 63> make_reverse() {
  std::array<Reverse, 63> rows{};
  std::size_t n = 0;
  for (unsigned i = 0; i < 64; ++i) {
    if (detail::kCp1251High[i] != detail::kNoCharacter)
      rows[n++] = {detail::kCp1251High[i], static_cast<std::uint8_t>(128 + i)};
  }
  for (std::size_t i = 1; i < n; ++i) {  // insertion sort: constexpr and tiny
    for (std::size_t j = i; j > 0 && rows[j].character < rows[j - 1].character; --j) {
      const Reverse t = rows[j];
      rows[j] = rows[j - 1];
      rows[j - 1] = t;
    }
  }
  return rows;
}
constexpr std::array<Reverse, 63> kReverse = make_reverse();

}  // namespace

std::uint8_t detail::code_of_char(char16_t character) {
  if (character < 128)
    return static_cast<std::uint8_t>(character);
  if (character - 0x0410u < 64)
    return static_cast<std::uint8_t>(0xC0 + (character - 0x0410));
  // Surrogate halves and every other character outside the page give 63 ("?").
  const auto* it =
      std::lower_bound(kReverse.begin(), kReverse.end(), character,
                       [](const Reverse& row, char16_t c) { return row.character < c; });
  return it != kReverse.end() && it->character == character ? it->code : std::uint8_t{63};
}

}  // namespace kirlat
