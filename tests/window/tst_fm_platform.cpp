// The window on a real platform plugin (xcb on Xvfb, wayland on weston), as
// desktop-session.sh starts it: it opens with its caption and size, and the
// button converts the text. The clicks are sent to the widgets in-process; no
// test here depends on the compositor giving the window keyboard focus.
#include "fm.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;
using kirlat::window::Fm;

class TestFmPlatform : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();
  void opens();
  void convert_data();
  void convert();

private:
  template <typename T> T* control(const QString& name) const {
    auto* widget = fm_->findChild<T*>(name);
    if (!widget)
      qFatal("no control %s", qPrintable(name));
    return widget;
  }

  std::unique_ptr<Fm> fm_;
};

// The plugin asked for is the one in use: Qt falls back to no other when
// QT_QPA_PLATFORM names one, but a list ("wayland;xcb") would.
void TestFmPlatform::initTestCase() {
  const QString wanted = qEnvironmentVariable("QT_QPA_PLATFORM");
  QVERIFY2(wanted == u"xcb"_s || wanted == u"wayland"_s,
           "run this test through desktop-session.sh x11 or wayland");
  QCOMPARE(QGuiApplication::platformName(), wanted);
}

void TestFmPlatform::init() {
  fm_ = std::make_unique<Fm>();
  fm_->show();
  QVERIFY(QTest::qWaitForWindowExposed(fm_.get()));
}

void TestFmPlatform::cleanup() {
  fm_.reset();
}

void TestFmPlatform::opens() {
  QWindow* window = fm_->windowHandle();
  QVERIFY(window);
  QVERIFY(window->isExposed());
  QCOMPARE(window->title(), u"Программа KIRLAT (RU TO EN)"_s);
  QCOMPARE(window->size(), QSize(515, 452));
  for (const QString& name : {u"T1"_s, u"Opt1"_s, u"Opt2"_s, u"Command1"_s})
    QVERIFY2(control<QWidget>(name)->isVisible(), qPrintable(name));
  // The window draws: T1's white inside the window's own colour.
  const QImage image = fm_->grab().toImage();
  QCOMPARE(image.size(), QSize(515, 452) * fm_->devicePixelRatio());
  QCOMPARE(image.pixelColor(QPoint(100, 100) * fm_->devicePixelRatio()), QColor(Qt::white));
  QVERIFY(image.pixelColor(QPoint(510, 445) * fm_->devicePixelRatio()) != QColor(Qt::white));
}

void TestFmPlatform::convert_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("option");
  QTest::addColumn<QString>("expected");
  QTest::newRow("spaces kept") << u"  Привет, МИР!  "_s << u"Opt2"_s << u"privet, mir!"_s;
  QTest::newRow("spaces as _") << u"Съешь же ещё этих мягких булок"_s << u"Opt1"_s
                               << u"sesh_zhe_esch_etikh_myagkikh_bulok"_s;
  QTest::newRow("lines") << u"Ёлка\nЩи да каша"_s << u"Opt1"_s << u"lka\nschi_da_kasha"_s;
}

void TestFmPlatform::convert() {
  QFETCH(QString, text);
  QFETCH(QString, option);
  QFETCH(QString, expected);
  auto* t1 = control<QPlainTextEdit>(u"T1"_s);
  t1->insertPlainText(text);  // as a paste would
  QTest::mouseClick(control<QRadioButton>(option), Qt::LeftButton);
  QVERIFY(control<QRadioButton>(option)->isChecked());
  QTest::mouseClick(control<QPushButton>(u"Command1"_s), Qt::LeftButton);
  QCOMPARE(t1->toPlainText(), expected);
  t1->undo();
  QCOMPARE(t1->toPlainText(), text);
}

QTEST_MAIN(TestFmPlatform)
#include "tst_fm_platform.moc"
