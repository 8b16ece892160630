// Running out of memory in the core. Each allocation that a conversion makes
// fails in turn, once (a large request refused) or from then on (memory gone):
// the conversion must throw std::bad_alloc and leave nothing behind (the
// sanitizer build's leak checker watches), or finish with the right result.
// ConvertText must leave the text box as it was.
#include "alloc_hook.h"
#include "reference.h"

#include <kirlat/kirlat_ru_to_en.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

namespace kirlat {
namespace {

using test::AllocationFailure;

// Russian, spaces at the ends, decomposed letters (the NFC path), characters
// outside the BMP and outside the code page, a run of combining marks longer
// than the core composes at once, and lines.
std::u16string sample_text() {
  std::u16string text = u"  Съешь же ещё этих мягких булок, да выпей чаю.\r\n";
  text += u"И\u0306од е\u0308ж 😀 中 «№5» — ";
  text += u"а" + std::u16string(100, u'\u0301') + u" ";  // nothing composes: the same in pieces
  for (int i = 0; i < 40; ++i)
    text += u"Всё хорошо \n   ";
  return text;
}

enum class Outcome { ok, bad_alloc, other_exception };

// Runs `conversion` with the nth allocation failing, for n = 0, 1, ... until
// a run meets no failure; that run must give the result.
void sweep(const std::function<Outcome()>& conversion, bool persistent) {
  std::size_t failures = 0;
  for (std::size_t n = 0;; ++n) {
    test::fail_allocation(AllocationFailure{.nth = n, .persistent = persistent});
    Outcome outcome = Outcome::other_exception;
    try {
      outcome = conversion();
    } catch (const std::bad_alloc&) {
      outcome = Outcome::bad_alloc;
    } catch (...) {
    }
    const bool failed = test::stop_failing();
    if (!failed) {
      ASSERT_EQ(outcome, Outcome::ok) << "without any failure, at n = " << n;
      break;
    }
    ASSERT_NE(outcome, Outcome::other_exception) << "allocation " << n << " failed";
    ++failures;
  }
  EXPECT_GT(failures, 0u) << "the conversion allocates nothing: the sweep checked nothing";
}

class OutOfMemory : public testing::TestWithParam<bool> {};

TEST_P(OutOfMemory, Romanize) {
  const std::u16string text = sample_text();
  const std::u16string expected = reference::convert(text, Spaces::underscore);
  sweep(
      [&] {
        return romanize(text, Spaces::underscore) == expected ? Outcome::ok
                                                              : Outcome::other_exception;
      },
      GetParam());
}

TEST_P(OutOfMemory, RomanizeUtf8) {
  const std::string text = reference::to_utf8(sample_text());
  const std::string expected = reference::to_utf8(reference::convert(sample_text(), Spaces::keep));
  sweep([&] { return romanize_utf8(text) == expected ? Outcome::ok : Outcome::other_exception; },
        GetParam());
}

TEST_P(OutOfMemory, StreamInPiecesWithReport) {
  const std::string text = reference::to_utf8(sample_text()) + "\xFF\xC0";
  const std::string expected =
      reference::to_utf8(reference::convert_lines(sample_text(), Spaces::keep)) + "??";
  sweep(
      [&] {
        std::string out;
        StreamConverter converter({.lines = true, .report = true, .buffer_size = 64},
                                  [&](std::string_view piece) { out += piece; });
        for (std::size_t i = 0; i < text.size(); i += 7)
          converter.feed(std::string_view(text).substr(i, 7));
        converter.finish();
        const auto report = converter.report();
        return out == expected && converter.take_invalid().count == 2 && !report.empty()
                   ? Outcome::ok
                   : Outcome::other_exception;
      },
      GetParam());
}

// The text box of a window, as the conversion sees it.
class FakeForm : public Form {
public:
  std::u16string t1;
  int writes = 0;
  bool Opt1Selected() const override { return false; }
  void SetT1Text(const std::u16string& text) override {
    t1 = text;
    ++writes;
  }
};

TEST_P(OutOfMemory, ConvertTextKeepsTheTextBoxOrWritesTheWholeResult) {
  FakeForm form;
  Fm = &form;
  const std::u16string text = sample_text();
  const std::u16string expected = reference::convert(text, Spaces::keep);
  std::size_t kept = 0;
  for (std::size_t n = 0;; ++n) {
    form.t1 = text;
    form.writes = 0;
    WorkText = text;
    test::fail_allocation(AllocationFailure{.nth = n, .persistent = GetParam()});
    ConvertText();  // noexcept: an exception escaping it would end the test program
    const bool failed = test::stop_failing();
    EXPECT_TRUE(WorkText.empty()) << n;
    if (form.t1 == text) {
      EXPECT_EQ(form.writes, 0) << n;
      ++kept;
    } else {
      ASSERT_EQ(form.t1, expected) << "a partial result in the text box, allocation " << n;
    }
    if (!failed) {
      EXPECT_EQ(form.t1, expected);
      break;
    }
  }
  Fm = nullptr;
  EXPECT_GT(kept, 0u) << "no failure reached the conversion";
}

INSTANTIATE_TEST_SUITE_P(Core, OutOfMemory, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? "FromThenOn" : "Once";
                         });

}  // namespace
}  // namespace kirlat
