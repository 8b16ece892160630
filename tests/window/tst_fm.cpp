// The window: its look, its keyboard behaviour and its two event handlers.
// Runs offscreen; nothing here depends on a window manager.
#include "fm.h"

#include <kirlat/kirlat_ru_to_en.h>

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using kirlat::window::Fm;

namespace {

// The box, in device pixels, around what `button` draws of its caption: the
// pixels of its contents that stand out from the face, the commonest colour of
// their row (Fusion's buttons have a gradient face). A push button's contents
// lose three pixels at each side to its frame and focus ring.
QRect captionInk(QAbstractButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  const bool radio = qobject_cast<const QRadioButton*>(&button) != nullptr;
  QRect contents = button.style()->subElementRect(
      radio ? QStyle::SE_RadioButtonContents : QStyle::SE_PushButtonContents, &option, &button);
  if (radio)
    contents.setRight(button.width() - 1);  // a caption may run on to the edge
  else
    contents.adjust(3, 3, -3, -3);
  const QImage image = button.grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const int left = qRound(contents.x() * ratio);
  const int right = qRound((contents.x() + contents.width()) * ratio);
  const int top = qRound(contents.y() * ratio);
  const int bottom = qRound((contents.y() + contents.height()) * ratio);
  QRect ink;
  for (int y = top; y < bottom; ++y) {
    std::map<int, int> counts;
    for (int x = left; x < right; ++x)
      ++counts[qGray(image.pixel(x, y))];
    const int face =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
          return a.second < b.second;
        })->first;
    for (int x = left; x < right; ++x)
      if (std::abs(qGray(image.pixel(x, y)) - face) > 64)
        ink |= QRect(x, y, 1, 1);
  }
  return ink;
}

// The box, in device pixels relative to the button, of what the button's style
// draws of its indicator, drawn where the button draws it but on a canvas with
// room around it, so that what the button would cut off shows.
QRect indicatorInk(QRadioButton& button, bool checked) {
  const qreal ratio = button.devicePixelRatio();
  const QSize margin = button.size();
  QImage canvas(QSize(button.width() * 3, button.height() * 3) * ratio,
                QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(ratio);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.translate(margin.width(), margin.height());
  QStyleOptionButton option;
  option.initFrom(&button);
  option.rect = button.style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, &button);
  option.state |= checked ? QStyle::State_On : QStyle::State_Off;
  button.style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &option, &painter, &button);
  painter.end();
  QRect ink;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      if (qAlpha(canvas.pixel(x, y)) != 0)
        ink |= QRect(x, y, 1, 1);
  return ink.translated(-qRound(margin.width() * ratio), -qRound(margin.height() * ratio));
}

// "left,top to right,bottom", for messages.
QString corners(const QRect& rect) {
  return u"%1,%2 to %3,%4"_s.arg(rect.left()).arg(rect.top()).arg(rect.right()).arg(rect.bottom());
}

// The same caption's box when the button has room to spare.
QRect roomyCaptionInk(QAbstractButton& button) {
  std::unique_ptr<QAbstractButton> roomy;
  if (qobject_cast<const QRadioButton*>(&button))
    roomy = std::make_unique<QRadioButton>(button.text());
  else
    roomy = std::make_unique<QPushButton>(button.text());
  roomy->setFont(button.font());
  roomy->resize(button.width() * 2, button.height() * 3);
  return captionInk(*roomy);
}

}  // namespace

class TestFm : public QObject {
  Q_OBJECT

private Q_SLOTS:
  void init();
  void cleanup();

  void caption();
  void clientSize();
  void windowFlags();
  void resizeKeepsControls_data();
  void resizeKeepsControls();
  void controlGeometry_data();
  void controlGeometry();
  void creationOrder();
  void captions_data();
  void captions();
  void captionsFit_data();
  void captionsFit();
  void captionsDrawnWhole_data();
  void captionsDrawnWhole();
  void cutCaptionIsSeen();
  void indicatorDrawnWhole_data();
  void indicatorDrawnWhole();
  void cutIndicatorIsSeen();
  void scale();
  void accessibleWindow();
  void accessibleControls_data();
  void accessibleControls();
  void t1Font();
  void t1Colour();
  void t1Box();
  void opt2SelectedAfterLoad();
  void optionsAreOneGroup();
  void initialFocus();
  void tabOrder();
  void keyboardReachesEveryControl();
  void returnInT1StartsNewLine();
  void escapeDoesNothing();
  void ctrlReturnPressesCommand1();

  void click_data();
  void click();
  void secondClick_data();
  void secondClick();
  void changeOptionBetweenClicks();
  void emptyT1();
  void typedText();
  void undoAfterClick();
  void undoFromAnywhere_data();
  void undoFromAnywhere();
  void undoKeysAgainstModel();
  void focusFrameAtStart_data();
  void focusFrameAtStart();
  void busyCursorDuringClick();
  void largeText();
  void formPointer();

private:
  template <typename T> T* control(const QString& name) const {
    auto* widget = fm_->findChild<T*>(name);
    if (!widget)
      qFatal("no control %s", qPrintable(name));
    return widget;
  }
  QPlainTextEdit* t1() const { return control<QPlainTextEdit>(u"T1"_s); }
  QRadioButton* opt1() const { return control<QRadioButton>(u"Opt1"_s); }
  QRadioButton* opt2() const { return control<QRadioButton>(u"Opt2"_s); }
  QPushButton* command1() const { return control<QPushButton>(u"Command1"_s); }

