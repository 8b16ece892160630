// The window on hostile text, on a very large text, and when memory runs out
// at any step of a click. Runs offscreen.
//
// Hostile text: each row gives the text put into T1 and what T1 holds after a
// click, by the rules of the conversion: NFC, lowercase, spaces trimmed at the
// two ends, then each UTF-16 code unit by its Windows-1251 code (a surrogate
// half alone is "?"; below 150 the character itself; Russian letters from the
// table; the rest dropped). The text box itself keeps every character it is
// given, except that it stores a line break ("\r", "\n", "\r\n") as a
// paragraph break, which the window hands over as "\n"; so it stores U+FDD0
// and U+FDD1 too, the noncharacters that Qt uses to mark frames.
#include "alloc_hook.h"
#include "fm.h"
#include "reference.h"

#include <kirlat/kirlat_ru_to_en.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using kirlat::window::Fm;

class TestWindowHostile : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void init();
  void cleanup();

  void hostileText_data();
  void hostileText();
  void outOfMemoryAtEveryLargeAllocation_data();
  void outOfMemoryAtEveryLargeAllocation();
  void hugeText();

private:
  QPlainTextEdit* t1() const { return fm_->findChild<QPlainTextEdit*>(u"T1"_s); }
  void click(const QString& text, bool underscore) {
    t1()->setPlainText(text);
    fm_->findChild<QRadioButton*>(underscore ? u"Opt1"_s : u"Opt2"_s)->setChecked(true);
    QTest::mouseClick(fm_->findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);
  }

  std::unique_ptr<Fm> fm_;
};

void TestWindowHostile::init() {
  fm_ = std::make_unique<Fm>();
  fm_->show();
  QVERIFY(QTest::qWaitForWindowExposed(fm_.get()));
}

void TestWindowHostile::cleanup() {
  fm_.reset();
}

namespace {
QString units(std::initializer_list<char16_t> list) {
  return QString(reinterpret_cast<const QChar*>(list.begin()), static_cast<qsizetype>(list.size()));
}
QString repeated(const QString& piece, int times) {
  return piece.repeated(times);
}
}  // namespace

void TestWindowHostile::hostileText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("underscore");
  QTest::addColumn<QString>("expected");

  // Surrogate halves that make no pair: each is a "?" of its own, as is each
  // half of a pair (one character outside the BMP gives "??").
  QTest::newRow("lone high surrogate") << units({0xD800}) << false << u"?"_s;
  QTest::newRow("lone low surrogate") << units({0xDC00}) << false << u"?"_s;
  QTest::newRow("pair reversed") << units({0xDE00, 0xD83D}) << false << u"??"_s;
  QTest::newRow("high surrogate between letters")
      << (u"я"_s + units({0xDBFF}) + u"Я"_s) << false << u"ya?ya"_s;
  QTest::newRow("high surrogate at the end") << (u"ж "_s + units({0xD83D})) << true << u"zh_?"_s;
  QTest::newRow("astral character") << u"😀"_s << false << u"??"_s;

  // Combining marks: with a letter they may compose ("е" and U+0308 make "ё",
  // which is dropped); without one, each is a character outside the code page.
  QTest::newRow("mark at the start") << u"\u0301а"_s << false << u"?a"_s;
  QTest::newRow("mark alone") << u"\u0308"_s << false << u"?"_s;
  QTest::newRow("mark after a space") << u"а \u0301"_s << true << u"a_?"_s;
  QTest::newRow("mark after a line break") << u"а\n\u0306"_s << false << u"a\n?"_s;
  QTest::newRow("marks that compose") << u"Е\u0308ж и\u0306"_s << false << u"zh j"_s;
  QTest::newRow("100000 marks after one letter")
      << (u"е"_s + repeated(u"\u0308"_s, 100000)) << false << repeated(u"?"_s, 99999);
  QTest::newRow("100000 marks that compose with nothing")
      << (u"А"_s + repeated(u"\u0301"_s, 100000)) << false << (u"a"_s + repeated(u"?"_s, 100000));

  // Texts that give nothing.
  QTest::newRow("only spaces") << QString(100000, u' ') << false << QString();
  QTest::newRow("only spaces, underscores") << QString(100000, u' ') << true << QString();
  QTest::newRow("only io") << (QString(50000, u'ё') + QString(50000, u'Ё')) << false << QString();
  QTest::newRow("only signs") << u"ъьЪЬ"_s << true << QString();
  QTest::newRow("io between spaces") << u"  ё   ё  "_s << true << u"___"_s;

  // Control characters: codes below 150 come through as themselves; only
  // spaces are trimmed, so a tab or a line break stays at the ends.
  QString controls;
  for (char16_t c = 1; c < 0x20; ++c)
    if (c != u'\n' && c != u'\r')
      controls += QChar(c);
  controls += QChar(0x7F);
  QTest::newRow("only control characters") << controls << false << controls;
  QTest::newRow("NUL characters") << units({0, u'Ж', 0}) << false << units({0, u'z', u'h', 0});
  QTest::newRow("line breaks of every kind") << u" \r\nа\rб\n "_s << false << u"\na\nb\n"_s;
  QTest::newRow("tabs and breaks at the ends")
      << u"\t\n  Я  \n\t"_s << false << u"\t\n  ya  \n\t"_s;
  QTest::newRow("C1 controls") << units({0x80, 0x85, 0x9F}) << false << u"???"_s;

  // Characters that are not characters.
  QTest::newRow("byte order mark inside") << u"д\uFEFFа"_s << false << u"d?a"_s;
  QTest::newRow("noncharacters") << units({0xFFFE, 0xFFFF, 0xFDEF}) << false << u"???"_s;
  QTest::newRow("frame markers") << units({u'a', 0xFDD0, u'b', 0xFDD1, u'c'}) << false
                                 << u"a\nb\nc"_s;
  QTest::newRow("line separator") << u"а\u2028б"_s << false << u"a?b"_s;
}

