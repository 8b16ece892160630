// Fuzz target: the UTF-16 conversion, romanize(), against the simple reference,
// byte for byte, with both space options.
//
// Input: each byte below 0x80 is that ASCII character; 0x80-0xBF pick one of
// 64 characters that take different paths (Russian letters, combining marks,
// Hangul jamo, surrogate halves, characters outside the code page); 0xC0-0xFF
// take the next two bytes as any code unit, little-endian.
#include "fuzz_util.h"
#include "piecewise_reference.h"
#include "reference.h"

#include <kirlat/kirlat.h>

#include <cstdint>
#include <string>

namespace {

constexpr char16_t kChosen[64] = {
    0x0410, 0x042F, 0x0430, 0x044F,
    0x0401, 0x0451, 0x0418, 0x0438,  // A YA a ya IO io I i
    0x0415, 0x0435, 0x0419, 0x0439,
    0x042A, 0x044A, 0x042C, 0x044C,  // IE ie SHORT I, HARD, SOFT
    0x0416, 0x0449, 0x0452, 0x0409,
    0x0403, 0x0453, 0x040E, 0x045E,  // ZHE shcha DJE LJE GJE gje U-short
    0x0306, 0x0308, 0x0301, 0x0300,
    0x0316, 0x0327, 0x0338, 0x0345,  // combining marks
    0x05B0, 0x093C, 0x0958, 0x0F73,
    0x3099, 0x304B, 0x302A, 0x1DCE,  // marks of other scripts
    0x1100, 0x1161, 0x11A8, 0xAC00,
    0xAC01, 0x212B, 0x2126, 0x0130,  // Hangul, singletons, I-dot
    0x00A0, 0x2014, 0x00AB, 0x2116,
    0x2026, 0x20AC, 0x4E2D, 0xFEFF,  // dropped, passed, "?"
    0xFFFD, 0x2029, 0xD83D, 0xDE00,
    0xD800, 0xDFFF, 0x00E9, 0x0065,  // surrogates, e-acute, e
};

std::u16string decode(kirlat::fuzz::Bytes& in) {
  std::u16string text;
  while (!in.empty()) {
    std::uint8_t b = in.byte();
    if (b < 0x80)
      text.push_back(b);
    else if (b < 0xC0)
      text.push_back(kChosen[b - 0x80]);
    else if (in.left() >= 2)
      text.push_back(in.u16());
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kirlat;
  fuzz::Bytes in(data, size);
  const std::u16string text = decode(in);
  const bool whole_nfc_applies = !fuzz::meets_piece_bound(text);
  for (Spaces spaces : {Spaces::keep, Spaces::underscore}) {
    const std::u16string expected = fuzz::convert_in_pieces(text, spaces);
    fuzz::check_equal(expected, romanize(text, spaces), "romanize() differs from the reference");
    // Where the bound on a piece is not met, composing in pieces is NFC of
    // the whole text, as the plain reference does it.
    if (whole_nfc_applies)
      fuzz::check_equal(reference::convert(text, spaces), expected,
                        "composing in pieces differs from NFC of the whole text");
  }
  return 0;
}