  // Moves the focus to a control with the mouse.
  void focusByMouse(const QString& name);
  // Puts `text` into T1 as a paste would, selects the option, clicks the button.
  void convert(const QString& text, bool underscore);
  void clickCommand1() { QTest::mouseClick(command1(), Qt::LeftButton); }
  // Types `text` into `widget` key by key. (QTest::keyClicks() knows Latin-1 only.)
  static void type(QWidget* widget, const QString& text) {
    for (QChar character : text)
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character),
                          Qt::NoModifier);
  }

  std::unique_ptr<Fm> fm_;
};

void TestFm::init() {
  fm_ = std::make_unique<Fm>();
  fm_->show();
  QVERIFY(QTest::qWaitForWindowExposed(fm_.get()));
}

void TestFm::cleanup() {
  fm_.reset();
}

void TestFm::convert(const QString& text, bool underscore) {
  t1()->selectAll();
  t1()->insertPlainText(text);
  (underscore ? opt1() : opt2())->setChecked(true);
  clickCommand1();
}

void TestFm::focusByMouse(const QString& name) {
  auto* widget = control<QWidget>(name);
  // A click on the button would also convert: the focus goes there as the
  // click's press gives it.
  if (widget == command1())
    widget->setFocus(Qt::MouseFocusReason);
  else
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(4, widget->height() / 2));
  QCOMPARE(fm_->focusWidget(), widget);
}

// --- The window --------------------------------------------------------------

void TestFm::caption() {
  QCOMPARE(fm_->windowTitle(), u"Программа KIRLAT (RU TO EN)"_s);
  QCOMPARE(fm_->objectName(), u"Fm"_s);
}

void TestFm::clientSize() {
  QCOMPARE(fm_->size(), QSize(515, 452));
  QCOMPARE(fm_->rect(), QRect(0, 0, 515, 452));
  fm_.reset();
  Fm hidden;  // before it is shown, too
  QCOMPARE(hidden.size(), QSize(515, 452));
}

void TestFm::windowFlags() {
  const Qt::WindowFlags flags = fm_->windowFlags();
  QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
  QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
  QVERIFY(flags.testFlag(Qt::WindowTitleHint));
  QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
  QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
  QVERIFY(!fm_->isMaximized());
  QVERIFY(!fm_->isMinimized());
  // A sizable border: it can grow without end, and shrink to its first size,
  // no further, so that no control is hidden.
  QCOMPARE(fm_->minimumSize(), QSize(515, 452));
  QCOMPARE(fm_->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

void TestFm::resizeKeepsControls_data() {
  QTest::addColumn<QSize>("asked");
  QTest::addColumn<QSize>("given");
  QTest::newRow("larger") << QSize(800, 600) << QSize(800, 600);
  QTest::newRow("wider") << QSize(1000, 452) << QSize(1000, 452);
  QTest::newRow("taller") << QSize(515, 900) << QSize(515, 900);
  QTest::newRow("smaller") << QSize(300, 200) << QSize(515, 452);
  QTest::newRow("narrower") << QSize(514, 600) << QSize(515, 600);
  QTest::newRow("lower") << QSize(700, 451) << QSize(700, 452);
  QTest::newRow("nothing") << QSize(0, 0) << QSize(515, 452);
}

// The window is as large as asked, but never smaller than its first size; the
// controls keep their places and sizes whatever it is.
void TestFm::resizeKeepsControls() {
  QFETCH(QSize, asked);
  QFETCH(QSize, given);
  fm_->resize(asked);
  QTRY_COMPARE(fm_->size(), given);
  QCOMPARE(t1()->geometry(), QRect(0, 0, 513, 385));
  QCOMPARE(opt1()->geometry(), QRect(8, 400, 201, 13));
  QCOMPARE(opt2()->geometry(), QRect(8, 424, 201, 13));
  QCOMPARE(command1()->geometry(), QRect(224, 408, 137, 25));
  // Every control lies inside the window.
  for (QWidget* control : {static_cast<QWidget*>(t1()), static_cast<QWidget*>(opt1()),
                           static_cast<QWidget*>(opt2()), static_cast<QWidget*>(command1())})
    QVERIFY2(fm_->rect().contains(control->geometry()), qPrintable(control->objectName()));
}

void TestFm::controlGeometry_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QRect>("geometry");
  // Left, top, width, height in twips, divided by 15.
  QTest::newRow("T1") << u"T1"_s << u"QPlainTextEdit"_s << QRect(0, 0, 7695 / 15, 5775 / 15);
  QTest::newRow("Opt1") << u"Opt1"_s << u"QRadioButton"_s << QRect(8, 400, 201, 13);
  QTest::newRow("Opt2") << u"Opt2"_s << u"QRadioButton"_s << QRect(120 / 15, 6360 / 15, 201, 13);
  QTest::newRow("Command1") << u"Command1"_s << u"QPushButton"_s
                            << QRect(3360 / 15, 6120 / 15, 2055 / 15, 375 / 15);
}

void TestFm::controlGeometry() {
  QFETCH(QString, name);
  QFETCH(QString, kind);
  QFETCH(QRect, geometry);
  auto* widget = control<QWidget>(name);
  QCOMPARE(widget->parentWidget(), fm_.get());
  QVERIFY(widget->inherits(kind.toLatin1().constData()));
  QCOMPARE(widget->geometry(), geometry);
  QVERIFY(widget->isVisible());
  QVERIFY(widget->isEnabled());
}

void TestFm::creationOrder() {
  QStringList names;
  for (QObject* child : fm_->children())
    if (child->isWidgetType())
      names << child->objectName();
  QCOMPARE(names, (QStringList{u"Opt2"_s, u"Opt1"_s, u"T1"_s, u"Command1"_s}));
}

void TestFm::captions_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("caption");
  QTest::newRow("Opt1") << u"Opt1"_s << u"Заменять пробелы знаком \"_\""_s;
  QTest::newRow("Opt2") << u"Opt2"_s << u"Не транслитировать пробелы"_s;
  QTest::newRow("Command1") << u"Command1"_s << u"KIRLAT"_s;
}