void TestWindowHostile::hostileText() {
  QFETCH(QString, text);
  QFETCH(bool, underscore);
  QFETCH(QString, expected);
  click(text, underscore);
  const QString got = t1()->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
  if (got != expected)
    QCOMPARE(got.left(200), expected.left(200));  // shows where, readably
  QCOMPARE(got.size(), expected.size());
  QVERIFY(kirlat::WorkText.empty());
}

void TestWindowHostile::outOfMemoryAtEveryLargeAllocation_data() {
  QTest::addColumn<bool>("persistent");
  QTest::newRow("one request refused") << false;
  QTest::newRow("memory gone from then on") << true;
}

// Every request of 64 KiB or more through operator new during a click fails
// in turn (the copy of T1's text, the buffers of the conversion): T1 keeps its
// text, with nothing to undo, or gets the whole result; never a part of it.
void TestWindowHostile::outOfMemoryAtEveryLargeAllocation() {
  QFETCH(bool, persistent);
  const std::u16string line = u"Съешь же ещё этих мягких булок, да выпей чаю. И\u0306 Е\u0308ж\n";
  std::u16string text;
  while (text.size() < 500000)
    text += line;
  text += u"end";
  const QString original = QString::fromStdU16String(text);
  const QString expected =
      QString::fromStdU16String(kirlat::reference::convert(text, kirlat::Spaces::keep));

  std::size_t kept = 0;
  for (std::size_t n = 0;; ++n) {
    t1()->setPlainText(original);
    kirlat::test::fail_allocation({.nth = n, .min_size = 64 * 1024, .persistent = persistent});
    QTest::mouseClick(fm_->findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);
    const bool failed = kirlat::test::stop_failing();
    const QString got = t1()->toPlainText();
    QVERIFY(kirlat::WorkText.empty());
    if (got == original) {
      QVERIFY2(!t1()->document()->isUndoAvailable(), "a failed click left an edit to undo");
      ++kept;
    } else if (got != expected) {
      QFAIL(qPrintable(u"T1 holds a partial result when request %1 fails"_s.arg(n)));
    }
    if (!failed) {
      QCOMPARE(got, expected);
      qInfo("%zu large requests in a click, each failed in turn: T1 kept its text %zu times", n,
            kept);
      break;
    }
  }
  QVERIFY2(kept > 0, "no large request failed during a click");
}

// About 100 MB of text (as UTF-8; 57 million UTF-16 units): the click converts
// it, and the window goes on taking events afterwards.
void TestWindowHostile::hugeText() {
  const std::u16string lines[] = {u"Съешь же ещё этих мягких французских булок, да выпей чаю.\n",
                                  u"  «Цитата» — №5, 😀 中文 И\u0306од е\u0308ж\tТАБ  \n",
                                  u"ABC xyz 0123456789 naïve café Љубав ђак\n"};
  // Each line converted alone, between two letters, so that nothing at its
  // ends is trimmed: no character composes across a line break.
  QString expected_lines[3];
  for (int i = 0; i < 3; ++i)
    expected_lines[i] = QString::fromStdU16String(kirlat::reference::convert(u"x" + lines[i] + u"x",
                                                                             kirlat::Spaces::keep))
                            .mid(1)
                            .chopped(1);
  QString text = u"x"_s;
  QString expected = u"x"_s;
  std::size_t utf8_bytes = 0;
  for (int i = 0; utf8_bytes < 100u * 1000 * 1000; ++i) {
    const std::u16string& line = lines[i % 3];
    text += QString::fromStdU16String(line);
    utf8_bytes += kirlat::reference::to_utf8(line).size();
    expected += expected_lines[i % 3];
  }
  text += u"x"_s;
  expected += u"x"_s;

  QElapsedTimer clock;
  clock.start();
  t1()->setPlainText(text);
  const double put = static_cast<double>(clock.restart()) / 1000;
  QTest::mouseClick(fm_->findChild<QPushButton*>(u"Command1"_s), Qt::LeftButton);
  qInfo("%lld UTF-16 units (%zu bytes as UTF-8): into T1 in %.1f s, the click %.1f s",
        static_cast<long long>(text.size()), utf8_bytes, put,
        static_cast<double>(clock.elapsed()) / 1000);
  const QString got = t1()->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
  QCOMPARE(got.size(), expected.size());
  QVERIFY(got == expected);

  // Still taking events: a timer fires, a key typed at the cursor (at the
  // start after a click) arrives, the view scrolls to the end.
  bool fired = false;
  QTimer::singleShot(0, this, [&] { fired = true; });
  QTRY_VERIFY_WITH_TIMEOUT(fired, 600000);  // a hang, not a speed, fails this
  QTest::keyClick(t1(), Qt::Key_Q);
  QCOMPARE(t1()->document()->characterAt(0), QChar(u'q'));
  QScrollBar* bar = t1()->verticalScrollBar();
  bar->setValue(bar->maximum());
  QCoreApplication::processEvents();
  QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(TestWindowHostile)
#include "tst_window_hostile.moc"
