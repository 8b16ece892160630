// UTF-8 decoding with the maximal-subpart rule for invalid input (Unicode
// chapter 3, "U+FFFD Substitution of Maximal Subparts"; table 3-7 gives the
// well-formed byte sequences).
#include "detail.h"

namespace kirlat::detail {

int decode_utf8(const char* p, const char* end, char32_t& cp) {
  auto byte = [&](int i) { return static_cast<unsigned char>(p[i]); };
  unsigned b0 = byte(0);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  int length;
  unsigned low = 0x80, high = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0)
      low = 0xA0;  // no overlong forms
    if (b0 == 0xED)
      high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0)
      low = 0x90;  // no overlong forms
    if (b0 == 0xF4)
      high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;  // a stray continuation byte, C0, C1 or F5-FF
  }
  for (int i = 1; i < length; ++i) {
    if (p + i == end)
      return 0;
    unsigned b = byte(i);
    if (b < low || b > high)
      return -i;
    low = 0x80;
    high = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return length;
}

}  // namespace kirlat::detail
