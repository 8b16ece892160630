// A click that runs out of memory loses nothing: T1 keeps its text, WorkText
// is emptied, and the next click works. Memory runs out on cue: this program
// has the tests' operator new, told to refuse requests above a limit.
#include "alloc_hook.h"
#include "fm.h"

#include <kirlat/kirlat.h>
#include <kirlat/kirlat_ru_to_en.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <cstddef>

using namespace Qt::StringLiterals;

class TestFmMemory : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void clickWithoutMemory_data();
  void clickWithoutMemory();
};

void TestFmMemory::clickWithoutMemory_data() {
  QTest::addColumn<std::size_t>("limit");
  QTest::addColumn<bool>("copyFits");
  // 100,000 letters "zh": 200,002 bytes to copy into WorkText, 400,000 bytes
  // or more for the result.
  QTest::newRow("copying T1's text") << std::size_t{100'000} << false;
  QTest::newRow("converting") << std::size_t{300'000} << true;
}

void TestFmMemory::clickWithoutMemory() {
  QFETCH(std::size_t, limit);
  QFETCH(bool, copyFits);
  const std::u16string letters(100'000, u'\u0416');  // CYRILLIC CAPITAL LETTER ZHE
  {
    // The step meant to fail does fail. (Qt's own strings allocate with
    // malloc, which the guard leaves alone.)
    const kirlat::test::LargeAllocationsFail guard(limit);
    if (copyFits) {
      const std::u16string copy{letters};
      QVERIFY_THROWS_EXCEPTION(std::bad_alloc, kirlat::romanize(copy));
    } else
      QVERIFY_THROWS_EXCEPTION(std::bad_alloc, std::u16string{letters});
  }

  kirlat::window::Fm fm;
  auto* t1 = fm.findChild<QPlainTextEdit*>(u"T1"_s);
  auto* command1 = fm.findChild<QPushButton*>(u"Command1"_s);
  QVERIFY(t1 && command1);
  const QString text(100'000, u'Ж');
  t1->setPlainText(text);
  {
    const kirlat::test::LargeAllocationsFail guard(limit);
    command1->click();
  }
  QCOMPARE(t1->toPlainText(), text);
  QVERIFY(!t1->document()->isUndoAvailable());  // no edit at all
  QVERIFY(kirlat::WorkText.empty());
  QCOMPARE(kirlat::WorkText.capacity(), std::u16string().capacity());

  // The program goes on.
  command1->click();
  QCOMPARE(t1->toPlainText(), QString(100'000, u'z').replace(u"z"_s, u"zh"_s));
  t1->undo();
  QCOMPARE(t1->toPlainText(), text);
}

QTEST_MAIN(TestFmMemory)
#include "tst_fm_memory.moc"
