// The window under a dark desktop theme: every control's text must stay
// readable. The colours are read from what the window draws (a grab of each
// control), not from the palette it was given, so that a style that paints
// its own background cannot hide a fault.
#include "fm.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using kirlat::window::Fm;

namespace {

// A dark theme as desktops give it: light text on dark surfaces.
QPalette darkPalette() {
  QPalette palette;
  const QColor surface(0x2d, 0x2d, 0x2d);
  const QColor field(0x1e, 0x1e, 0x1e);
  const QColor text(0xee, 0xee, 0xee);
  palette.setColor(QPalette::Window, surface);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, field);
  palette.setColor(QPalette::AlternateBase, surface);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
  palette.setColor(QPalette::Midlight, QColor(0x46, 0x46, 0x46));
  palette.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
  palette.setColor(QPalette::Dark, QColor(0x14, 0x14, 0x14));
  palette.setColor(QPalette::Shadow, Qt::black);
  palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, QColor(0x9e, 0x9e, 0x9e));
  return palette;
}

// Relative luminance and contrast ratio as WCAG 2 defines them.
double luminance(QColor colour) {
  auto channel = [](double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
         0.0722 * channel(colour.blueF());
}

double contrast(QColor a, QColor b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many pixels of an image have each colour.
QHash<QRgb, int> colourCounts(const QImage& image) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ++counts[image.pixel(x, y)];
  return counts;
}

// The most frequent colour: the background behind the text.
QColor background(const QHash<QRgb, int>& counts) {
  QRgb most = 0;
  int count = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > count) {
      most = it.key();
      count = it.value();
    }
  return QColor::fromRgb(most);
}

// The contrast of the text drawn against its background: that of the ink
// colour that stands out most. Anti-aliased edges are blends of the two, so
// this is at most the contrast of the text's own colour.
double textContrast(const QHash<QRgb, int>& counts, QColor behind) {
  double best = 1.0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    best = std::max(best, contrast(QColor::fromRgb(it.key()), behind));
  return best;
}

}  // namespace

class TestFmTheme : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void init();
  void cleanup();
  void darkStyleInstalled();
  void textReadable_data();
  void textReadable();

private:
  QPalette original_;
  QString originalStyle_;
};

namespace {

// A style's own palette, where it is dark (Adwaita-Dark from adwaita-qt6, as
// GNOME users choose it with QT_STYLE_OVERRIDE).
bool darkStyle(const QString& name) {
  const std::unique_ptr<QStyle> style(QStyleFactory::create(name));
  return style && luminance(style->standardPalette().color(QPalette::Window)) < 0.05;
}

}  // namespace

void TestFmTheme::init() {
  original_ = QApplication::palette();
  originalStyle_ = QApplication::style()->name();
}

void TestFmTheme::cleanup() {
  QApplication::setStyle(originalStyle_);
  QApplication::setPalette(original_);
}

void TestFmTheme::darkStyleInstalled() {
  const QStringList styles = QStyleFactory::keys();
  if (std::none_of(styles.cbegin(), styles.cend(), darkStyle))
    QSKIP(
        qPrintable(u"no style with a dark palette of its own among %1 "
                   "(Debian package adwaita-qt6): only the desktop's dark palette is tested"_s.arg(
                       styles.join(u", "_s))));
}

void TestFmTheme::textReadable_data() {
  QTest::addColumn<QString>("style");
  QTest::addColumn<bool>("stylePalette");  // the style's own, or the desktop's
  QTest::addColumn<bool>("themeFirst");    // the theme is set before the window opens
  QTest::addColumn<QString>("control");
  const QStringList styles = QStyleFactory::keys();
  QVERIFY2(styles.contains(u"Fusion"_s), qPrintable(styles.join(u", "_s)));
  for (const QString& style : styles)
    for (bool stylePalette : {false, true}) {
      if (stylePalette && !darkStyle(style))
        continue;
      for (bool themeFirst : {true, false})
        for (const QString& control : {u"T1"_s, u"Opt1"_s, u"Opt2"_s, u"Command1"_s})
          QTest::addRow("%s, %s palette, theme %s, %s", qPrintable(style),
                        stylePalette ? "its own" : "the desktop's", themeFirst ? "first" : "later",
                        qPrintable(control))
              << style << stylePalette << themeFirst << control;
    }
}

void TestFmTheme::textReadable() {
  QFETCH(QString, style);
  QFETCH(bool, stylePalette);
  QFETCH(bool, themeFirst);
  QFETCH(QString, control);

  auto setTheme = [&style, stylePalette] {
    QApplication::setStyle(style);
    QApplication::setPalette(stylePalette ? QApplication::style()->standardPalette()
                                          : darkPalette());
  };
  if (themeFirst)
    setTheme();
  auto fm = std::make_unique<Fm>();
  fm->show();
  QVERIFY(QTest::qWaitForWindowExposed(fm.get()));
  if (!themeFirst) {
    setTheme();  // the desktop switches while the window is open
    QCoreApplication::processEvents();
  }

  auto* t1 = fm->findChild<QPlainTextEdit*>(u"T1"_s);
  QVERIFY(t1);
  // Capital letters with long vertical strokes, which render some pixels in
  // the text's full colour.
  t1->setPlainText(u"ШИПЫ И ЛИЛИИ\nШипы и лилии"_s);
  t1->moveCursor(QTextCursor::End);  // no selection, which has colours of its own
  t1->clearFocus();                  // nor a caret

  // The theme is in force: the window itself is dark (a corner with no control).
  const QImage window = fm->grab().toImage();
  const QColor windowColour = window.pixelColor(window.width() - 3, window.height() - 3);
  QVERIFY2(luminance(windowColour) < 0.05, qPrintable(windowColour.name()));

  QWidget* widget = fm->findChild<QWidget*>(control);
  QVERIFY(widget);
  // T1's text is drawn in its viewport, a button's caption anywhere in it.
  const QImage image = (widget == t1 ? t1->viewport()->grab() : widget->grab()).toImage();
  const QHash<QRgb, int> counts = colourCounts(image);
  const QColor behind = background(counts);
  const double ratio = textContrast(counts, behind);
  QVERIFY2(ratio >= 4.5, qPrintable(u"%1: text against %2 gives %3:1, WCAG asks at least 4.5:1"_s
                                        .arg(control, behind.name())
                                        .arg(ratio, 0, 'f', 2)));
}

QTEST_MAIN(TestFmTheme)
#include "tst_fm_theme.moc"
