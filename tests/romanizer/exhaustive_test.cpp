// The fast conversion against the simple reference: every code unit alone and
// in context, and random texts of the characters that take different paths.
#include "test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace kirlat {
namespace {

using test::random_text;
using test::u8;
using test::valid_utf16;

TEST(Exhaustive, EveryCodeUnitAloneAndInContext) {
  for (unsigned u = 0; u < 0x10000; ++u) {
    char16_t unit = static_cast<char16_t>(u);
    bool surrogate = u >= 0xD800 && u <= 0xDFFF;
    for (Spaces spaces : {Spaces::keep, Spaces::underscore}) {
      for (std::u16string text :
           {std::u16string(1, unit), u"\u0418" + std::u16string(1, unit) + u"z"}) {
        std::u16string expected = reference::convert(text, spaces);
        ASSERT_EQ(romanize(text, spaces), expected) << std::hex << u;
        if (!surrogate) {
          ASSERT_EQ(romanize_utf8(u8(text), spaces), u8(expected)) << std::hex << u;
        }
      }
    }
  }
}

TEST(Exhaustive, OnlyASpaceGivesASpace) {
  // The underscore option relies on it: it turns every " " of the result into "_".
  for (unsigned u = 0; u < 0x10000; ++u) {
    if (u == 0x20)
      continue;
    std::u16string out = romanize(u"a" + std::u16string(1, static_cast<char16_t>(u)) + u"a");
    ASSERT_EQ(out.find(u' '), std::u16string::npos) << std::hex << u;
  }
}

TEST(Differential, RandomTextsOfEveryLength) {
  std::mt19937 rng(20261213);
  for (std::size_t length : {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 67, 4096 + 3}) {
    for (int round = 0; round < 200; ++round) {
      std::u16string text = random_text(rng, length);
      for (Spaces spaces : {Spaces::keep, Spaces::underscore}) {
        std::u16string expected = reference::convert(text, spaces);
        ASSERT_EQ(romanize(text, spaces), expected) << u8(text);
        if (valid_utf16(text)) {
          ASSERT_EQ(romanize_utf8(u8(text), spaces), u8(expected)) << u8(text);
        }
      }
    }
  }
}

// Whole blocks of ASCII, capitals among them: the kernels' ASCII paths,
// which random texts (few runs of 64 ASCII bytes) hardly reach.
TEST(Differential, AsciiOfEveryKindInLongRuns) {
  for (std::size_t length : {63, 64, 65, 127, 128, 129, 4096 + 3}) {
    for (std::size_t shift = 0; shift < 95; shift += 19) {
      std::u16string text;
      for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char16_t>(0x20 + (i * 7 + shift) % 95);  // ' ' to '~'
      for (Spaces spaces : {Spaces::keep, Spaces::underscore}) {
        const std::u16string expected = reference::convert(text, spaces);
        ASSERT_EQ(romanize(text, spaces), expected) << u8(text);
        ASSERT_EQ(romanize_utf8(u8(text), spaces), u8(expected)) << u8(text);
      }
    }
  }
}

}  // namespace
}  // namespace kirlat
