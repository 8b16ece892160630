// ConvertText: the module's entry point for the window, through a stand-in form.
#include "test_util.h"

#include <kirlat/kirlat_ru_to_en.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kirlat {
namespace {

using test::u16;

// Stands in for the window. The flags choose the option's value and make either call throw, and
// writes counts the calls to SetT1Text.
class FakeForm : public Form {
public:
  bool opt1 = false;
  bool opt1_fails = false;
  bool write_fails = false;
  std::u16string t1;
  int writes = 0;

  bool Opt1Selected() const override {
    if (opt1_fails)
      throw std::runtime_error("option unreadable");
    return opt1;
  }
  void SetT1Text(const std::u16string& text) override {
    if (write_fails)
      throw std::runtime_error("text box refused");
    t1 = text;
    ++writes;
  }
};

class ConvertTextTest : public testing::Test {
protected:
  // ConvertText reaches the form through the global Fm. Each test points it at its own form and
  // clears it afterwards, so no later test sees a dead form.
  void SetUp() override { Fm = &form; }
  void TearDown() override { Fm = nullptr; }

  // A click: the text box's text goes to WorkText, then ConvertText.
  void click() {
    // The text box's text is copied into WorkText before the call, as a click does.
    WorkText = form.t1;
    ConvertText();
  }

  FakeForm form;
};

TEST_F(ConvertTextTest, ConvertsWithTheOptionAndEmptiesWorkText) {
  form.t1 = u16("  Привет, МИР!  ");
  click();
  EXPECT_EQ(form.t1, u"privet, mir!");
  EXPECT_TRUE(WorkText.empty());

  form.t1 = u16("  Привет, МИР!  ");
  form.opt1 = true;
  click();
  EXPECT_EQ(form.t1, u"privet,_mir!");
}

// Trimming comes before conversion. "ь б ь" keeps its inner spaces, and both soft signs vanish,
// which leaves " b ". Only the next click trims that.
TEST_F(ConvertTextTest, SecondClickTrimsWhatTheFirstLeftAtTheEnds) {
  form.t1 = u16("ь б ь");
  click();
  EXPECT_EQ(form.t1, u" b ");
  click();
  EXPECT_EQ(form.t1, u"b");
}

// The underscores from the first click are now plain text, so turning the option off leaves them.
TEST_F(ConvertTextTest, ChangingTheOptionKeepsEarlierUnderscores) {
  form.t1 = u16("а б");
  form.opt1 = true;
  click();
  EXPECT_EQ(form.t1, u"a_b");
  form.opt1 = false;
  form.t1 += u16(" в");
  click();
  EXPECT_EQ(form.t1, u"a_b v");
}

// Even empty text is written back, exactly once.
TEST_F(ConvertTextTest, EmptyTextStaysEmpty) {
  click();
  EXPECT_EQ(form.t1, u"");
  EXPECT_EQ(form.writes, 1);
}

// When Opt1Selected throws, the conversion falls back to underscores.
TEST_F(ConvertTextTest, AnUnreadableOptionMeansUnderscores) {
  form.t1 = u"a b";
  form.opt1_fails = true;
  click();
  EXPECT_EQ(form.t1, u"a_b");
}

// WorkText is set directly because the write fails. ConvertText swallows the exception, the text
// box keeps its text, and WorkText is still emptied.
TEST_F(ConvertTextTest, AFailedWriteStaysInsideAndWorkTextIsEmptied) {
  form.t1 = u"a b";
  form.write_fails = true;
  WorkText = form.t1;
  EXPECT_NO_THROW(ConvertText());
  EXPECT_EQ(form.t1, u"a b");
  EXPECT_TRUE(WorkText.empty());
}

// With no form at all, ConvertText only empties WorkText.
TEST(ConvertTextWithoutWindow, DoesNothingButEmptyWorkText) {
  Fm = nullptr;
  WorkText = u"abc";
  EXPECT_NO_THROW(ConvertText());
  EXPECT_TRUE(WorkText.empty());
}

}  // namespace
}  // namespace kirlat
