// One UTF-8 character at a time, strictly (RFC 3629): no overlong forms, no
// surrogates, nothing above U+10FFFF.
#pragma once

#include <string_view>

namespace kirlat::cli {

struct Utf8Char {
  int length;  // bytes of a valid character; 0: cut short by the end; -1: invalid
  char32_t code_point;
};

// The character at the start of `bytes` (which must not be empty).
constexpr Utf8Char decode_utf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80)
    return {1, lead};
  int length = 0;
  char32_t code_point = 0;
  // The second byte's range, which rules out overlong forms, surrogates and
  // code points above U+10FFFF (RFC 3629, section 4).
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {-1, 0};
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= bytes.size())
      return {0, 0};
    const auto byte = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    if (byte < low || byte > high)
      return {-1, 0};
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {length, code_point};
}

}  // namespace kirlat::cli
