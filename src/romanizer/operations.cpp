// The text operations the conversion is built from, in their plain form.
#include "kirlat/kirlat.h"

#include "unicode.h"

namespace kirlat {

std::u16string LowerText(std::u16string_view text) {
  // Simple case mapping, code point by code point: it never changes the number
  // of code units (unlike the full mapping, which turns U+0130 into two).
  std::u16string lowered(text);
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    char16_t unit = lowered[i];
    bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < lowered.size() &&
                lowered[i + 1] >= 0xDC00 && lowered[i + 1] <= 0xDFFF;
    if (!pair) {
      char32_t lower = detail::to_lower(unit);
      if (lower < 0x10000)
        lowered[i] = static_cast<char16_t>(lower);
      continue;
    }
    char32_t c = 0x10000 + ((unit - 0xD800u) << 10) + (lowered[i + 1] - 0xDC00u);
    char32_t lower = detail::to_lower(c);
    if (lower >= 0x10000) {
      lowered[i] = static_cast<char16_t>(0xD7C0 + (lower >> 10));
      lowered[i + 1] = static_cast<char16_t>(0xDC00 | (lower & 0x3FF));
    }
    ++i;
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

std::size_t TextLength(std::u16string_view text) {
  return text.size();
}

std::u16string CharAt(std::u16string_view text, std::size_t position) {
  return std::u16string(1, text.at(position - 1));
}

}  // namespace kirlat
