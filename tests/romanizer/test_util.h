/*
 * Helpers shared by the romanizer tests: u16 and u8 convert through the reference conversion,
 * random_text draws characters from a fixed alphabet, and valid_utf16 lets a test skip drawn texts
 * that are not well-formed UTF-16.
 */
#pragma once

#include "reference.h"
#include "text_operations.h"

#include <kirlat/kirlat.h>

#include <random>
#include <string>

namespace kirlat::test {

inline std::u16string u16(std::string_view utf8) {
  return reference::to_utf16(utf8);
}
inline std::string u8(std::u16string_view utf16) {
  return reference::to_utf8(utf16);
}

// Characters that exercise every path: ASCII, Russian, spaces, line breaks,
// combining marks, characters outside the page and outside the BMP.
inline std::u16string random_text(std::mt19937& rng, std::size_t length) {
  // The spaces appear three times so they are drawn more often; the surrogate units can be drawn
  // alone or out of order, so the text may be invalid.
  static const char16_t kAlphabet[] = {
      u'a',   u'Z',   u'?',   u'_',   u'1',   u' ',   u' ',   u' ',   u'\n',  u'\r',  u'\t',
      u'\0',  u'<',   0x0410, 0x042F, 0x0430, 0x044F, 0x0401, 0x0451, 0x0418, 0x0438, 0x0415,
      0x0435, 0x0419, 0x044A, 0x044C, 0x0452, 0x0409, 0x0306, 0x0308, 0x0301, 0x0327, 0x0338,
      0x05B0, 0x00A0, 0x2014, 0x00AB, 0x2116, 0x4E2D, 0x1100, 0x1161, 0x11A8, 0xAC00, 0x2126,
      0x0130, 0xFEFF, 0xFFFD, 0xD83D, 0xDE00, 0xDC00, 0x0098};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 1);
  std::u16string text;
  for (std::size_t i = 0; i < length; ++i)
    text.push_back(kAlphabet[pick(rng)]);
  return text;
}

inline bool valid_utf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A high surrogate followed by a low one is a pair and both are stepped over; any other
    // surrogate, including a high one at the end, makes the text invalid.
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      ++i;
    else if (text[i] >= 0xD800 && text[i] <= 0xDFFF)
      return false;
  }
  return true;
}

}  // namespace kirlat::test
