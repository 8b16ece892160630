// The text operations the module's conversion is described by, as the tests'
// reference has them (tests/reference/text_operations.h).
#include "test_util.h"

#if KIRLAT_TESTS_WITH_ICU
#include <unicode/uchar.h>
#endif

#include <gtest/gtest.h>

namespace kirlat {
namespace {

using test::u16;

TEST(LowerText, Examples) {
  const struct {
    std::u16string input, expected;
  } cases[] = {
      {u16("ЁЛКА ABC"), u16("ёлка abc")},
      {u16("Љ"), u16("љ")},
      {u16("ПРИВЕТ, Мир! 123"), u16("привет, мир! 123")},
      {u"\u0130", u"i"},                   // simple mapping: one unit stays one unit
      {u"\U00010400", u"\U00010428"},      // a pair lowercases as one character
      {u"\xD801", u"\xD801"},              // a lone surrogate stays
      {u"\xDC00\xD801", u"\xDC00\xD801"},  // so do halves in the wrong order
      {u"", u""},
  };
  // The cases include a surrogate pair lowered as one code point, and lone or misordered halves
  // that are left as they are.
  for (const auto& c : cases)
    EXPECT_EQ(LowerText(c.input), c.expected);
}

TEST(LowerText, CyrillicCapitalsBecomeSmall) {
  for (char16_t c = 0x0400; c <= 0x042F; ++c) {
    // U+0400 to U+040F lower by 0x50, for example Ё U+0401 to ё U+0451. U+0410 to U+042F lower by
    // 0x20, for example А U+0410 to а U+0430.
    char16_t small = c < 0x0410 ? static_cast<char16_t>(c + 0x50) : static_cast<char16_t>(c + 0x20);
    EXPECT_EQ(LowerText(std::u16string(1, c)), std::u16string(1, small)) << std::hex << int(c);
  }
  for (char16_t c = u'A'; c <= u'Z'; ++c)
    EXPECT_EQ(LowerText(std::u16string(1, c)), std::u16string(1, static_cast<char16_t>(c + 32)));
}

// Lowering never changes the length of a single unit.
TEST(LowerText, KeepsTheLengthOfEveryCodeUnit) {
  for (unsigned u = 0; u < 0x10000; ++u) {
    std::u16string one(1, static_cast<char16_t>(u));
    std::u16string lowered = LowerText(one);
    ASSERT_EQ(lowered.size(), 1u) << std::hex << u;
#if KIRLAT_TESTS_WITH_ICU
    // u_tolower takes code points, so surrogate halves are left out of the comparison.
    if (u < 0xD800 || u > 0xDFFF) {
      EXPECT_EQ(lowered[0], static_cast<char16_t>(u_tolower(static_cast<UChar32>(u))))
          << std::hex << u;
    }
#endif
  }
}

TEST(TrimSpaces, OnlySpacesAtTheEndsGo) {
  const struct {
    std::u16string input, expected;
  } cases[] = {
      {u16("  а б  "), u16("а б")},         {u"\tа", u"\tа"}, {u"   ", u""}, {u"", u""},
      {u"\u00A0a\u00A0", u"\u00A0a\u00A0"},  // no-break spaces stay
      {u" \n a \r ", u"\n a \r"},           {u"x", u"x"},
  };
  // Only U+0020 is trimmed. Tabs, line breaks and no-break spaces at the ends stay.
  for (const auto& c : cases)
    EXPECT_EQ(TrimSpaces(c.input), c.expected);
}

TEST(TextLengthAndCharAt, CountCodeUnits) {
  std::u16string text = u"a\U0001F600\u044F";
  EXPECT_EQ(TextLength(u""), 0u);
  // The emoji counts as two code units, so the text's length is 4 and not 3.
  ASSERT_EQ(TextLength(text), 4u);
  // CharAt counts from 1, and it can return one surrogate half alone.
  EXPECT_EQ(CharAt(text, 1), u"a");
  EXPECT_EQ(CharAt(text, 2), u"\xD83D");  // a surrogate half on its own
  EXPECT_EQ(CharAt(text, 3), u"\xDE00");
  EXPECT_EQ(CharAt(text, 4), u"\u044F");
}

TEST(AnsiCodeOf, Examples) {
  const struct {
    char16_t character;
    Code code;
  } cases[] = {
      {u'\u0430', 224}, {u'\u044F', 255}, {u'\u0451', 184}, {u'\u0401', 168}, {u'\u20AC', 136},
      {u'\u4E2D', 63},  {u'?', 63},       {u' ', 32},       {u'_', 95},       {u'\u2013', 150},
      {u'\xD83D', 63},  {u'\xDE00', 63},  {u'\u0098', 63},  {u'\u0410', 192}, {u'\u042F', 223},
  };
  // а to я are 224 to 255 and А to Я are 192 to 223. Anything the page lacks, such as a surrogate
  // half or U+0098, gives 63.
  for (const auto& c : cases)
    EXPECT_EQ(AnsiCodeOf(c.character), c.code) << std::hex << int(c.character);
}

TEST(AnsiCharOf, Examples) {
  EXPECT_EQ(AnsiCharOf(133), u"\u2026");
  EXPECT_EQ(AnsiCharOf(10), u"\n");
  EXPECT_EQ(AnsiCharOf(9), u"\t");
  EXPECT_EQ(AnsiCharOf(13), u"\r");
  // Code 144 decodes to ђ U+0452.
  EXPECT_EQ(AnsiCharOf(144), u"\u0452");
  EXPECT_EQ(AnsiCharOf(0x98), u"?");  // the one code without a character
}

TEST(AnsiCodes, RoundTripEveryCodeOfThePage) {
  for (unsigned code = 0; code < 256; ++code) {
    // Code 0x98 decodes to "?", which encodes back as 63 and not 0x98, so it cannot round-trip.
    if (code == 0x98)
      continue;
    std::u16string character = AnsiCharOf(static_cast<Code>(code));
    // Each code of the page must decode to exactly one code unit, so character[0] is the whole
    // character.
    ASSERT_EQ(character.size(), 1u);
    EXPECT_EQ(AnsiCodeOf(character[0]), code);
  }
}

}  // namespace
}  // namespace kirlat
