#include "fm_win32.h"
#include "resource.h"

#include <kirlat/kirlat_ru_to_en.h>

#include <commctrl.h>
#include <richedit.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

namespace kirlat::win32 {

namespace {

constexpr std::size_t kControlCount = layout::kControls.size();
constexpr int kT1 = controlId("T1");
constexpr int kOpt1 = controlId("Opt1");
constexpr int kOpt2 = controlId("Opt2");
constexpr int kCommand1 = controlId("Command1");
constexpr int kFirstId = controlId(layout::kControls[0].name);

// A sizing border, the system menu, the minimize and close buttons; no
// maximize button. Nothing reacts to a resize: the controls keep their places.
constexpr DWORD kFmStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
constexpr DWORD kFmExStyle = 0;

// WM_COMMAND's notification code for a command from an accelerator.
constexpr WORD kFromAccelerator = 1;

// Commands of T1's menu and of the window's keys, after the controls' ids.
enum Command : WORD {
  kUndo = 200,
  kRedo,
  kCut,
  kCopy,
  kPaste,
  kDelete,
  kSelectAll,
};

// The keys that work wherever the focus is: Ctrl+Return presses Command1
// (also on the keypad); Ctrl+Z undoes T1's last change, Ctrl+Y and
// Ctrl+Shift+Z redo it.
constexpr std::array<ACCEL, 4> kAccelerators = {{
    {FVIRTKEY | FCONTROL, VK_RETURN, static_cast<WORD>(kCommand1)},
    {FVIRTKEY | FCONTROL, 'Z', kUndo},
    {FVIRTKEY | FCONTROL, 'Y', kRedo},
    {FVIRTKEY | FCONTROL | FSHIFT, 'Z', kRedo},
}};

// The conversion's view of the window: the option it reads, the text box it
// writes.
class T1Form final : public kirlat::Form {
public:
  bool Opt1Selected() const override;
  void SetT1Text(const std::u16string& text) override;
};

// Everything the window keeps. There is one Fm per process.
struct FmState {
  HWND fm = nullptr;
  std::array<HWND, kControlCount> controls{};
  HWND focus = nullptr;  // the control to give the focus back to on activation
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  HFONT captionFont = nullptr;
  HFONT t1Font = nullptr;
  HACCEL accelerators = nullptr;
  T1Form form;
};

static FmState state;

HWND control(int id) {
  return state.controls[static_cast<std::size_t>(id - kFirstId)];
}

std::wstring widen(std::string_view utf8) {
  if (utf8.empty())
    return {};
  const int size = static_cast<int>(utf8.size());
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

int scale(int pixels, UINT dpi) {
  return MulDiv(pixels, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

COLORREF toColorref(layout::Rgb rgb) {
  return RGB(rgb.red, rgb.green, rgb.blue);
}

// Shows the busy cursor while it lives.
class BusyCursor {
public:
  BusyCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~BusyCursor() { SetCursor(previous_); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

private:
  HCURSOR previous_;
};

// --- T1's menu ---------------------------------------------------------------
// A rich edit control has no menu of its own. This one has the items of
// Windows' own edit controls, in the window's language, enabled and greyed as
// theirs are.

struct MenuItem {
  Command command;
  const wchar_t* caption;
};

// The words of Windows' own edit controls in Russian; "&" marks the letter
// that chooses an item.
constexpr std::array<MenuItem, 6> kT1MenuItems = {{
    {kUndo, L"&Отменить"},
    {kCut, L"Вы&резать"},
    {kCopy, L"&Копировать"},
    {kPaste, L"Вст&авить"},
    {kDelete, L"&Удалить"},
    {kSelectAll, L"Выделить &все"},
}};

// Whether T1's menu offers `command` now: Undo when there is something to
// undo, Cut, Copy and Delete when text is selected, Paste when the clipboard
// holds text, Select All unless all of it is selected already.
bool t1MenuEnabled(HWND t1, Command command) {
  CHARRANGE selection{};
  SendMessageW(t1, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&selection));
  const bool selected = selection.cpMax != selection.cpMin;
  switch (command) {
  case kUndo:
    return SendMessageW(t1, EM_CANUNDO, 0, 0) != 0;
  case kCut:
  case kCopy:
  case kDelete:
    return selected;
  case kPaste:
    return IsClipboardFormatAvailable(CF_UNICODETEXT) != 0;
  case kSelectAll: {
    GETTEXTLENGTHEX length{GTL_PRECISE | GTL_NUMCHARS, 1200};
    const auto size = SendMessageW(t1, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    return selection.cpMin != 0 || selection.cpMax < size;
  }
  case kRedo:
    return SendMessageW(t1, EM_CANREDO, 0, 0) != 0;
  }
  return false;
}

// Does what T1's menu item or the window's key `command` stands for.
void runT1Command(HWND t1, Command command) {
  switch (command) {
  case kUndo:
    SendMessageW(t1, EM_UNDO, 0, 0);
    break;
  case kRedo:
    SendMessageW(t1, EM_REDO, 0, 0);
    break;
  case kCut:
    SendMessageW(t1, WM_CUT, 0, 0);
    break;
  case kCopy:
    SendMessageW(t1, WM_COPY, 0, 0);
    break;
  case kPaste:
    SendMessageW(t1, WM_PASTE, 0, 0);
    break;
  case kDelete:
    SendMessageW(t1, WM_CLEAR, 0, 0);
    break;
  case kSelectAll:
    SendMessageW(t1, EM_SETSEL, 0, -1);
    break;
  }
}

HMENU createT1Menu(HWND t1) {
  const HMENU menu = CreatePopupMenu();
  if (menu == nullptr)
    return nullptr;
  for (const MenuItem& item : kT1MenuItems) {
    // Separators after Undo and before Select All, as in the edit controls.
    if (item.command == kSelectAll)
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (t1MenuEnabled(t1, item.command) ? MF_ENABLED : MF_GRAYED),
                item.command, item.caption);
    if (item.command == kUndo)
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  }
  return menu;
}

// Opens T1's menu at `where` on the screen, or, for the keyboard (x and y
// -1), at the caret, and does what the user chooses.
void showT1Menu(HWND t1, POINT where) {
  SetFocus(t1);
  if (where.x == -1 && where.y == -1) {
    RECT client;
    GetClientRect(t1, &client);
    POINT caret{};
    if (!GetCaretPos(&caret) || !PtInRect(&client, caret))
      caret = {0, 0};
    where = {caret.x, caret.y + MulDiv(16, static_cast<int>(GetDpiForWindow(t1)), 96)};
    ClientToScreen(t1, &where);
  }
  const HMENU menu = createT1Menu(t1);
  if (menu == nullptr)
    return;
  const auto chosen =
      static_cast<WORD>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                         where.x, where.y, GetParent(t1), nullptr));
  DestroyMenu(menu);
  if (chosen != 0)
    runT1Command(t1, static_cast<Command>(chosen));
}

// T1's own messages, before the rich edit control's: the menu.
LRESULT CALLBACK t1Proc(HWND t1, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  if (message == WM_CONTEXTMENU) {
    showT1Menu(t1, {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    return 0;
  }
  if (message == WM_NCDESTROY)
    RemoveWindowSubclass(t1, t1Proc, 0);
  return DefSubclassProc(t1, message, wparam, lparam);
}

// --- The controls ------------------------------------------------------------

struct ControlClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle;
};

ControlClass classOf(layout::Kind kind) {
  switch (kind) {
  case layout::Kind::text_box:
    // Multi-line, the vertical scroll bar always there and no horizontal one,
    // so that long lines wrap. Enter starts a new line.
    return {MSFTEDIT_CLASS,
            ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_DISABLENOSCROLL | WS_VSCROLL,
            WS_EX_CLIENTEDGE};
  case layout::Kind::option_button:
    return {WC_BUTTONW, BS_AUTORADIOBUTTON, 0};
  case layout::Kind::push_button:
    // Not BS_DEFPUSHBUTTON: Enter in T1 is a new line, not a click.
    return {WC_BUTTONW, BS_PUSHBUTTON, 0};
  }
  return {WC_BUTTONW, 0, 0};
}

const layout::Control* atTabPosition(int position) {
  for (const layout::Control& c : layout::kControls)
    if (c.tab_position == position)
      return &c;
  return nullptr;
}

HWND controlAt(const layout::Control& c) {
  return state.controls[static_cast<std::size_t>(&c - layout::kControls.data())];
}

// Option buttons that follow each other in the tab order form one group: the
// first starts it, and every other control starts a group of its own.
bool startsGroup(const layout::Control& c) {
  const layout::Control* before = atTabPosition(c.tab_position - 1);
  return c.kind != layout::Kind::option_button || before == nullptr ||
         before->kind != layout::Kind::option_button;
}

bool createControls(HINSTANCE instance) {
  for (std::size_t i = 0; i < kControlCount; ++i) {
    const layout::Control& c = layout::kControls[i];
    const ControlClass cls = classOf(c.kind);
    const RECT r = ControlRect(c, state.dpi);
    const DWORD style =
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (startsGroup(c) ? WS_GROUP : 0) | cls.style;
    state.controls[i] = CreateWindowExW(
        cls.exStyle, cls.name, widen(c.caption).c_str(), style, r.left, r.top, r.right - r.left,
        r.bottom - r.top, state.fm,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstId + static_cast<int>(i))), instance,
        nullptr);
    if (state.controls[i] == nullptr)
      return false;
  }
  // The tab order is the order of the controls on the window's z-axis: each
  // control goes to the top, the last in the tab order first.
  for (int position = static_cast<int>(kControlCount) - 1; position >= 0; --position)
    if (const layout::Control* c = atTabPosition(position))
      SetWindowPos(controlAt(*c), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

void setUpT1() {
  const HWND t1 = control(kT1);
  // Plain text with an undo history of many steps; set while T1 is empty.
  SendMessageW(t1, EM_SETTEXTMODE, TM_PLAINTEXT | TM_MULTILEVELUNDO | TM_MULTICODEPAGE, 0);
  // No limit short of what memory allows (the default is 32,767 characters).
  SendMessageW(t1, EM_EXLIMITTEXT, 0, std::numeric_limits<LONG>::max() - 1);
  SetWindowSubclass(t1, t1Proc, 0, 0);
}

void placeControls() {
  for (std::size_t i = 0; i < kControlCount; ++i) {
    const RECT r = ControlRect(layout::kControls[i], state.dpi);
    SetWindowPos(state.controls[i], nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The size of the window whose client area is the layout's at `dpi`.
SIZE fmSize(UINT dpi) {
  RECT r{0, 0, scale(layout::pixels(layout::kClientWidth), dpi),
         scale(layout::pixels(layout::kClientHeight), dpi)};
  AdjustWindowRectExForDpi(&r, kFmStyle, FALSE, kFmExStyle, dpi);
  return {r.right - r.left, r.bottom - r.top};
}

// The window gets the layout's client area at its DPI.
void sizeFm() {
  const SIZE size = fmSize(state.dpi);
  SetWindowPos(state.fm, nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- Fonts and colours -------------------------------------------------------

bool highContrast() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// Dark red on white; under high contrast the colours the user chose.
void applyT1Colours() {
  const HWND t1 = control(kT1);
  const bool system = highContrast();
  SendMessageW(t1, EM_SETBKGNDCOLOR, system, toColorref(layout::kT1Background));
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  format.dwMask = CFM_COLOR;
  format.dwEffects = system ? CFE_AUTOCOLOR : 0;
  format.crTextColor = toColorref(layout::kT1Text);
  SendMessageW(t1, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  SendMessageW(t1, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
}

LOGFONTW messageFont(UINT dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
    return metrics.lfMessageFont;
  LOGFONTW font{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  return font;
}

void applyFonts() {
  const LOGFONTW caption = CaptionFont(messageFont(state.dpi), state.dpi);
  const LOGFONTW text = T1Font(state.dpi);
  const HFONT oldCaption = state.captionFont;
  const HFONT oldText = state.t1Font;
  state.captionFont = CreateFontIndirectW(&caption);
  state.t1Font = CreateFontIndirectW(&text);
  for (std::size_t i = 0; i < kControlCount; ++i) {
    const bool isT1 = layout::kControls[i].kind == layout::Kind::text_box;
    SendMessageW(state.controls[i], WM_SETFONT,
                 reinterpret_cast<WPARAM>(isT1 ? state.t1Font : state.captionFont), TRUE);
  }
  applyT1Colours();  // a new font can bring its own colour
  if (oldCaption != nullptr)
    DeleteObject(oldCaption);
  if (oldText != nullptr)
    DeleteObject(oldText);
}

// Whether every caption fits its control in `font`.
bool captionsFit(HDC dc, HFONT font, UINT dpi) {
  const HGDIOBJ before = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  bool fits = true;
  for (const layout::Control& c : layout::kControls) {
    if (c.caption.empty())
      continue;
    const RECT r = ControlRect(c, dpi);
    const int room = c.kind == layout::Kind::option_button ? OptionCaptionRoom(c, dpi)
                                                           : r.right - r.left - scale(8, dpi);
    const std::wstring caption = widen(c.caption);
    SIZE size{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    fits = fits && size.cx <= room && metrics.tmHeight <= r.bottom - r.top;
  }
  SelectObject(dc, before);
  return fits;
}

// --- The two event handlers --------------------------------------------------

void formLoad() {
  CheckRadioButton(state.fm, std::min(kOpt1, kOpt2), std::max(kOpt1, kOpt2), kOpt2);
}

// Copies T1's whole text into `out`, line breaks as "\r\n".
void copyT1Text(std::u16string& out) {
  const HWND t1 = control(kT1);
  GETTEXTLENGTHEX length{GTL_USECRLF | GTL_PRECISE | GTL_NUMCHARS, 1200};
  const auto size = static_cast<std::size_t>(
      SendMessageW(t1, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0));
  if (size >= std::numeric_limits<DWORD>::max() / sizeof(char16_t))
    throw std::bad_alloc();
  out.resize(size);
  GETTEXTEX get{};
  get.cb = static_cast<DWORD>((size + 1) * sizeof(char16_t));  // with the terminating zero
  get.flags = GT_USECRLF;
  get.codepage = 1200;  // UTF-16
  const auto copied = static_cast<std::size_t>(SendMessageW(
      t1, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(out.data())));
  out.resize(std::min(copied, size));
}

// Drops the clicks and keys that reached the window while it was busy: a
// conversion is not started again by a click the user made while waiting.
void dropInputWhileBusy() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE) ||
         PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
}

void command1Click() {
  const BusyCursor busy;
  try {
    copyT1Text(kirlat::WorkText);
  } catch (const std::bad_alloc&) {
    // Too large to copy: T1 keeps its text and no part of it stays behind.
    std::u16string().swap(kirlat::WorkText);
    dropInputWhileBusy();
    return;
  }
  kirlat::ConvertText();
  dropInputWhileBusy();
}

// --- Messages ----------------------------------------------------------------

bool onCreate(HWND fm, const CREATESTRUCTW& create) {
  state.fm = fm;
  state.dpi = GetDpiForWindow(fm);
  if (!createControls(create.hInstance))
    return false;
  setUpT1();
  applyFonts();
  sizeFm();
  std::array<ACCEL, kAccelerators.size()> accelerators = kAccelerators;
  state.accelerators =
      CreateAcceleratorTableW(accelerators.data(), static_cast<int>(accelerators.size()));
  kirlat::Fm = &state.form;
  formLoad();
  state.focus = control(kCommand1);
  SetFocus(state.focus);
  return true;
}

void onCommand(int id, WORD code) {
  if (id == kCommand1 && (code == BN_CLICKED || code == kFromAccelerator))
    command1Click();
  else if ((id == kUndo || id == kRedo) && code == kFromAccelerator)
    runT1Command(control(kT1), static_cast<Command>(id));
  // Enter on the focused button presses it, as everywhere on Windows; Esc
  // (IDCANCEL) does nothing.
  else if (id == IDOK && GetFocus() == control(kCommand1))
    command1Click();
}

// Windows gives the focus to the window itself on activation; it goes back to
// the control that had it instead.
void onActivate(WORD how) {
  if (how == WA_INACTIVE) {
    const HWND focus = GetFocus();
    if (focus != nullptr && IsChild(state.fm, focus))
      state.focus = focus;
  } else if (state.focus != nullptr) {
    SetFocus(state.focus);
  }
}

void onDpiChanged(UINT dpi, const RECT& suggested) {
  state.dpi = dpi;
  applyFonts();
  placeControls();
  SetWindowPos(state.fm, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window can be made larger, never smaller than the layout's client
// area, so that no control is ever cut off.
void onGetMinMaxInfo(HWND fm, MINMAXINFO& info) {
  const SIZE smallest = fmSize(GetDpiForWindow(fm));
  info.ptMinTrackSize = {smallest.cx, smallest.cy};
}

void onSettingChange(WPARAM what) {
  if (what == SPI_SETNONCLIENTMETRICS)
    applyFonts();
  else if (what == SPI_SETHIGHCONTRAST)
    applyT1Colours();
}

void onSysColorChange() {
  for (HWND c : state.controls)
    SendMessageW(c, WM_SYSCOLORCHANGE, 0, 0);
  applyT1Colours();
}

// After the controls are gone.
void onNcDestroy() {
  if (kirlat::Fm == &state.form)
    kirlat::Fm = nullptr;
  DestroyAcceleratorTable(state.accelerators);
  DeleteObject(state.captionFont);
  DeleteObject(state.t1Font);
  state.fm = nullptr;
  state.controls = {};
  state.focus = nullptr;
  state.captionFont = state.t1Font = nullptr;
  state.accelerators = nullptr;
}

LRESULT CALLBACK fmProc(HWND fm, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
  case WM_CREATE:
    return onCreate(fm, *reinterpret_cast<const CREATESTRUCTW*>(lparam)) ? 0 : -1;
  case WM_COMMAND:
    onCommand(LOWORD(wparam), HIWORD(wparam));
    return 0;
  case WM_ACTIVATE:
    onActivate(LOWORD(wparam));
    return 0;
  case WM_DPICHANGED:
    onDpiChanged(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
    return 0;
  case WM_GETMINMAXINFO:
    onGetMinMaxInfo(fm, *reinterpret_cast<MINMAXINFO*>(lparam));
    return 0;
  case WM_SETTINGCHANGE:
    onSettingChange(wparam);
    break;
  case WM_SYSCOLORCHANGE:
    onSysColorChange();
    return 0;
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  case WM_NCDESTROY:
    onNcDestroy();
    break;
  }
  return DefWindowProcW(fm, message, wparam, lparam);
}

bool registerFmClass(HINSTANCE instance) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = fmProc;
  cls.hInstance = instance;
  cls.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(KIRLAT_ICON), IMAGE_ICON,
                                            GetSystemMetrics(SM_CXICON),
                                            GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  cls.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(KIRLAT_ICON), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = kFmClass;
  return RegisterClassExW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

bool T1Form::Opt1Selected() const {
  return SendMessageW(control(kOpt1), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void T1Form::SetT1Text(const std::u16string& text) {
  const HWND t1 = control(kT1);
  // One replacement of the whole text, recorded for undo as one step.
  SendMessageW(t1, EM_SETSEL, 0, -1);
  SendMessageW(t1, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
  // The caret and the view go to the start, as for a text that was just set.
  SendMessageW(t1, EM_SETSEL, 0, 0);
  SendMessageW(t1, EM_SCROLLCARET, 0, 0);
}

HMENU CreateT1Menu() {
  return state.fm == nullptr ? nullptr : createT1Menu(control(kT1));
}

RECT ControlRect(const layout::Control& c, UINT dpi) {
  const int left = scale(layout::pixels(c.twips.left), dpi);
  const int top = scale(layout::pixels(c.twips.top), dpi);
  return {left, top, left + scale(layout::pixels(c.twips.width), dpi),
          top + scale(layout::pixels(c.twips.height), dpi)};
}

LOGFONTW T1Font(UINT dpi) {
  LOGFONTW font{};
  // Points to pixels: 9.75 pt is 13 pixels at 96 dpi. A negative height asks
  // for the size of the letters rather than of the whole cell, as points do.
  const int hundredths = static_cast<int>(layout::kT1Font.points * 100 + 0.5);
  font.lfHeight = -MulDiv(hundredths, static_cast<int>(dpi), 72 * 100);
  font.lfWeight = layout::kT1Font.weight;
  font.lfCharSet = static_cast<BYTE>(layout::kT1Font.charset);
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  const std::wstring family = widen(layout::kT1Font.family);
  std::copy_n(family.begin(), std::min<std::size_t>(family.size(), LF_FACESIZE - 1),
              font.lfFaceName);
  return font;
}

int OptionCaptionRoom(const layout::Control& c, UINT dpi) {
  const RECT r = ControlRect(c, dpi);
  return r.right - r.left - GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi) - scale(4, dpi);
}

LOGFONTW CaptionFont(const LOGFONTW& message, UINT dpi) {
  LOGFONTW font = message;
  const HDC dc = GetDC(nullptr);
  // The message font of Windows 10 and 11 (Segoe UI 9 pt) is taller than the
  // option buttons' 13 pixels at 96 dpi: then the font's whole cell gets the
  // height that fits, a pixel less at a time, down to a size still legible.
  const int smallest = scale(8, dpi);
  int cell = 0;  // the height of the cell asked for; 0 while it is the system's
  for (;;) {
    const HFONT candidate = CreateFontIndirectW(&font);
    TEXTMETRICW metrics{};
    const HGDIOBJ before = SelectObject(dc, candidate);
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, before);
    const bool fits = captionsFit(dc, candidate, dpi);
    DeleteObject(candidate);
    cell = (cell == 0 ? metrics.tmHeight : cell) - 1;
    if (fits || cell < smallest)
      break;
    font.lfHeight = cell;  // positive: the height of the whole cell
    font.lfWidth = 0;
  }
  ReleaseDC(nullptr, dc);
  return font;
}

HWND CreateFm(HINSTANCE instance) {
  if (state.fm != nullptr)
    return nullptr;
  // The rich edit control (class RICHEDIT50W) lives in msftedit.dll, which
  // stays loaded for the life of the program.
  static const HMODULE richEdit = LoadLibraryW(L"msftedit.dll");
  if (richEdit == nullptr)
    return nullptr;
  // The buttons of common controls 6 (the manifest asks for them), in the
  // look of the desktop.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  static const bool registered = registerFmClass(instance);
  if (!registered)
    return nullptr;

  // Placed by the system; sized here for the system's DPI and again in
  // WM_CREATE for the DPI of the monitor it lands on.
  const UINT dpi = GetDpiForSystem();
  RECT r{0, 0, scale(layout::pixels(layout::kClientWidth), dpi),
         scale(layout::pixels(layout::kClientHeight), dpi)};
  AdjustWindowRectExForDpi(&r, kFmStyle, FALSE, kFmExStyle, dpi);
  return CreateWindowExW(kFmExStyle, kFmClass, widen(layout::kCaption).c_str(), kFmStyle,
                         CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr,
                         nullptr, instance, nullptr);
}

bool PreTranslateFmMessage(MSG& msg) {
  if (state.fm == nullptr || (msg.hwnd != state.fm && !IsChild(state.fm, msg.hwnd)))
    return false;
  // The Menu key and Shift+F10 open T1's menu. Their key-ups are kept from
  // the control too, which would otherwise open it a second time.
  const bool t1 = msg.hwnd == control(kT1);
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (t1 && (msg.wParam == VK_APPS || (msg.wParam == VK_F10 && shift))) {
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
      SendMessageW(msg.hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(msg.hwnd), -1);
      return true;
    }
    if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP)
      return true;
  }
  if (msg.message == WM_KEYDOWN) {
    // Esc does nothing. (The rich edit control would otherwise ask the
    // window to close.)
    if (msg.wParam == VK_ESCAPE)
      return true;
    // Tab leaves T1 like any other control; typing a tab in it is not needed
    // to write Russian text, and pasted tabs stay.
    if (msg.wParam == VK_TAB && t1 && GetKeyState(VK_CONTROL) >= 0) {
      if (const HWND next = GetNextDlgTabItem(state.fm, msg.hwnd, shift))
        SetFocus(next);
      return true;
    }
  }
  if (TranslateAcceleratorW(state.fm, state.accelerators, &msg))
    return true;
  return IsDialogMessageW(state.fm, &msg);
}

int RunFm() {
  MSG msg{};
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0)
      return static_cast<int>(msg.wParam);
    if (got == -1)
      return 1;
    if (PreTranslateFmMessage(msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace kirlat::win32