void TestFm::captions() {
  QFETCH(QString, name);
  QFETCH(QString, caption);
  QCOMPARE(control<QAbstractButton>(name)->text(), caption);
}

void TestFm::captionsFit_data() {
  captions_data();
}

// Each caption is drawn whole within its control.
void TestFm::captionsFit() {
  QFETCH(QString, name);
  auto* button = control<QAbstractButton>(name);
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
  const QRect room = button->style()->subElementRect(
      radio ? QStyle::SE_RadioButtonContents : QStyle::SE_PushButtonContents, &option, button);
  const QRect text = button->fontMetrics().boundingRect(room, Qt::AlignCenter, button->text());
  QVERIFY2(room.contains(text), qPrintable(u"%1 needs %2 x %3 pixels, has %4 x %5"_s.arg(name)
                                               .arg(text.width())
                                               .arg(text.height())
                                               .arg(room.width())
                                               .arg(room.height())));
  QVERIFY(button->sizeHint().width() <= button->width());
}

// What a screen reader is told: the window is a frame named by its caption
// (a plain QWidget would be a "filler" without a name).
void TestFm::captionsDrawnWhole_data() {
  captions_data();
}

// What each control draws of its caption is as large as what the same caption
// draws with room to spare: no part of it is cut off, whatever the scale.
void TestFm::captionsDrawnWhole() {
  QFETCH(QString, name);
  auto& button = *control<QAbstractButton>(name);
  const QRect drawn = captionInk(button);
  const QRect whole = roomyCaptionInk(button);
  QVERIFY(!whole.isEmpty());
  // Anti-aliasing may differ by a pixel where the caption sits at another
  // fraction of a pixel.
  QVERIFY2(std::abs(drawn.width() - whole.width()) <= 1 &&
               std::abs(drawn.height() - whole.height()) <= 1,
           qPrintable(u"%1 draws %2 x %3 pixels of a %4 x %5 caption"_s.arg(name)
                          .arg(drawn.width())
                          .arg(drawn.height())
                          .arg(whole.width())
                          .arg(whole.height())));
}

// The check above sees a caption that is cut off.
void TestFm::cutCaptionIsSeen() {
  QRadioButton narrow(opt1()->text());
  narrow.setFont(opt1()->font());
  narrow.resize(opt1()->width() / 2, opt1()->height());
  QVERIFY(captionInk(narrow).width() < roomyCaptionInk(narrow).width() - 10);
}

void TestFm::indicatorDrawnWhole_data() {
  QTest::addColumn<QString>("style");
  QTest::addColumn<bool>("styleFirst");  // the style is set before the window opens
  QTest::addColumn<QString>("name");
  for (const QString& style : QStyleFactory::keys())
    for (bool styleFirst : {true, false})
      for (const QString& name : {u"Opt1"_s, u"Opt2"_s})
        QTest::addRow("%s, %s, %s", qPrintable(style), styleFirst ? "first" : "later",
                      qPrintable(name))
            << style << styleFirst << name;
}

