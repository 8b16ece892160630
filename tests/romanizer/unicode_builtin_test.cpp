// The built-in Unicode tables and NFC (the services of a build without ICU):
// known answers in every build, and in the ICU build a comparison with ICU,
// exhaustive over the code points where that is cheap.
#include "unicode_builtin.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#if KIRLAT_TESTS_WITH_ICU
#include "unicode.h"  // this build's services, from ICU

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#endif

namespace kirlat::detail {
namespace {

std::u16string builtin_nfc(std::u16string text) {
  std::u16string scratch;
  builtin::to_nfc(text, scratch);
  return text;
}

std::string hex(std::u16string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char16_t unit : text) {
    out += out.empty() ? "" : " ";
    for (int shift = 12; shift >= 0; shift -= 4)
      out += kDigits[(unit >> shift) & 0xF];
  }
  return out;
}

TEST(BuiltinUnicode, ToLower) {
  const struct {
    char32_t c, lower;
  } cases[] = {
      {U'A', U'a'},         {U'z', U'z'},       {0x0401, 0x0451},  // IO
      {0x042F, 0x044F},     {0x0451, 0x0451},   {0x0460, 0x0461},  // OMEGA, a step of 2
      {0x0461, 0x0461},     {0x0130, U'i'},     {0x1E9E, 0x00DF},  // CAPITAL SHARP S
      {0x2126, 0x03C9},     {0x10400, 0x10428}, {0x1E900, 0x1E922},
      {0x10FFFF, 0x10FFFF}, {0xD800, 0xD800},   {0x0000, 0x0000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(builtin::to_lower(c.c), c.lower) << std::hex << unsigned(c.c);
}

TEST(BuiltinUnicode, CombiningClassAndStarters) {
  EXPECT_EQ(builtin::combining_class(U'a'), 0);
  EXPECT_EQ(builtin::combining_class(0x0301), 230);
  EXPECT_EQ(builtin::combining_class(0x0327), 202);
  EXPECT_EQ(builtin::combining_class(0x0345), 240);
  EXPECT_EQ(builtin::combining_class(0x1D165), 216);
  EXPECT_EQ(builtin::combining_class(0x10FFFF), 0);

  const struct {
    char16_t unit;
    bool alone;
  } cases[] = {
      {u'a', true},    {0x0000, true},  {0x0430, true}, {0xFFFF, true},  // letters, controls
      {0xAC00, true},                                                    // a Hangul syllable
      {0x0301, false}, {0x0306, false},                                  // combining marks
      {0x1161, false}, {0x11A8, false},  // Hangul vowel and final jamo
      {0x0B3E, false},                   // composes with what precedes it
      {0x2126, false},                   // OHM SIGN: NFC changes it
      {0xD800, false}, {0xDFFF, false},  // surrogates
  };
  for (const auto& c : cases)
    EXPECT_EQ(builtin::is_nfc_starter_alone(c.unit), c.alone) << std::hex << unsigned(c.unit);
}

TEST(BuiltinUnicode, NfcKnownAnswers) {
  const struct {
    std::u16string input, nfc;
  } cases[] = {
      {u"", u""},
      {u"abc", u"abc"},
      {u"\u0438\u0306", u"\u0439"},                    // short i
      {u"\u0415\u0308", u"\u0401"},                    // capital io
      {u"\u0435\u0308\u0301", u"\u0451\u0301"},        // no composite with both
      {u"e\u0323\u0302", u"\u1EC7"},                   // two marks, one composite
      {u"e\u0302\u0323", u"\u1EC7"},                   // after canonical ordering
      {u"a\u0301\u0301", u"\u00E1\u0301"},             // blocked by the same class
      {u"A\u030A\u0301", u"\u01FA"},                   // a composite composes again
      {u"\u0301a", u"\u0301a"},                        // no starter before the mark
      {u"\u212B", u"\u00C5"},                          // ANGSTROM SIGN, a singleton
      {u"\u0344", u"\u0308\u0301"},                    // a non-starter decomposition
      {u"\u0958", u"\u0915\u093C"},                    // a composition exclusion
      {u"\u0B47\u0B3E", u"\u0B4B"},                    // a second of class 0
      {u"\u0B47\u0301\u0B3E", u"\u0B47\u0301\u0B3E"},  // blocked by a mark
      {u"\u1100\u1161", u"\uAC00"},                    // Hangul LV
      {u"\u1100\u1161\u11A8", u"\uAC01"},              // Hangul LVT
      {u"\uAC00\u11A8", u"\uAC01"},                    // LV syllable and T
      {u"\uAC01\u11A8", u"\uAC01\u11A8"},              // LVT takes no more
      {u"\uAC00\u11A7", u"\uAC00\u11A7"},              // U+11A7 is no trailing consonant
      {u"\uD4DB", u"\uD4DB"},                          // a syllable stays composed
      {u"\U0001D15E", u"\U0001D157\U0001D165"},        // excluded, outside the BMP
      {u"\U00011099\U000110BA", u"\U0001109A"},        // composes outside the BMP
      {u"\xD800\u0301", u"\xD800\u0301"},              // lone surrogates stay
      {u"a\xDC00\u0301", u"a\xDC00\u0301"},
      {u"\xDBFF", u"\xDBFF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hex(builtin_nfc(c.input)), hex(c.nfc)) << "input " << hex(c.input);
}

TEST(BuiltinUnicode, NfcSortsLongRunsOfMarksStably) {
  // More marks than the short-run sort takes, in descending class with ties.
  std::u16string input = u"a";
  std::u16string expected = u"a";
  for (int i = 0; i < 20; ++i)
    input += i % 2 == 0 ? u"\u0301\u0316" : u"\u0302\u0317";  // classes 230, 220
  for (int i = 0; i < 20; ++i)
    expected += i % 2 == 0 ? u"\u0316" : u"\u0317";
  // The first 230 mark after the 220 ones composes with the a.
  expected[0] = 0x00E1;
  for (int i = 1; i < 20; ++i)
    expected += i % 2 == 0 ? u"\u0301" : u"\u0302";
  EXPECT_EQ(hex(builtin_nfc(input)), hex(expected));
}

#if KIRLAT_TESTS_WITH_ICU

const UNormalizer2* icu_nfc_instance() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = unorm2_getNFCInstance(&status);
  return U_SUCCESS(status) ? n : nullptr;
}

std::u16string icu_nfc(const std::u16string& text) {
  std::u16string out(3 * text.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      unorm2_normalize(icu_nfc_instance(), reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()), reinterpret_cast<UChar*>(out.data()),
                       static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status))
    return u"(ICU failed)";
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::u16string utf16(char32_t c) {
  if (c < 0x10000)
    return std::u16string(1, static_cast<char16_t>(c));
  return {static_cast<char16_t>(0xD7C0 + (c >> 10)), static_cast<char16_t>(0xDC00 | (c & 0x3FF))};
}

// Compares against ICU when the tables were made for ICU's Unicode version;
// another version gives other answers for new characters, and the tables are
// then due for scripts/gen-unicode-tables.
class BuiltinAgainstIcu : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(icu_nfc_instance(), nullptr);
    UVersionInfo version;
    u_getUnicodeVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);
    if (std::string(text) != builtin::unicode_version())
      GTEST_SKIP() << "the tables are for Unicode " << builtin::unicode_version()
                   << ", ICU has Unicode " << text << ": run scripts/gen-unicode-tables";
  }

  // Reports a difference; true once there have been enough to stop.
  bool differs(const std::u16string& input) {
    std::u16string ours = builtin_nfc(input);
    std::u16string theirs = icu_nfc(input);
    if (ours == theirs)
      return false;
    ADD_FAILURE() << "NFC of " << hex(input) << ": built-in " << hex(ours) << ", ICU "
                  << hex(theirs);
    return ++failures_ >= 10;
  }

  int failures_ = 0;
};

TEST_F(BuiltinAgainstIcu, ToLowerAndCombiningClassOfEveryCodePoint) {
  int failures = 0;
  for (char32_t c = 0; c <= 0x10FFFF && failures < 10; ++c) {
    const auto icu_lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    const auto icu_class = u_getCombiningClass(static_cast<UChar32>(c));
    if (builtin::to_lower(c) != icu_lower || builtin::combining_class(c) != icu_class) {
      ++failures;
      ADD_FAILURE() << std::hex << "U+" << unsigned(c) << ": lowercase "
                    << unsigned(builtin::to_lower(c)) << " (ICU " << unsigned(icu_lower)
                    << "), class " << std::dec << int(builtin::combining_class(c)) << " (ICU "
                    << int(icu_class) << ")";
    }
  }
}

TEST_F(BuiltinAgainstIcu, StarterAloneOfEveryBmpUnit) {
  for (unsigned u = 0; u < 0x10000; ++u) {
    const auto unit = static_cast<char16_t>(u);
    ASSERT_EQ(builtin::is_nfc_starter_alone(unit), is_nfc_starter_alone(unit)) << std::hex << u;
  }
}

TEST_F(BuiltinAgainstIcu, NfcOfEveryCodePointAlone) {
  // Surrogates come one by one, as lone units.
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    if (differs(utf16(c)))
      return;
}

TEST_F(BuiltinAgainstIcu, NfcOfEveryCodePointBeforeAMark) {
  // Marks of several classes, seconds of class 0 (Oriya, Hangul, Sinhala),
  // and marks outside the BMP.
  const char32_t marks[] = {0x0300, 0x0301, 0x0306, 0x0308, 0x0323, 0x0327, 0x0338,  0x0345,
                            0x093C, 0x0B3E, 0x0DCF, 0x1161, 0x11A8, 0x3099, 0x1D165, 0x110BA};
  // Above plane 2 no character decomposes, composes or has a class (each
  // code point alone is compared above).
  for (char32_t c = 0; c < 0x30000; ++c) {
    std::u16string text = utf16(c);
    for (char32_t mark : marks)
      if (differs(text + utf16(mark)))
        return;
  }
}

TEST_F(BuiltinAgainstIcu, NfcOfEveryBmpUnitBeforeTwoMarks) {
  // Pairs that compose through a reordering, that block each other, or that
  // compose one after the other.
  const std::u16string pairs[] = {u"\u0323\u0302", u"\u0302\u0323", u"\u0301\u0301",
                                  u"\u0327\u0301", u"\u0345\u0301", u"\u0308\u0301",
                                  u"\u0313\u0345", u"\u0301\u0345", u"\u0161\u11A8"};
  for (unsigned u = 0; u < 0x10000; ++u) {
    std::u16string text(1, static_cast<char16_t>(u));
    for (const std::u16string& pair : pairs)
      if (differs(text + pair))
        return;
  }
}

TEST_F(BuiltinAgainstIcu, NfcOfRandomStrings) {
  const std::u32string alphabets[] = {
      // Hangul: leading, vowel and trailing jamo, some that do not combine
      // (U+115F, U+1176, U+11A7, U+11C3), syllables LV and LVT.
      U"\u1100\u1112\u1113\u115F\u1161\u1175\u1176\u11A7\u11A8\u11C2\u11C3\uAC00\uAC01\uD7A3"
      U"\uD788a",
      // Bases and combining marks of mixed classes, some outside the BMP.
      U"aeouAE\u03B1\u03C9\u03B9\u0391\u1FB6\u0300\u0301\u0302\u0308\u0313\u0314\u0323\u0327"
      U"\u0328\u0331\u0345\u0338\u05B0\u093C\u0F71\u0F72\u0F74\u0F80\u0B47\u0B3E\u0B57"
      U"\U0001D157\U0001D165\U0001D16D\U00011099\U000110BA",
      // Russian letters with the breve and the diaeresis.
      U"\u0438\u0418\u0435\u0415\u0443\u0423\u0451\u0439\u0456\u0306\u0308\u0301\u0300 ",
      // Lone surrogates among letters and marks.
      {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xD834, 0xDD65, U'a', 0x0301, 0x0308, 0x0306, 0x0438},
  };
  std::mt19937 rng(20240611);
  for (const std::u32string& alphabet : alphabets) {
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(1, 40);
    for (int i = 0; i < 20000; ++i) {
      std::u16string text;
      for (std::size_t n = length(rng); n > 0; --n)
        text += utf16(alphabet[pick(rng)]);
      if (differs(text))
        return;
    }
  }
}

#endif  // KIRLAT_TESTS_WITH_ICU

}  // namespace
}  // namespace kirlat::detail
