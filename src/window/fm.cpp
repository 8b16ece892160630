#include "fm.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFont>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>

#include <fm_layout.h>

#include <algorithm>
#include <array>
#include <new>

using namespace Qt::StringLiterals;

namespace kirlat::window {

namespace {

namespace layout = kirlat::layout;

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor toColor(layout::Rgb rgb) {
  return QColor(rgb.red, rgb.green, rgb.blue);
}

// Pixels at 96 dpi; Qt scales them on screens with other densities.
QRect pixelRect(const layout::Rect& twips) {
  return QRect(layout::pixels(twips.left), layout::pixels(twips.top), layout::pixels(twips.width),
               layout::pixels(twips.height));
}

// Gives a control its name, place and accessible name from the layout.
void place(QWidget* widget, const layout::Control& control) {
  widget->setObjectName(fromUtf8(control.name));
  widget->setAccessibleName(fromUtf8(control.accessible_name));
  widget->setGeometry(pixelRect(control.twips));
}

// Qt stores the break between two lines of a text box as a paragraph separator.
constexpr char16_t kParagraphSeparator = 0x2029;

// The font of the captions. Qt's default on Linux (DejaVu Sans 9 pt here) is
// too wide: both option captions get cut off at 201 pixels. Arial 8 pt leaves
// them about 20 pixels to spare, and fits in the 13 pixels of height; where
// fontconfig has no Arial or metric twin, the sans-serif fallback (DejaVu Sans
// at 8 pt) still fits.
QFont captionFont() {
  QFont font(u"Arial"_s);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(8.0);
  return font;
}

// The font of the text box. Qt picks glyphs by Unicode, so the Cyrillic
// character set needs no setting of its own; Arial (or its metric twin,
// Liberation Sans) has the Cyrillic letters.
QFont t1Font() {
  QFont font(fromUtf8(layout::kT1Font.family));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(layout::kT1Font.points);
  font.setWeight(static_cast<QFont::Weight>(layout::kT1Font.weight));
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

// The styles' option indicators are taller than an option button's 13
// pixels (Fusion's 14, Adwaita's 22), so the button cut off their bottom, and
// Adwaita's top too. A style sheet that sets only the indicator's size keeps
// the style's own drawing, scaled into the button's height, and follows a
// change of the application's style. The button keeps its place and size.
void fitIndicator(QRadioButton* button) {
  button->setStyleSheet(
      u"QRadioButton::indicator { width: %1px; height: %1px; }"_s.arg(button->height()));
}

// Qt announces a plain QWidget as a pane ("filler" to AT-SPI) with no name.
// The program's main window is a frame, which Qt's accessible widget names by
// the window's caption.
QAccessibleInterface* fmAccessible(const QString& className, QObject* object) {
  if (className == QLatin1StringView(Fm::staticMetaObject.className()) && object->isWidgetType())
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  return nullptr;
}

// Shows the busy cursor while it lives.
class BusyCursor {
public:
  BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Copies the text of the text box into `out`, replacing what `out` held.
// QTextDocument::toPlainText() would also turn no-break spaces into spaces and
// line separators (U+2028) into line feeds, and so change the result; the raw
// text differs from what the user sees only in its paragraph separators.
void copyText(const QTextDocument& document, std::u16string& out) {
  const QString raw = document.toRawText();
  const auto* first = reinterpret_cast<const char16_t*>(raw.constData());
  const auto size = static_cast<std::size_t>(raw.size());
#if defined(__cpp_lib_string_resize_and_overwrite)
  // Written once, not filled with zeros first. (The count the operation gets
  // can be more than `size`: GCC 12's library gives the new capacity.)
  out.resize_and_overwrite(size, [&](char16_t* to, std::size_t) {
    std::replace_copy(first, first + size, to, kParagraphSeparator, u'\n');
    return size;
  });
#else
  out.resize(size);
  std::replace_copy(first, first + size, out.begin(), kParagraphSeparator, u'\n');
#endif
}

}  // namespace

Fm::Fm(QWidget* parent) : QWidget(parent) {
  // Once per program: Qt keeps every factory it is given.
  static const bool accessible = (QAccessible::installFactory(fmAccessible), true);
  Q_UNUSED(accessible);
  setObjectName(u"Fm"_s);
  setWindowTitle(fromUtf8(layout::kCaption));
  // A sizing border, minimize and close buttons and the system menu, but no
  // maximize button. Nothing reacts to a resize: the controls keep their places.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  resize(layout::pixels(layout::kClientWidth), layout::pixels(layout::kClientHeight));
  // It can grow, but not shrink below its first size, which would hide the
  // controls (the button first).
  setMinimumSize(size());
  setFont(captionFont());

  createOpt2();
  createOpt1();
  createT1();
  createCommand1();
  setTabPositions();

  // Ctrl+Return anywhere in the window presses the button. A shortcut rather
  // than a default button, so that Return alone still starts a new line in T1.
  auto* press = new QShortcut(this);
  press->setObjectName(u"PressCommand1"_s);
  press->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  connect(press, &QShortcut::activated, command1_, &QAbstractButton::click);
  connect(command1_, &QAbstractButton::clicked, this, &Fm::command1Click);
  createUndoKeys();

  kirlat::Fm = this;
  formLoad();
  command1_->setFocus();
}

void Fm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The focus starts on the button, and a person must see it there. Some
  // styles (Fusion) draw the focus frame only once the keyboard has moved the
  // focus, and Qt clears that mark whenever a window is shown; so each showing
  // starts as if the keyboard had. A click with the mouse elsewhere hides the
  // frame again, as usual.
  setAttribute(Qt::WA_KeyboardFocusChange);
}

void Fm::createUndoKeys() {
  // Ctrl+Z undoes and Ctrl+Shift+Z or Ctrl+Y redoes T1's last change from
  // anywhere in the window, as Ctrl+Return presses the button: after a click
  // on the button with the mouse, the focus stays on the button. In T1 its
  // own keys come first and do the same.
  auto* undo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
  undo->setObjectName(u"UndoT1"_s);
  connect(undo, &QShortcut::activated, t1_, &QPlainTextEdit::undo);
  auto* redo = new QShortcut(this);
  redo->setObjectName(u"RedoT1"_s);
  redo->setKeys(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  connect(redo, &QShortcut::activated, t1_, &QPlainTextEdit::redo);
}

Fm::~Fm() {
  if (kirlat::Fm == this)
    kirlat::Fm = nullptr;
}

void Fm::createOpt2() {
  constexpr const layout::Control& opt2 = layout::control("Opt2");
  opt2_ = new QRadioButton(fromUtf8(opt2.caption), this);
  place(opt2_, opt2);
  fitIndicator(opt2_);
}

void Fm::createOpt1() {
  // Both option buttons sit directly on the window, so Qt's auto-exclusivity
  // makes them one group: selecting one clears the other.
  constexpr const layout::Control& opt1 = layout::control("Opt1");
  opt1_ = new QRadioButton(fromUtf8(opt1.caption), this);
  place(opt1_, opt1);
  fitIndicator(opt1_);
}

void Fm::createT1() {
  t1_ = new QPlainTextEdit(this);
  place(t1_, layout::control("T1"));
  t1_->setFont(t1Font());
  QPalette palette = t1_->palette();
  palette.setColor(QPalette::Text, toColor(layout::kT1Text));
  palette.setColor(QPalette::Base, toColor(layout::kT1Background));
  t1_->setPalette(palette);
  // Long lines wrap, so only the vertical scroll bar is needed.
  t1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  t1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  t1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the next control instead of typing a tab, so that the
  // keyboard can leave the text box; pasted tabs stay in the text.
  t1_->setTabChangesFocus(true);
}

void Fm::createCommand1() {
  constexpr const layout::Control& command1 = layout::control("Command1");
  command1_ = new QPushButton(fromUtf8(command1.caption), this);
  place(command1_, command1);
  command1_->setAccessibleDescription(fromUtf8(layout::kCommand1Description));
  // Neither default nor cancel button: Return in T1 is a new line, Esc nothing.
  command1_->setAutoDefault(false);
  command1_->setDefault(false);
}

void Fm::setTabPositions() {
  std::array<QWidget*, layout::kControls.size()> chain{};
  for (const layout::Control& control : layout::kControls)
    chain.at(static_cast<std::size_t>(control.tab_position)) =
        findChild<QWidget*>(fromUtf8(control.name), Qt::FindDirectChildrenOnly);
  // Every control takes focus from the keyboard also where the platform would
  // leave buttons out of the tab chain (macOS without full keyboard access).
  for (QWidget* control : chain)
    control->setFocusPolicy(Qt::StrongFocus);
  for (std::size_t i = 1; i < chain.size(); ++i)
    QWidget::setTabOrder(chain[i - 1], chain[i]);
}

bool Fm::Opt1Selected() const {
  return opt1_->isChecked();
}

void Fm::SetT1Text(const std::u16string& text) {
  // The document copies the characters it takes, so `text` can serve without a
  // copy of its own (a few percent of a click on a large text).
  const QString newText = QString::fromRawData(reinterpret_cast<const QChar*>(text.data()),
                                               static_cast<qsizetype>(text.size()));
  // One edit block, so that one Ctrl+Z brings the whole earlier text back.
  // (setPlainText() would clear the undo history; recording the removal for
  // undo costs about a quarter more than it on a large text.)
  QTextCursor cursor(t1_->document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(newText);
  cursor.endEditBlock();
  // The caret and the view go to the start, as for a text that was just set.
  t1_->moveCursor(QTextCursor::Start);
}

void Fm::formLoad() {
  opt2_->setChecked(true);
}

void Fm::command1Click() {
  const BusyCursor busy;
  try {
    copyText(*t1_->document(), kirlat::WorkText);
  } catch (const std::bad_alloc&) {
    // Too large to copy: T1 keeps its text and no part of it stays behind.
    std::u16string().swap(kirlat::WorkText);
    return;
  }
  kirlat::ConvertText();
}

}  // namespace kirlat::window
