// The text operations the conversion is built from, in their plain form.
#include "kirlat/kirlat.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace kirlat {

std::u16string LowerText(std::u16string_view text) {
  // Simple case mapping, code point by code point: it never changes the number
  // of code units (unlike the full mapping, which turns U+0130 into two).
  std::u16string lowered(text);
  std::size_t i = 0;
  while (i < lowered.size()) {
    std::size_t start = i;
    UChar32 c;
    U16_NEXT(lowered.data(), i, lowered.size(), c);
    UChar32 lower = u_tolower(c);
    if (lower != c && U16_LENGTH(lower) == i - start) {
      std::size_t j = start;
      U16_APPEND_UNSAFE(lowered.data(), j, lower);
    }
  }
  return lowered;
}

std::u16string TrimSpaces(std::u16string_view text) {
  std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos)
    return {};
  std::size_t last = text.find_last_not_of(u' ');
  return std::u16string(text.substr(first, last - first + 1));
}

std::size_t TextLength(std::u16string_view text) { return text.size(); }

std::u16string CharAt(std::u16string_view text, std::size_t position) {
  return std::u16string(1, text.at(position - 1));
}

}  // namespace kirlat
