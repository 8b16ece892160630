// Qt's own words in the window, in the desktop's language: the text box's
// context menu is Russian where the desktop is, beside the Russian captions.
// Needs Qt's translations (Debian's qt6-translations-l10n).
#include "fm.h"
#include "translations.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTranslator>

#include <memory>

using namespace Qt::StringLiterals;
using kirlat::window::Fm;

namespace {

// The words of the text box's context menu, as a right click builds it: each
// action's text without its accelerator mark and its shortcut.
QStringList contextMenuWords(Fm& fm) {
  auto* t1 = fm.findChild<QPlainTextEdit*>(u"T1"_s);
  if (!t1)
    qFatal("no T1");
  t1->setPlainText(u"Текст"_s);
  t1->selectAll();  // so that every entry is there and enabled
  const std::unique_ptr<QMenu> menu(t1->createStandardContextMenu());
  QStringList words;
  for (const QAction* action : menu->actions())
    if (!action->isSeparator())
      words << action->text().section(u'\t', 0, 0).remove(u'&');
  return words;
}

bool hasLetterIn(const QString& text, char16_t first, char16_t last) {
  return std::any_of(text.cbegin(), text.cend(), [first, last](QChar c) {
    return c.unicode() >= first && c.unicode() <= last;
  });
}

bool cyrillic(const QString& text) {
  return hasLetterIn(text, 0x0400, 0x04FF);
}

bool latin(const QString& text) {
  return hasLetterIn(text, u'A', u'Z') || hasLetterIn(text, u'a', u'z');
}

}  // namespace

class TestFmTranslations : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void cleanup();
  void contextMenu_data();
  void contextMenu();
  void systemLanguage();
};

// Each case starts with no translation installed.
void TestFmTranslations::cleanup() {
  for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
}

void TestFmTranslations::contextMenu_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<bool>("installed");
  QTest::addColumn<bool>("inCyrillic");
  QTest::newRow("ru_RU") << QLocale(u"ru_RU"_s) << true << true;
  QTest::newRow("ru") << QLocale(QLocale::Russian) << true << true;
  QTest::newRow("uk_UA") << QLocale(u"uk_UA"_s) << true << true;
  QTest::newRow("de_DE") << QLocale(u"de_DE"_s) << true << false;
  QTest::newRow("C") << QLocale::c() << false << false;
  // A language Qt has no translation for keeps Qt's English.
  QTest::newRow("Esperanto") << QLocale(QLocale::Esperanto) << false << false;
}

void TestFmTranslations::contextMenu() {
  QFETCH(QLocale, locale);
  QFETCH(bool, installed);
  QFETCH(bool, inCyrillic);
  Fm english;
  const QStringList englishWords = contextMenuWords(english);
  QVERIFY2(englishWords.contains(u"Undo"_s) && englishWords.contains(u"Paste"_s),
           qPrintable(englishWords.join(u", "_s)));

  QCOMPARE(kirlat::window::installQtTranslations(*qApp, locale), installed);
  Fm fm;
  const QStringList words = contextMenuWords(fm);
  QCOMPARE(words.size(), englishWords.size());
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& word = words.at(i);
    QVERIFY2(!word.isEmpty(), qPrintable(englishWords.at(i)));
    if (installed)
      QVERIFY2(word != englishWords.at(i), qPrintable(word));
    else
      QCOMPARE(word, englishWords.at(i));
    if (inCyrillic)
      QVERIFY2(cyrillic(word) && !latin(word), qPrintable(word));
  }
}

// As the program starts: the language comes from the environment. ctest runs
// this with LANG=ru_RU.UTF-8 and no LC_ALL, LC_MESSAGES or LANGUAGE; Qt reads
// the variables itself, so the C library's locale need not be generated.
void TestFmTranslations::systemLanguage() {
  if (QLocale::system().language() != QLocale::Russian)
    QSKIP(qPrintable(u"the desktop's language is %1; run with LANG=ru_RU.UTF-8"_s.arg(
        QLocale::system().name())));
  QVERIFY(kirlat::window::installQtTranslations(*qApp));
  Fm fm;
  const QStringList words = contextMenuWords(fm);
  QVERIFY(!words.isEmpty());
  for (const QString& word : words)
    QVERIFY2(cyrillic(word) && !latin(word), qPrintable(word));
  QVERIFY2(words.contains(u"Вставить"_s), qPrintable(words.join(u", "_s)));
}

QTEST_MAIN(TestFmTranslations)
#include "tst_fm_translations.moc"