// The option buttons draw their indicator (its circle, selected or not) whole
// inside their own place, in every style and at every scale.
void TestFm::indicatorDrawnWhole() {
  QFETCH(QString, style);
  QFETCH(bool, styleFirst);
  QFETCH(QString, name);
  const QString original = QApplication::style()->name();
  const auto restore = qScopeGuard([&original] { QApplication::setStyle(original); });
  if (styleFirst) {
    QApplication::setStyle(style);
    init();
  } else {
    QApplication::setStyle(style);
    QCoreApplication::processEvents();
  }
  auto& button = *control<QRadioButton>(name);
  QCOMPARE(button.geometry().height(), 13);
  for (bool checked : {false, true}) {
    const QRect ink = indicatorInk(button, checked);
    const QRect place(QPoint(0, 0), button.size() * button.devicePixelRatio());
    QVERIFY2(!ink.isEmpty() && place.contains(ink),
             qPrintable(u"%1 in %2: the indicator covers %3 of %4"_s.arg(name, style, corners(ink),
                                                                         corners(place))));
  }
}

// The check above sees the indicator of a plain option button of the same
// height in Qt's Fusion style, which is one pixel taller than the button.
void TestFm::cutIndicatorIsSeen() {
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(u"Fusion"_s));
  QRadioButton plain(opt2()->text());
  plain.setStyle(fusion.get());
  plain.resize(opt2()->size());
  const QRect ink = indicatorInk(plain, true);
  QVERIFY(ink.bottom() >= qRound(plain.height() * plain.devicePixelRatio()));
}

// The window is drawn at the scale asked for (QT_SCALE_FACTOR), each control
// at its place multiplied by it: T1's white runs through the middle of its
// viewport from one side to the other, and no further.
void TestFm::scale() {
  const qreal factor = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                           ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                           : 1.0;
  QCOMPARE(fm_->devicePixelRatio(), factor);
  const QImage image = fm_->grab().toImage();
  QCOMPARE(image.size(), QSize(qRound(515 * factor), qRound(452 * factor)));

  const QRect viewport(t1()->viewport()->mapTo(fm_.get(), QPoint(0, 0)), t1()->viewport()->size());
  const QPoint middle = viewport.center() * factor;
  auto white = [&image](int x, int y) { return image.pixel(x, y) == qRgb(255, 255, 255); };
  int left = middle.x();
  while (left > 0 && white(left - 1, middle.y()))
    --left;
  int right = middle.x();
  while (right + 1 < image.width() && white(right + 1, middle.y()))
    ++right;
  int top = middle.y();
  while (top > 0 && white(middle.x(), top - 1))
    --top;
  int bottom = middle.y();
  while (bottom + 1 < image.height() && white(middle.x(), bottom + 1))
    ++bottom;
  const QRect drawn(QPoint(left, top), QPoint(right, bottom));
  const QRect expected(viewport.topLeft() * factor, viewport.size() * factor);
  // A pixel either way, where a scaled edge falls between two pixels.
  QVERIFY2(
      std::abs(drawn.left() - expected.left()) <= 1 &&
          std::abs(drawn.top() - expected.top()) <= 1 &&
          std::abs(drawn.right() - expected.right()) <= 1 &&
          std::abs(drawn.bottom() - expected.bottom()) <= 1,
      qPrintable(u"T1 is white over %1; its place is %2"_s.arg(corners(drawn), corners(expected))));
}

void TestFm::accessibleWindow() {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(fm_.get());
  QVERIFY(window);
  QCOMPARE(window->role(), QAccessible::Window);
  QCOMPARE(window->text(QAccessible::Name), u"Программа KIRLAT (RU TO EN)"_s);
  QCOMPARE(window->childCount(), 4);
}

void TestFm::accessibleControls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QAccessible::Role>("role");
  QTest::addColumn<QString>("accessibleName");
  QTest::newRow("T1") << u"T1"_s << QAccessible::EditableText << u"Текст"_s;
  QTest::newRow("Opt1") << u"Opt1"_s << QAccessible::RadioButton
                        << u"Заменять пробелы знаком подчёркивания"_s;
  QTest::newRow("Opt2") << u"Opt2"_s << QAccessible::RadioButton << u"Не транслитировать пробелы"_s;
  QTest::newRow("Command1") << u"Command1"_s << QAccessible::Button << u"KIRLAT"_s;
}

void TestFm::accessibleControls() {
  QFETCH(QString, name);
  QFETCH(QAccessible::Role, role);
  QFETCH(QString, accessibleName);
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(fm_.get());
  QAccessibleInterface* child = QAccessible::queryAccessibleInterface(control<QWidget>(name));
  QVERIFY(child);
  QCOMPARE(child->role(), role);
  QCOMPARE(child->text(QAccessible::Name), accessibleName);
  QCOMPARE(child->parent(), window);
  QVERIFY(window->indexOfChild(child) >= 0);
}

// --- The text box ------------------------------------------------------------

void TestFm::t1Font() {
  const QFont font = t1()->font();
  QCOMPARE(font.family(), u"Arial"_s);
  QCOMPARE(font.pointSizeF(), 9.75);
  QCOMPARE(font.weight(), QFont::Normal);
  QVERIFY(!font.italic());
  QVERIFY(!font.underline());
  QVERIFY(!font.strikeOut());
  // Arial itself or its metric twin, not some other sans-serif font.
  const QString resolved = QFontInfo(font).family();
  QVERIFY2(resolved == u"Arial"_s || resolved == u"Liberation Sans"_s, qPrintable(resolved));
  // The option captions keep a font of their own.
  QVERIFY(opt1()->font() != font);
}

