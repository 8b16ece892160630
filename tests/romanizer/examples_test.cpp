// The conversion's worked examples, with both space options, through every
// entry point: UTF-16, UTF-8, and the simple reference.
#include "test_util.h"

#include <gtest/gtest.h>

namespace kirlat {
namespace {

using test::u16;
using test::u8;

struct Example {
  const char* input;
  const char* keep;        // spaces stay
  const char* underscore;  // spaces become "_"
};

const Example kExamples[] = {
    {"  Привет, МИР!  ", "privet, mir!", "privet,_mir!"},
    {"Съешь", "sesh", "sesh"},
    {"Ёлка Щи", "lka schi", "lka_schi"},
    {"Жёлтый", "zhltyj", "zhltyj"},
    {"Хорошо", "khorosho", "khorosho"},
    {"Цирк", "tsirk", "tsirk"},
    {"Йод", "jod", "jod"},
    {"Эхо", "ekho", "ekho"},
    {"Юла", "yula", "yula"},
    {"Яма", "yama", "yama"},
    {"Мышь", "mysh", "mysh"},
    {"ABC xyz", "abc xyz", "abc_xyz"},
    {"a  b", "a  b", "a__b"},
    {"\tСтрока\nдва\r\n", "\tstroka\ndva\r\n", "\tstroka\ndva\r\n"},
    {" \n Раз два \t ", "\n raz dva \t", "\n_raz_dva_\t"},
    {"«цитата» — №5", "tsitata  5", "tsitata__5"},
    {"ь б", " b", "_b"},
    {"б ь", "b ", "b_"},
    {"Љубав", "ubav", "ubav"},
    {"ђак", "ђak", "ђak"},
    {"Ђак", "ђak", "ђak"},  // lowercased first, then passed through
    {"中", "?", "?"},
    {"😀", "??", "??"},  // two surrogate halves, each a "?"
    {"", "", ""},
    {"     ", "", ""},
    {"‚„…€‹‘’“”•", "‚„…€‹‘’“”•", "‚„…€‹‘’“”•"},  // codes 130-149 pass
    {"–—™›\u00A0§«°ё№»", "", ""},                // codes 150-223 without a letter vanish
    {"Ӏ", "?", "?"},                             // lowercase U+04CF is not in the page
    {"İ", "i", "i"},                             // simple case mapping keeps the length
    {"Kelvin \u212A", "kelvin k", "kelvin_k"},   // NFC makes the kelvin sign a K
    {"?", "?", "?"},
    {"a_b", "a_b", "a_b"},
    {"съешь же ещё этих мягких французских булок, да выпей чаю",
     "sesh zhe esch etikh myagkikh frantsuzskikh bulok, da vypej chayu",
     "sesh_zhe_esch_etikh_myagkikh_frantsuzskikh_bulok,_da_vypej_chayu"},
};

class ExampleTest : public testing::TestWithParam<Example> {};

TEST_P(ExampleTest, EveryEntryPointAgrees) {
  const Example& e = GetParam();
  EXPECT_EQ(u8(romanize(u16(e.input), Spaces::keep)), e.keep);
  EXPECT_EQ(u8(romanize(u16(e.input), Spaces::underscore)), e.underscore);
  EXPECT_EQ(romanize_utf8(e.input, Spaces::keep), e.keep);
  EXPECT_EQ(romanize_utf8(e.input, Spaces::underscore), e.underscore);
  EXPECT_EQ(u8(reference::convert(u16(e.input), Spaces::keep)), e.keep);
  EXPECT_EQ(u8(reference::convert(u16(e.input), Spaces::underscore)), e.underscore);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleTest, testing::ValuesIn(kExamples));

// A letter written as a base letter and a combining mark counts as the letter.
TEST(Composition, DecomposedAndComposedLettersAgree) {
  const struct {
    std::u16string composed, decomposed;
    const char* expected;
  } cases[] = {
      {u"\u0439", u"\u0438\u0306", "j"},  // short i
      {u"\u0419", u"\u0418\u0306", "j"},
      {u"\u0451", u"\u0435\u0308", ""},  // io vanishes
      {u"\u0401", u"\u0415\u0308", ""},
      {u"\u0419\u043E\u0434", u"\u0418\u0306\u043E\u0434", "jod"},
      {u"\u0436\u0451\u043B\u0442\u044B\u0439", u"\u0436\u0435\u0308\u043B\u0442\u044B\u0438\u0306",
       "zhltyj"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u8(romanize(c.composed)), c.expected);
    EXPECT_EQ(u8(romanize(c.decomposed)), c.expected);
    EXPECT_EQ(romanize_utf8(u8(c.decomposed)), c.expected);
  }
}

TEST(Composition, MarkWithoutALetterIsAQuestionMark) {
  EXPECT_EQ(u8(romanize(u"\u0306")), "?");
  EXPECT_EQ(u8(romanize(u" \u0308x")), "?x");
  EXPECT_EQ(u8(romanize(u"a\u0308")), "?");  // a with diaeresis is not in the code page
}

}  // namespace
}  // namespace kirlat
