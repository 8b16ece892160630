// The module's text operations over the library's own case mapping and code
// page (the tests compare those with ICU and iconv).
#include "text_operations.h"

#include "detail.h"
#include "unicode.h"

namespace kirlat {

std::u16string LowerText(std::u16string_view text) {
  // Simple case mapping, code point by code point: it never changes the number
  // of code units (unlike the full mapping, which turns U+0130 into two).
  std::u16string lowered(text);
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    const std::size_t first = i;
    const char32_t lower = detail::to_lower(detail::code_point_at(lowered, i));
    if (i == first) {
      if (lower < 0x10000)
        lowered[i] = static_cast<char16_t>(lower);
    } else if (lower >= 0x10000) {
      lowered[first] = static_cast<char16_t>(0xD7C0 + (lower >> 10));
      lowered[i] = static_cast<char16_t>(0xDC00 | (lower & 0x3FF));
    }
  }
  return lowered;
}

std::u16string TrimSpaces(std::u16string_view text) {
  const std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos)
    return {};
  const std::size_t last = text.find_last_not_of(u' ');
  return std::u16string(text.substr(first, last - first + 1));
}

std::size_t TextLength(std::u16string_view text) {
  return text.size();
}

std::u16string CharAt(std::u16string_view text, std::size_t position) {
  return std::u16string(1, text.at(position - 1));
}

Code AnsiCodeOf(char16_t character) {
  return detail::code_of_char(character);
}

std::u16string AnsiCharOf(Code code) {
  return std::u16string(1, detail::char_of_code(code));
}

}  // namespace kirlat