void TestFm::t1Colour() {
  const QPalette palette = t1()->palette();
  QCOMPARE(palette.color(QPalette::Active, QPalette::Text), QColor(64, 0, 0));
  QCOMPARE(palette.color(QPalette::Inactive, QPalette::Text), QColor(64, 0, 0));
}

void TestFm::t1Box() {
  QPlainTextEdit* box = t1();
  QVERIFY(!box->isReadOnly());
  QVERIFY(box->document()->isEmpty());
  QCOMPARE(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QVERIFY(box->tabChangesFocus());
  QVERIFY(box->isUndoRedoEnabled());
}

// --- Options, focus and keys ---------------------------------------------------

void TestFm::opt2SelectedAfterLoad() {
  QVERIFY(opt2()->isChecked());
  QVERIFY(!opt1()->isChecked());
  QVERIFY(!fm_->Opt1Selected());
}

void TestFm::optionsAreOneGroup() {
  QTest::mouseClick(opt1(), Qt::LeftButton);
  QVERIFY(opt1()->isChecked());
  QVERIFY(!opt2()->isChecked());
  QVERIFY(fm_->Opt1Selected());
  QTest::mouseClick(opt2(), Qt::LeftButton);
  QVERIFY(!opt1()->isChecked());
  QVERIFY(opt2()->isChecked());
  QVERIFY(!fm_->Opt1Selected());
}

void TestFm::initialFocus() {
  QCOMPARE(fm_->focusWidget(), command1());
  fm_.reset();
  Fm hidden;  // the focus is set up before the window is shown
  QCOMPARE(hidden.focusWidget(), hidden.findChild<QWidget*>(u"Command1"_s));
}

void TestFm::tabOrder() {
  // The tab chain of the window, from the first control on.
  const QList<QWidget*> chain{command1(), t1(), opt1(), opt2()};
  QList<QWidget*> seen;
  for (QWidget* widget = command1(); seen.size() < chain.size();
       widget = widget->nextInFocusChain())
    if (chain.contains(widget))
      seen << widget;
  QCOMPARE(seen, chain);
  for (QWidget* widget : chain)
    QCOMPARE(widget->focusPolicy(), Qt::StrongFocus);
}

// Every control is reached from the keyboard. Qt makes the two option buttons
// one tab stop, with the arrow keys moving between them.
void TestFm::keyboardReachesEveryControl() {
  QTest::keyClick(fm_->focusWidget(), Qt::Key_Tab);
  QCOMPARE(fm_->focusWidget(), t1());
  QTest::keyClick(fm_->focusWidget(), Qt::Key_Tab);
  QCOMPARE(fm_->focusWidget(), opt1());
  QTest::keyClick(fm_->focusWidget(), Qt::Key_Down);
  QCOMPARE(fm_->focusWidget(), opt2());
  QTest::keyClick(fm_->focusWidget(), Qt::Key_Up);
  QCOMPARE(fm_->focusWidget(), opt1());
  QVERIFY(opt1()->isChecked());
  QTest::keyClick(fm_->focusWidget(), Qt::Key_Tab);
  QCOMPARE(fm_->focusWidget(), command1());
  QTest::keyClick(fm_->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(fm_->focusWidget(), opt1());
  QTest::keyClick(fm_->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(fm_->focusWidget(), t1());

  // Text typed in T1, then Tab to the button and Space on it converts.
  type(t1(), u"Юг и север"_s);
  QTest::keyClick(fm_->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(fm_->focusWidget(), command1());
  QTest::keyClick(command1(), Qt::Key_Space);
  QCOMPARE(t1()->toPlainText(), u"yug_i_sever"_s);
}

void TestFm::returnInT1StartsNewLine() {
  QVERIFY(!command1()->isDefault());
  QVERIFY(!command1()->autoDefault());
  QSignalSpy clicks(command1(), &QAbstractButton::clicked);
  t1()->setFocus();
  type(t1(), u"Да"_s);
  QTest::keyClick(t1(), Qt::Key_Return);
  QTest::keyClick(t1(), Qt::Key_Enter, Qt::KeypadModifier);
  type(t1(), u"Нет"_s);
  QCOMPARE(t1()->toPlainText(), u"Да\n\nНет"_s);
  QCOMPARE(clicks.count(), 0);
}

void TestFm::escapeDoesNothing() {
  t1()->setPlainText(u"Текст"_s);
  QSignalSpy clicks(command1(), &QAbstractButton::clicked);
  QTest::keyClick(t1(), Qt::Key_Escape);
  QTest::keyClick(command1(), Qt::Key_Escape);
  QVERIFY(fm_->isVisible());
  QCOMPARE(t1()->toPlainText(), u"Текст"_s);
  QCOMPARE(clicks.count(), 0);
}

void TestFm::ctrlReturnPressesCommand1() {
  // A shortcut acts only in the active window; offscreen, Qt activates it.
  fm_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(fm_.get()));
  t1()->setFocus();
  type(t1(), u"Ёж"_s);
  QTest::keyClick(t1(), Qt::Key_Return, Qt::ControlModifier);
  QCOMPARE(t1()->toPlainText(), u"zh"_s);
  t1()->setPlainText(u"Кот"_s);
  QTest::keyClick(opt1(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
  QCOMPARE(t1()->toPlainText(), u"kot"_s);
}

// --- The button --------------------------------------------------------------

void TestFm::click_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("spacesKept");
  QTest::addColumn<QString>("spacesUnderscored");
  QTest::newRow("trim and lower") << u"  Привет, МИР!  "_s << u"privet, mir!"_s
                                  << u"privet,_mir!"_s;
  QTest::newRow("hard and soft sign") << u"Съешь"_s << u"sesh"_s << u"sesh"_s;
  QTest::newRow("io vanishes") << u"Ёлка Щи"_s << u"lka schi"_s << u"lka_schi"_s;
  QTest::newRow("letters") << u"Хорошо Цирк Йод Эхо Юла Яма Мышь Жёлтый"_s
                           << u"khorosho tsirk jod ekho yula yama mysh zhltyj"_s
                           << u"khorosho_tsirk_jod_ekho_yula_yama_mysh_zhltyj"_s;
  QTest::newRow("latin") << u"ABC xyz"_s << u"abc xyz"_s << u"abc_xyz"_s;
  QTest::newRow("two spaces") << u"a  b"_s << u"a  b"_s << u"a__b"_s;
  QTest::newRow("dropped signs") << u"«цитата» — №5"_s << u"tsitata  5"_s << u"tsitata__5"_s;
  QTest::newRow("space left at the start") << u"ь б"_s << u" b"_s << u"_b"_s;
  QTest::newRow("other cyrillic") << u"Љубав ђак"_s << u"ubav ђak"_s << u"ubav_ђak"_s;
  QTest::newRow("not in the code page") << u"中"_s << u"?"_s << u"?"_s;
  QTest::newRow("lines and tabs kept at the ends")
      << u"\n\tПервая строка\n\n  Вторая\t \n"_s << u"\n\tpervaya stroka\n\n  vtoraya\t \n"_s
      << u"\n\tpervaya_stroka\n\n__vtoraya\t_\n"_s;
  // The text box holds these as they are: a no-break space is no space, and a
  // line separator is no line feed.
  QTest::newRow("no-break space") << u"а\u00A0б"_s << u"ab"_s << u"ab"_s;
  QTest::newRow("line separator") << u"а\u2028б"_s << u"a?b"_s << u"a?b"_s;
  QTest::newRow("carriage returns") << u"а\r\nб\rв"_s << u"a\nb\nv"_s << u"a\nb\nv"_s;
  QTest::newRow("spaces alone") << u"   "_s << QString() << QString();
}

void TestFm::click() {
  QFETCH(QString, text);
  QFETCH(QString, spacesKept);
  QFETCH(QString, spacesUnderscored);
  convert(text, false);
  QCOMPARE(t1()->toPlainText(), spacesKept);
  QVERIFY(kirlat::WorkText.empty());
  convert(text, true);
  QCOMPARE(t1()->toPlainText(), spacesUnderscored);
  QVERIFY(kirlat::WorkText.empty());
}

void TestFm::secondClick_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("underscore");
  QTest::addColumn<QString>("first");
  QTest::addColumn<QString>("second");
  QTest::newRow("spaces kept") << u"ь Привет, мир ъ"_s << false << u" privet, mir "_s
                               << u"privet, mir"_s;
  QTest::newRow("spaces underscored")
      << u"ь Привет, мир ъ"_s << true << u"_privet,_mir_"_s << u"_privet,_mir_"_s;
}

void TestFm::secondClick() {
  QFETCH(QString, text);
  QFETCH(bool, underscore);
  QFETCH(QString, first);
  QFETCH(QString, second);
  convert(text, underscore);
  QCOMPARE(t1()->toPlainText(), first);
  clickCommand1();
  QCOMPARE(t1()->toPlainText(), second);
  clickCommand1();
  QCOMPARE(t1()->toPlainText(), second);
}

void TestFm::changeOptionBetweenClicks() {
  convert(u"Старый Новый год"_s, true);
  QCOMPARE(t1()->toPlainText(), u"staryj_novyj_god"_s);
  // The option is read at each click; an "_" put in earlier stays.
  opt2()->setChecked(true);
  t1()->moveCursor(QTextCursor::End);
  t1()->insertPlainText(u" и ёлка"_s);
  clickCommand1();
  QCOMPARE(t1()->toPlainText(), u"staryj_novyj_god i lka"_s);
  QTest::mouseClick(opt1(), Qt::LeftButton);
  clickCommand1();
  QCOMPARE(t1()->toPlainText(), u"staryj_novyj_god_i_lka"_s);
}

void TestFm::emptyT1() {
  clickCommand1();
  QVERIFY(t1()->document()->isEmpty());
  QVERIFY(kirlat::WorkText.empty());
  QTest::mouseClick(opt1(), Qt::LeftButton);
  clickCommand1();
  QVERIFY(t1()->document()->isEmpty());
}

void TestFm::typedText() {
  t1()->setFocus();
  type(t1(), u"Ура"_s);
  QTest::keyClick(t1(), Qt::Key_Return);
  type(t1(), u"Щука"_s);
  clickCommand1();
  QCOMPARE(t1()->toPlainText(), u"ura\nschuka"_s);
}

void TestFm::undoAfterClick() {
  t1()->setFocus();
  type(t1(), u"Мир"_s);
  QTest::keyClick(t1(), Qt::Key_Return);
  type(t1(), u"  Труд  Май "_s);
  const QString typed = t1()->toPlainText();
  clickCommand1();
  QCOMPARE(t1()->toPlainText(), u"mir\n  trud  maj"_s);
  // One Ctrl+Z undoes the whole replacement, and Ctrl+Shift+Z does it again.
  QTest::keyClick(t1(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(t1()->toPlainText(), typed);
  QTest::keyClick(t1(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(t1()->toPlainText(), u"mir\n  trud  maj"_s);
  QTest::keyClick(t1(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(t1()->toPlainText(), typed);
  // The typing before the click is still in the history.
  QVERIFY(t1()->document()->isUndoAvailable());
  t1()->undo();
  QVERIFY(t1()->toPlainText() != typed);
}

// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y reach T1 wherever the focus is: after a
// click on the button with the mouse the focus stays on the button.
void TestFm::undoFromAnywhere_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<QKeyCombination>("redoKey");
  for (const QString& focus : {u"Command1"_s, u"Opt1"_s, u"Opt2"_s, u"T1"_s})
    for (const QKeyCombination redo :
         {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z),
          QKeyCombination(Qt::ControlModifier, Qt::Key_Y)})
      QTest::addRow("focus on %s, redo with %s", qPrintable(focus),
                    qPrintable(QKeySequence(redo).toString()))
          << focus << redo;
}

void TestFm::undoFromAnywhere() {
  QFETCH(QString, focus);
  QFETCH(QKeyCombination, redoKey);
  fm_->activateWindow();  // shortcuts act in the active window only
  QVERIFY(QTest::qWaitForWindowActive(fm_.get()));
  const QString pasted = u"Дом у реки\nСад"_s;
  t1()->insertPlainText(pasted);
  QTest::mouseClick(command1(), Qt::LeftButton);
  QCOMPARE(fm_->focusWidget(), command1());
  const QString converted = t1()->toPlainText();
  QCOMPARE(converted, u"dom u reki\nsad"_s);
  if (focus != u"Command1"_s)
    focusByMouse(focus);
  const bool opt1Before = opt1()->isChecked();

  QWidget* target = fm_->focusWidget();
  QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(t1()->toPlainText(), pasted);
  QTest::keyClick(target, redoKey.key(), redoKey.keyboardModifiers());
  QCOMPARE(t1()->toPlainText(), converted);
  QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(t1()->toPlainText(), pasted);
  // The keys touch nothing else: the focus and the option stay as they were.
  QCOMPARE(fm_->focusWidget(), target);
  QCOMPARE(opt1()->isChecked(), opt1Before);
}

// Random edits, clicks, undos and redos, each key pressed wherever the focus
// happens to be, against a model of the history: a list of texts and the
// place in it. Each paste and each click is one step.
void TestFm::undoKeysAgainstModel() {
  fm_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(fm_.get()));
  const QStringList texts{u"Москва"_s, u"Ёж и Ёлка"_s, u"Щи да КАША\nи хлеб"_s, u"Юг  Север"_s,
                          u"Шило"_s};
  const QStringList places{u"Command1"_s, u"Opt1"_s, u"Opt2"_s, u"T1"_s};
  const quint32 seed = QRandomGenerator::global()->generate();
  QRandomGenerator random(seed);
  std::vector<QString> history{QString()};
  std::size_t now = 0;
  for (int step = 0; step < 300; ++step) {
    const QString where = places.at(random.bounded(places.size()));
    QString did;
    switch (random.bounded(5)) {
    case 0: {  // a paste over the whole text, as one step
      const QString text = texts.at(random.bounded(texts.size()));
      QTextCursor cursor(t1()->document());
      cursor.beginEditBlock();
      cursor.select(QTextCursor::Document);
      cursor.insertText(text);
      cursor.endEditBlock();
      history.resize(now + 1);
      history.push_back(text);
      ++now;
      did = u"paste"_s;
      break;
    }
    case 1: {  // a click on the button: a step unless T1 was empty
      const QString before = t1()->toPlainText();
      (random.bounded(2) ? opt1() : opt2())->setChecked(true);
      clickCommand1();
      if (!before.isEmpty()) {
        history.resize(now + 1);
        history.push_back(t1()->toPlainText());
        ++now;
      }
      did = u"click"_s;
      break;
    }
    case 2:  // Ctrl+Z
      focusByMouse(where);
      QTest::keyClick(fm_->focusWidget(), Qt::Key_Z, Qt::ControlModifier);
      if (now > 0)
        --now;
      did = u"Ctrl+Z in "_s + where;
      break;
    default:  // Ctrl+Shift+Z or Ctrl+Y
      focusByMouse(where);
      if (random.bounded(2))
        QTest::keyClick(fm_->focusWidget(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
      else
        QTest::keyClick(fm_->focusWidget(), Qt::Key_Y, Qt::ControlModifier);
      if (now + 1 < history.size())
        ++now;
      did = u"redo in "_s + where;
      break;
    }
    QVERIFY2(
        t1()->toPlainText() == history[now],
        qPrintable(
            u"seed %1, step %2 (%3): T1 holds \"%4\", the model \"%5\""_s.arg(seed).arg(step).arg(
                did, t1()->toPlainText(), history[now])));
  }
}

// The focus starts on the button, and its focus frame shows from the start,
// in every style Qt has here: the button drawn with the focus differs from
// the button drawn without it near each of its four sides.
void TestFm::focusFrameAtStart_data() {
  QTest::addColumn<QString>("style");
  for (const QString& style : QStyleFactory::keys())
    QTest::addRow("%s", qPrintable(style)) << style;
}

void TestFm::focusFrameAtStart() {
  QFETCH(QString, style);
  const QString original = QApplication::style()->name();
  const auto restore = qScopeGuard([&original] { QApplication::setStyle(original); });
  QApplication::setStyle(style);
  fm_ = std::make_unique<Fm>();
  fm_->show();
  QVERIFY(QTest::qWaitForWindowExposed(fm_.get()));
  fm_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(fm_.get()));
  QCOMPARE(fm_->focusWidget(), command1());
  QVERIFY(command1()->hasFocus());
  const QImage focused = command1()->grab().toImage();
  // The same button without the focus: a twin beside it in the same window.
  QPushButton twin(command1()->text(), fm_.get());
  twin.setFont(command1()->font());
  twin.setGeometry(command1()->geometry().translated(0, -100));
  twin.setFocusPolicy(Qt::NoFocus);
  twin.show();
  const QImage plain = twin.grab().toImage();
  QCOMPARE(focused.size(), plain.size());
  // Differing pixels in each band of a quarter of the height or width at the
  // button's edges.
  const int w = focused.width();
  const int h = focused.height();
  int top = 0, bottom = 0, left = 0, right = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (focused.pixel(x, y) != plain.pixel(x, y)) {
        top += y < h / 4;
        bottom += y >= h - h / 4;
        left += x < w / 4;
        right += x >= w - w / 4;
      }
  QVERIFY2(top > 0 && bottom > 0 && left > 0 && right > 0,
           qPrintable(u"%1: pixels changed by the focus: %2 at the top, %3 at the bottom, %4 at "
                      "the left, %5 at the right"_s.arg(style)
                          .arg(top)
                          .arg(bottom)
                          .arg(left)
                          .arg(right)));
}

void TestFm::busyCursorDuringClick() {
  QVERIFY(!QGuiApplication::overrideCursor());
  t1()->setPlainText(u"Часы"_s);
  std::optional<Qt::CursorShape> during;
  const auto connection =
      connect(t1()->document(), &QTextDocument::contentsChanged, fm_.get(), [&during] {
        if (const QCursor* cursor = QGuiApplication::overrideCursor())
          during = cursor->shape();
      });
  clickCommand1();
  disconnect(connection);
  QCOMPARE(t1()->toPlainText(), u"chasy"_s);
  QVERIFY(during.has_value());
  QCOMPARE(*during, Qt::WaitCursor);
  QVERIFY(!QGuiApplication::overrideCursor());
}

void TestFm::largeText() {
  // Many lines, and one line far wider than the box.
  QString text;
  QString expected;
  for (int i = 0; i < 20000; ++i) {
    text += u"Съешь же ещё этих мягких французских булок, да выпей чаю.\n"_s;
    expected += u"sesh zhe esch etikh myagkikh frantsuzskikh bulok, da vypej chayu.\n"_s;
  }
  text += QString(20000, u'Ж');
  expected += QString(20000, u'z').replace(u"z"_s, u"zh"_s);
  t1()->setPlainText(text);
  clickCommand1();
  QCOMPARE(t1()->toPlainText(), expected);
  QCOMPARE(t1()->textCursor().position(), 0);
  t1()->undo();
  QCOMPARE(t1()->toPlainText(), text);
}

void TestFm::formPointer() {
  QCOMPARE(kirlat::Fm, static_cast<kirlat::Form*>(fm_.get()));
  fm_.reset();
  QCOMPARE(kirlat::Fm, nullptr);
}

QTEST_MAIN(TestFm)
#include "tst_fm.moc"
