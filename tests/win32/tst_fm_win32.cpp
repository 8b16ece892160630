// The Windows window in the test's own process: its look, its keyboard
// behaviour and its two event handlers, at 96 dpi. Keys are posted to the
// controls and go through the window's own keyboard handling, as in the
// program's message loop. Runs under Wine on a virtual X display, or on Windows.
#include "alloc_hook.h"
#include "fm_win32.h"
#include "reference.h"

#include <kirlat/kirlat_ru_to_en.h>
#include <kirlat/version.h>

#include <commctrl.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace layout = kirlat::layout;
using kirlat::win32::controlId;

constexpr int kT1 = controlId("T1");
constexpr int kOpt1 = controlId("Opt1");
constexpr int kOpt2 = controlId("Opt2");
constexpr int kCommand1 = controlId("Command1");

std::wstring wide(std::u16string_view text) {
  return {text.begin(), text.end()};
}

std::u16string narrow16(std::wstring_view text) {
  return {text.begin(), text.end()};
}

// Gives every waiting message to the window as the program's loop does.
void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT || kirlat::win32::PreTranslateFmMessage(msg))
      continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Holds a key down (Shift, Ctrl) for the thread while it lives.
class HeldKey {
public:
  explicit HeldKey(BYTE key) : key_(key) { set(0x80); }
  ~HeldKey() { set(0); }
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;

private:
  void set(BYTE state) {
    std::array<BYTE, 256> keys{};
    GetKeyboardState(keys.data());
    keys[key_] = state;
    SetKeyboardState(keys.data());
  }
  BYTE key_;
};

// A key pressed on the control that has the focus.
void press(UINT key) {
  const HWND focus = GetFocus();
  const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  PostMessageW(focus, WM_KEYDOWN, key, static_cast<LPARAM>(1 | (scan << 16)));
  PostMessageW(focus, WM_KEYUP, key, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
  pump();
}

// Characters typed on the control that has the focus.
void type(std::u16string_view text) {
  for (char16_t c : text)
    PostMessageW(GetFocus(), WM_CHAR, c, 1);
  pump();
}

std::u16string windowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return narrow16(text);
}

RECT rectIn(HWND parent, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// The conversion's writes to T1, seen on their way: what ConvertText handed
// over and the cursor at that moment. Forwards to the window's own form.
class WriteSpy final : public kirlat::Form {
public:
  WriteSpy() : window_(kirlat::Fm) { kirlat::Fm = this; }
  ~WriteSpy() { kirlat::Fm = window_; }
  WriteSpy(const WriteSpy&) = delete;
  WriteSpy& operator=(const WriteSpy&) = delete;

  bool Opt1Selected() const override { return window_->Opt1Selected(); }
  void SetT1Text(const std::u16string& text) override {
    written.push_back(text);
    cursor = GetCursor();
    window_->SetT1Text(text);
  }

  std::vector<std::u16string> written;
  HCURSOR cursor = nullptr;

private:
  kirlat::Form* window_;
};

class FmTest : public ::testing::Test {
protected:
  void SetUp() override {
    fm_ = kirlat::win32::CreateFm(GetModuleHandleW(nullptr));
    ASSERT_NE(fm_, nullptr);
    ShowWindow(fm_, SW_SHOWNORMAL);
    SetForegroundWindow(fm_);
    UpdateWindow(fm_);
    pump();
  }
  void TearDown() override {
    if (IsWindow(fm_))
      DestroyWindow(fm_);
    pump();
  }

  HWND item(int id) const { return GetDlgItem(fm_, id); }
  HWND t1() const { return item(kT1); }
  HWND opt1() const { return item(kOpt1); }
  HWND opt2() const { return item(kOpt2); }
  HWND command1() const { return item(kCommand1); }
  bool checked(HWND option) const { return SendMessageW(option, BM_GETCHECK, 0, 0) == BST_CHECKED; }

  // T1's text as the user sees it, line breaks as "\r\n".
  std::u16string text() const { return windowText(t1()); }
  // Puts `text` into T1 with a fresh undo history, as on a new start.
  void setText(std::u16string_view text) const {
    SetWindowTextW(t1(), wide(text).c_str());
    pump();
  }
  void clickOption(HWND option) const {
    SendMessageW(option, BM_CLICK, 0, 0);
    pump();
  }
  void clickCommand1() const {
    SendMessageW(command1(), BM_CLICK, 0, 0);
    pump();
  }
  void convert(std::u16string_view text, bool underscore) const {
    setText(text);
    clickOption(underscore ? opt1() : opt2());
    clickCommand1();
  }

  HWND fm_ = nullptr;
};

// --- The program's settings ----------------------------------------------------

// The manifest compiled into the program (and into this test) is in force.
TEST(Manifest, settingsInForce) {
  EXPECT_EQ(GetACP(), 65001u);
  EXPECT_TRUE(AreDpiAwarenessContextsEqual(GetThreadDpiAwarenessContext(),
                                           DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
              GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()) ==
                  DPI_AWARENESS_PER_MONITOR_AWARE);
  // Common controls 6, the ones with the desktop's look, from the side-by-side
  // store. (Wine's copy gives its version as 5.)
  const HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  wchar_t file[MAX_PATH];
  GetModuleFileNameW(comctl, file, MAX_PATH);
  std::wstring path(file);
  CharLowerW(path.data());
  EXPECT_NE(path.find(L"\\winsxs\\"), std::wstring::npos);
  EXPECT_NE(path.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos)
      << std::string(path.begin(), path.end());
}

TEST(Manifest, versionResource) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(KIRLAT_VERSION_MINOR, KIRLAT_VERSION_MAJOR));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, KIRLAT_VERSION_PATCH));
  wchar_t* version = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void**>(&version), &length));
  EXPECT_EQ(std::wstring(version), L"" KIRLAT_VERSION_STRING);
}

// The icon has every size Windows asks for, up to Explorer's largest view.
TEST(Manifest, iconSizes) {
  for (int size : {16, 20, 24, 32, 48, 256}) {
    const auto icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

// --- The window ----------------------------------------------------------------

TEST_F(FmTest, atNinetySixDpi) {
  // Every pixel figure below is for 96 dpi.
  ASSERT_EQ(GetDpiForWindow(fm_), 96u);
}

TEST_F(FmTest, caption) {
  EXPECT_EQ(windowText(fm_), u"Программа KIRLAT (RU TO EN)");
  wchar_t name[64];
  GetClassNameW(fm_, name, 64);
  EXPECT_STREQ(name, kirlat::win32::kFmClass);
}

TEST_F(FmTest, clientArea) {
  RECT client;
  GetClientRect(fm_, &client);
  EXPECT_EQ(client.right, 515);
  EXPECT_EQ(client.bottom, 452);
}

TEST_F(FmTest, windowStyles) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(fm_, GWL_STYLE));
  for (DWORD wanted : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX})
    EXPECT_EQ(style & wanted, wanted) << std::hex << wanted;
  EXPECT_EQ(style & WS_MAXIMIZEBOX, 0u);
  EXPECT_EQ(style & WS_CHILD, 0u);
  EXPECT_FALSE(IsZoomed(fm_));
  EXPECT_FALSE(IsIconic(fm_));
  EXPECT_EQ(GetParent(fm_), nullptr);
  EXPECT_NE(GetClassLongPtrW(fm_, GCLP_HICON), 0);
  EXPECT_NE(GetClassLongPtrW(fm_, GCLP_HICONSM), 0);
}

// The window for the layout's client area at `dpi`: its smallest size.
SIZE layoutWindowSize(HWND fm, UINT dpi) {
  RECT r{0, 0, MulDiv(515, static_cast<int>(dpi), 96), MulDiv(452, static_cast<int>(dpi), 96)};
  AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(fm, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(fm, GWL_EXSTYLE)), dpi);
  return {r.right - r.left, r.bottom - r.top};
}

// Larger, the window keeps its controls where they were; it cannot be made
// smaller than the layout's client area, in either direction, so that no
// control is cut off.
TEST_F(FmTest, resizeMovesNothing) {
  std::vector<std::string> before;
  for (HWND c : {t1(), opt1(), opt2(), command1()})
    before.push_back(describe(rectIn(fm_, c)));
  const SIZE smallest = layoutWindowSize(fm_, GetDpiForWindow(fm_));
  struct Case {
    SIZE asked;
    SIZE got;
  };
  const SIZE larger{smallest.cx + 60, smallest.cy + 30};  // within a 1024 x 768 screen at 144 dpi
  for (const Case& c :
       {Case{larger, larger}, Case{{300, 200}, smallest},
        Case{{smallest.cx + 40, 100}, {smallest.cx + 40, smallest.cy}},
        Case{{100, smallest.cy + 20}, {smallest.cx, smallest.cy + 20}}, Case{smallest, smallest}}) {
    SCOPED_TRACE(std::to_string(c.asked.cx) + "x" + std::to_string(c.asked.cy));
    SetWindowPos(fm_, nullptr, 0, 0, c.asked.cx, c.asked.cy, SWP_NOMOVE | SWP_NOZORDER);
    pump();
    RECT window;
    GetWindowRect(fm_, &window);
    EXPECT_EQ(window.right - window.left, c.got.cx);
    EXPECT_EQ(window.bottom - window.top, c.got.cy);
    std::vector<std::string> after;
    for (HWND control : {t1(), opt1(), opt2(), command1()})
      after.push_back(describe(rectIn(fm_, control)));
    EXPECT_EQ(after, before);
  }
  // What the frame reports to Windows for sizing with the mouse.
  MINMAXINFO info{};
  SendMessageW(fm_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, smallest.cx);
  EXPECT_EQ(info.ptMinTrackSize.y, smallest.cy);
}

struct Geometry {
  int id;
  const wchar_t* window_class;
  RECT pixels;  // left, top, right, bottom in the client area at 96 dpi
};

TEST_F(FmTest, controlGeometry) {
  // Left, top, width, height in twips, divided by 15.
  const Geometry table[] = {
      {kT1, L"RICHEDIT50W", {0, 0, 513, 385}},
      {kOpt1, L"Button", {8, 400, 8 + 201, 400 + 13}},
      {kOpt2, L"Button", {8, 424, 8 + 201, 424 + 13}},
      {kCommand1, L"Button", {224, 408, 224 + 137, 408 + 25}},
  };
  for (const Geometry& g : table) {
    SCOPED_TRACE(g.id);
    const HWND c = item(g.id);
    ASSERT_NE(c, nullptr);
    wchar_t name[64];
    GetClassNameW(c, name, 64);
    EXPECT_EQ(_wcsicmp(name, g.window_class), 0) << std::wstring(name).size();
    EXPECT_EQ(describe(rectIn(fm_, c)), describe(g.pixels));
    EXPECT_TRUE(IsWindowVisible(c));
    EXPECT_TRUE(IsWindowEnabled(c));
  }
}

TEST_F(FmTest, controlStyles) {
  const auto style = [](HWND c) { return static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE)); };
  EXPECT_EQ(style(opt1()) & BS_TYPEMASK, static_cast<DWORD>(BS_AUTORADIOBUTTON));
  EXPECT_EQ(style(opt2()) & BS_TYPEMASK, static_cast<DWORD>(BS_AUTORADIOBUTTON));
  // A plain push button, never the default one.
  EXPECT_EQ(style(command1()) & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
  EXPECT_EQ(SendMessageW(command1(), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0);
  // Multi-line, Enter a new line, the vertical scroll bar only: long lines wrap.
  const DWORD box = style(t1());
  EXPECT_EQ(box & (ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL),
            static_cast<DWORD>(ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL));
  EXPECT_EQ(box & (WS_HSCROLL | ES_AUTOHSCROLL | ES_READONLY), 0u);
  EXPECT_EQ(SendMessageW(t1(), EM_GETTEXTMODE, 0, 0) & (TM_PLAINTEXT | TM_MULTILEVELUNDO),
            TM_PLAINTEXT | TM_MULTILEVELUNDO);
  EXPECT_EQ(GetWindowTextLengthW(t1()), 0);
}

TEST_F(FmTest, longLinesWrap) {
  setText(std::u16string(2000, u'ж'));
  EXPECT_GT(SendMessageW(t1(), EM_GETLINECOUNT, 0, 0), 10);
}

TEST_F(FmTest, captions) {
  EXPECT_EQ(windowText(opt1()), u"Заменять пробелы знаком \"_\"");
  EXPECT_EQ(windowText(opt2()), u"Не транслитировать пробелы");
  EXPECT_EQ(windowText(command1()), u"KIRLAT");
}

// Each caption, in the font its control has, fits the control: measured with
// GetTextExtentPoint32 and asked of the control itself (BCM_GETIDEALSIZE).
TEST_F(FmTest, captionsFit) {
  const HDC dc = GetDC(fm_);
  for (int id : {kOpt1, kOpt2, kCommand1}) {
    SCOPED_TRACE(id);
    const HWND c = item(id);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    const HGDIOBJ before = SelectObject(dc, font);
    const std::wstring caption = wide(windowText(c));
    SIZE extent{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, before);
    RECT r;
    GetClientRect(c, &r);
    const UINT dpi = GetDpiForWindow(fm_);
    const int box = MulDiv(id == kCommand1 ? 8 : 4, static_cast<int>(dpi), 96) +
                    (id == kCommand1 ? 0 : GetSystemMetricsForDpi(SM_CXMENUCHECK, dpi));
    EXPECT_LE(extent.cx + box, r.right) << "caption " << extent.cx << " px";
    EXPECT_LE(metrics.tmHeight, r.bottom);
    SIZE ideal{};
    if (SendMessageW(c, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal))) {
      EXPECT_LE(ideal.cx, r.right) << "ideal width " << ideal.cx;
    }
  }
  ReleaseDC(fm_, dc);
}

// The captions are in the system's message font.
TEST_F(FmTest, captionFontIsTheMessageFont) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, 96));
  for (int id : {kOpt1, kOpt2, kCommand1}) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(item(id), WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_STREQ(font.lfFaceName, metrics.lfMessageFont.lfFaceName);
  }
}

// A message font too large for the option buttons (Segoe UI 9 pt, the
// Windows 10 default, is 16 pixels high) is made to fit; one that fits stays.
TEST(CaptionFont, madeToFit) {
  const HDC dc = GetDC(nullptr);
  struct Case {
    int height;
    UINT dpi;
  };
  for (const Case& c : {Case{-12, 96}, Case{-16, 96}, Case{-24, 96}, Case{-18, 144}}) {
    SCOPED_TRACE(c.height);
    LOGFONTW message{};
    message.lfHeight = c.height;
    message.lfWeight = FW_NORMAL;
    message.lfCharSet = DEFAULT_CHARSET;
    wcscpy(message.lfFaceName, L"Arial");
    const LOGFONTW font = kirlat::win32::CaptionFont(message, c.dpi);
    EXPECT_STREQ(font.lfFaceName, L"Arial");
    const HFONT handle = CreateFontIndirectW(&font);
    const HGDIOBJ before = SelectObject(dc, handle);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int height = MulDiv(13, static_cast<int>(c.dpi), 96);
    EXPECT_LE(metrics.tmHeight, height);
    EXPECT_GE(metrics.tmHeight, height - 1);  // no smaller than it must be
    for (const layout::Control& control : layout::kControls) {
      if (control.kind != layout::Kind::option_button)
        continue;
      const std::wstring caption = wide(kirlat::reference::to_utf16(control.caption));
      SIZE extent{};
      GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
      EXPECT_LE(extent.cx, kirlat::win32::OptionCaptionRoom(control, c.dpi));
    }
    SelectObject(dc, before);
    DeleteObject(handle);
  }
  // One that fits is taken as it is.
  LOGFONTW small{};
  small.lfHeight = -11;
  wcscpy(small.lfFaceName, L"Arial");
  EXPECT_EQ(kirlat::win32::CaptionFont(small, 96).lfHeight, -11);
  ReleaseDC(nullptr, dc);
}

// The controls are created Opt2, Opt1, T1, Command1.
TEST(CreationOrder, optionsFirst) {
  static std::vector<int> created;
  created.clear();
  const HHOOK hook = SetWindowsHookExW(
      WH_CBT,
      [](int code, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (code == HCBT_CREATEWND) {
          const CREATESTRUCTW& create = *reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs;
          if ((create.style & WS_CHILD) != 0 && create.hwndParent != nullptr)
            created.push_back(static_cast<int>(reinterpret_cast<INT_PTR>(create.hMenu)));
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  const HWND fm = kirlat::win32::CreateFm(GetModuleHandleW(nullptr));
  UnhookWindowsHookEx(hook);
  ASSERT_NE(fm, nullptr);
  DestroyWindow(fm);
  pump();
  // Rich edit controls make no children of their own, buttons neither.
  EXPECT_EQ(created, (std::vector<int>{kOpt2, kOpt1, kT1, kCommand1}));
}

TEST_F(FmTest, oneFmPerProcess) {
  EXPECT_EQ(kirlat::win32::CreateFm(GetModuleHandleW(nullptr)), nullptr);
  EXPECT_EQ(FindWindowW(kirlat::win32::kFmClass, nullptr), fm_);
}

TEST_F(FmTest, formPointer) {
  ASSERT_NE(kirlat::Fm, nullptr);
  EXPECT_FALSE(kirlat::Fm->Opt1Selected());
  DestroyWindow(fm_);
  pump();
  EXPECT_EQ(kirlat::Fm, nullptr);
}

// --- Tab order, focus and keys -------------------------------------------------

TEST_F(FmTest, tabOrder) {
  // The order on the z-axis is the tab order.
  std::vector<int> order;
  for (HWND c = GetWindow(fm_, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
    order.push_back(GetDlgCtrlID(c));
  EXPECT_EQ(order, (std::vector<int>{kCommand1, kT1, kOpt1, kOpt2}));
  // Of the options, the selected one is the tab stop (the buttons move it
  // when they are checked).
  const auto tabStop = [](HWND c) { return (GetWindowLongPtrW(c, GWL_STYLE) & WS_TABSTOP) != 0; };
  EXPECT_TRUE(tabStop(command1()));
  EXPECT_TRUE(tabStop(t1()));
  EXPECT_FALSE(tabStop(opt1()));
  EXPECT_TRUE(tabStop(opt2()));
  // Opt1 and Opt2 are one group; every other control a group of its own.
  EXPECT_EQ(GetNextDlgGroupItem(fm_, opt1(), FALSE), opt2());
  EXPECT_EQ(GetNextDlgGroupItem(fm_, opt2(), FALSE), opt1());
  EXPECT_EQ(GetNextDlgGroupItem(fm_, command1(), FALSE), command1());
  EXPECT_EQ(GetNextDlgGroupItem(fm_, t1(), FALSE), t1());
}

TEST_F(FmTest, initialFocus) {
  EXPECT_EQ(GetFocus(), command1());
}

// The focus comes back to the control that had it when the window is
// activated again.
TEST_F(FmTest, focusKeptOverDeactivation) {
  SetFocus(opt1());
  SendMessageW(fm_, WM_ACTIVATE, WA_INACTIVE, 0);
  SetFocus(fm_);
  SendMessageW(fm_, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), opt1());
}

// Tab goes Command1, T1, the options, as on Linux: the two options are one
// stop, at the selected one, and the arrow keys move between them.
TEST_F(FmTest, tabMovesThroughTheControls) {
  for (HWND next : {t1(), opt2(), command1(), t1()}) {
    press(VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), GetDlgCtrlID(next));
  }
  // Tab leaves T1 rather than typing a tab into it.
  EXPECT_EQ(GetWindowTextLengthW(t1()), 0);
  clickOption(opt1());
  SetFocus(command1());
  for (HWND next : {t1(), opt1(), command1()}) {
    press(VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), GetDlgCtrlID(next));
  }
  // Shift+Tab goes back, also out of T1.
  const HeldKey shift(VK_SHIFT);
  for (HWND next : {opt1(), t1(), command1(), opt1()}) {
    press(VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), GetDlgCtrlID(next));
  }
}

TEST_F(FmTest, arrowsMoveWithinTheOptions) {
  SetFocus(opt2());
  press(VK_UP);
  EXPECT_EQ(GetFocus(), opt1());
  EXPECT_TRUE(checked(opt1()));
  EXPECT_FALSE(checked(opt2()));
  press(VK_DOWN);
  EXPECT_EQ(GetFocus(), opt2());
  EXPECT_TRUE(checked(opt2()));
}

TEST_F(FmTest, returnInT1StartsANewLine) {
  SetFocus(t1());
  type(u"Да");
  press(VK_RETURN);
  type(u"Нет");
  EXPECT_EQ(text(), u"Да\r\nНет");  // not converted: no click
}

TEST_F(FmTest, escapeDoesNothing) {
  setText(u"Текст");
  for (HWND c : {t1(), command1(), opt1()}) {
    SetFocus(c);
    press(VK_ESCAPE);
    EXPECT_TRUE(IsWindow(fm_));
    EXPECT_TRUE(IsWindowVisible(fm_));
    EXPECT_EQ(text(), u"Текст");
  }
}

TEST_F(FmTest, ctrlReturnPressesCommand1) {
  setText(u"Ёж");
  SetFocus(t1());
  {
    const HeldKey ctrl(VK_CONTROL);
    press(VK_RETURN);
  }
  EXPECT_EQ(text(), u"zh");
  EXPECT_EQ(GetFocus(), t1());  // the focus stays where it was
  setText(u"Кот");
  SetFocus(opt2());
  {
    const HeldKey ctrl(VK_CONTROL);
    press(VK_RETURN);
  }
  EXPECT_EQ(text(), u"kot");
}

// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z work on T1's history wherever the focus
// is, and leave the focus there: a random sequence of clicks, undos and redos
// from every control, against a model of the history.
TEST_F(FmTest, undoAndRedoFromAnywhere) {
  const std::u16string start = u"  Съешь же ещё этих мягких французских булок  ";
  setText(start);
  std::vector<std::u16string> history{start};  // T1's texts, oldest first
  std::size_t now = 0;                         // the one T1 shows
  const HWND places[] = {t1(), command1(), opt1(), opt2()};
  std::srand(17);
  for (int step = 0; step < 200; ++step) {
    const HWND focus = places[std::rand() % 4];
    const int action = std::rand() % 5;
    SCOPED_TRACE("step " + std::to_string(step) + ", action " + std::to_string(action));
    if (action == 0) {
      // A click with either option: one new step, and nothing left to redo.
      const bool underscore = std::rand() % 2 == 0;
      clickOption(underscore ? opt1() : opt2());
      SetFocus(focus);
      clickCommand1();
      history.resize(now + 1);
      history.push_back(kirlat::reference::convert(
          history[now], underscore ? kirlat::Spaces::underscore : kirlat::Spaces::keep));
      ++now;
    } else {
      SetFocus(focus);
      const HeldKey ctrl(VK_CONTROL);
      if (action <= 2) {
        press('Z');
        now -= now > 0 ? 1 : 0;
      } else if (action == 3) {
        press('Y');
        now += now + 1 < history.size() ? 1 : 0;
      } else {
        const HeldKey shift(VK_SHIFT);
        press('Z');
        now += now + 1 < history.size() ? 1 : 0;
      }
      EXPECT_EQ(GetFocus(), focus);
    }
    ASSERT_TRUE(text() == history[now]) << "history step " << now;
  }
}

// --- T1's menu -------------------------------------------------------------------

// Puts `text` on the clipboard, or empties it.
void setClipboard(const wchar_t* text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  if (text != nullptr) {
    const std::size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text, bytes);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
  }
  CloseClipboard();
}

std::wstring clipboard() {
  std::wstring text;
  if (!OpenClipboard(nullptr))
    return L"(no clipboard)";
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// The menu's items in order, "-" for a separator, "(grey)" after a greyed one.
std::vector<std::wstring> menuItems(HMENU menu) {
  std::vector<std::wstring> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const UINT menuState = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if ((menuState & MF_SEPARATOR) != 0) {
      items.emplace_back(L"-");
      continue;
    }
    wchar_t caption[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), caption, 64, MF_BYPOSITION);
    items.push_back(std::wstring(caption) + ((menuState & MF_GRAYED) != 0 ? L" (grey)" : L""));
  }
  return items;
}

TEST_F(FmTest, t1MenuItemsEnabledAsInEditControls) {
  struct Case {
    const char* name;
    std::u16string_view text;
    bool typed;  // typed rather than set: something to undo
    int from, to;
    const wchar_t* clipboard;
    std::vector<std::wstring> items;
  };
  const std::wstring undo = L"&Отменить", cut = L"Вы&резать", copy = L"&Копировать",
                     paste = L"Вст&авить", del = L"&Удалить", all = L"Выделить &все",
                     grey = L" (grey)";
  const Case cases[] = {
      {"empty, empty clipboard",
       u"",
       false,
       0,
       0,
       nullptr,
       {undo + grey, L"-", cut + grey, copy + grey, paste + grey, del + grey, L"-", all + grey}},
      {"empty, text to paste",
       u"",
       false,
       0,
       0,
       L"Мир",
       {undo + grey, L"-", cut + grey, copy + grey, paste, del + grey, L"-", all + grey}},
      {"text, caret only",
       u"Мир",
       false,
       3,
       3,
       nullptr,
       {undo + grey, L"-", cut + grey, copy + grey, paste + grey, del + grey, L"-", all}},
      {"part selected",
       u"Мир",
       false,
       1,
       2,
       L"x",
       {undo + grey, L"-", cut, copy, paste, del, L"-", all}},
      {"all selected",
       u"Мир",
       false,
       0,
       -1,
       nullptr,
       {undo + grey, L"-", cut, copy, paste + grey, del, L"-", all + grey}},
      {"typed",
       u"Мир",
       true,
       3,
       3,
       nullptr,
       {undo, L"-", cut + grey, copy + grey, paste + grey, del + grey, L"-", all}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setText(u"");
    if (c.typed) {
      SetFocus(t1());
      type(c.text);
    } else {
      setText(c.text);
    }
    SendMessageW(t1(), EM_SETSEL, static_cast<WPARAM>(c.from), c.to);
    setClipboard(c.clipboard);
    const HMENU menu = kirlat::win32::CreateT1Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuItems(menu), c.items);
    DestroyMenu(menu);
  }
}

// How the menu opens: a right click on T1, the Menu key, Shift+F10.
enum class Opening { right_click, menu_key, shift_f10 };

// Opens T1's menu and types `letter` in it (0 for none), as a user chooses an
// item with the keyboard once the menu is open. An Esc after it closes the
// menu if the letter chose nothing (or goes to T1, where it does nothing).
void chooseFromT1Menu(HWND t1, Opening opening, wchar_t letter) {
  SetFocus(t1);
  const auto key = [t1](UINT message, UINT vk) {
    const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    PostMessageW(t1, message, vk, static_cast<LPARAM>(1 | (scan << 16) | (up ? 3u << 30 : 0)));
  };
  // The menu takes what follows from the queue once it is open.
  const auto rest = [&] {
    if (letter != 0)
      PostMessageW(t1, WM_CHAR, letter, 1);
    key(WM_KEYDOWN, VK_ESCAPE);
    key(WM_KEYUP, VK_ESCAPE);
  };
  switch (opening) {
  case Opening::right_click:
    PostMessageW(t1, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(2, 2));
    PostMessageW(t1, WM_RBUTTONUP, 0, MAKELPARAM(2, 2));
    rest();
    pump();
    break;
  case Opening::menu_key:
    key(WM_KEYDOWN, VK_APPS);
    rest();
    key(WM_KEYUP, VK_APPS);
    pump();
    break;
  case Opening::shift_f10: {
    const HeldKey shift(VK_SHIFT);
    key(WM_SYSKEYDOWN, VK_F10);
    rest();
    key(WM_SYSKEYUP, VK_F10);
    pump();
    break;
  }
  }
}

// Each item does what it says, whichever way the menu was opened; the items
// are chosen by their letters, as a user of a Russian Windows does.
TEST_F(FmTest, t1MenuCommands) {
  struct Case {
    const char* name;
    wchar_t letter;
    int from, to;  // the selection before
    std::u16string_view typed_after;
    std::u16string_view after;
    const wchar_t* clipboard_after;
  };
  // T1 holds "Мир труд", its first letter made a capital in one undoable
  // step, and the clipboard "май ".
  const Case cases[] = {
      {"undo", L'о', 4, 4, u"", u"мир труд", L"май "},
      {"cut", L'р', 0, 4, u"", u"труд", L"Мир "},
      {"copy", L'к', 0, 3, u"", u"Мир труд", L"Мир"},
      {"paste over the selection", L'а', 0, 4, u"", u"май труд", L"май "},
      {"paste at the caret (capital letter)", L'А', 8, 8, u"", u"Мир трудмай ", L"май "},
      {"delete", L'у', 3, 8, u"", u"Мир", L"май "},
      {"select all, then type", L'в', 2, 2, u"!", u"!", L"май "},
      {"a letter of no item", L'ж', 0, 4, u"", u"Мир труд", L"май "},
  };
  const auto prepare = [this](const Case& c) {
    setText(u"мир труд");
    SendMessageW(t1(), EM_SETSEL, 0, 1);
    SendMessageW(t1(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"М"));
    setClipboard(L"май ");
    SendMessageW(t1(), EM_SETSEL, static_cast<WPARAM>(c.from), c.to);
  };
  for (Opening opening : {Opening::right_click, Opening::menu_key, Opening::shift_f10}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", opened " + std::to_string(static_cast<int>(opening)));
      std::u16string expected(c.after);
      if (c.letter == L'а' || c.letter == L'А') {
        // Paste is the control's own Ctrl+V. (Wine's rich edit control, in
        // plain text, replaces the whole text rather than the selection.)
        prepare(c);
        SetFocus(t1());
        const HeldKey ctrl(VK_CONTROL);
        press('V');
        expected = text();
        EXPECT_NE(expected, u"мир труд");
      }
      prepare(c);
      chooseFromT1Menu(t1(), opening, c.letter);
      type(c.typed_after);
      EXPECT_EQ(text(), expected);
      EXPECT_EQ(clipboard(), c.clipboard_after);
      EXPECT_EQ(GetFocus(), t1());
    }
  }
}

// Esc closes the menu and changes nothing; the key that opened it does not
// open it again when it is let go.
TEST_F(FmTest, t1MenuClosedWithEscape) {
  setText(u"Мир");
  SendMessageW(t1(), EM_SETSEL, 0, -1);
  setClipboard(L"x");
  for (Opening opening : {Opening::right_click, Opening::menu_key, Opening::shift_f10}) {
    chooseFromT1Menu(t1(), opening, 0);
    EXPECT_EQ(text(), u"Мир");
    EXPECT_EQ(clipboard(), L"x");
  }
}

// On the focused button, Space and Enter press it, as everywhere on Windows.
TEST_F(FmTest, keysOnTheButton) {
  setText(u"Юг и север");
  SetFocus(command1());
  press(VK_SPACE);
  EXPECT_EQ(text(), u"yug i sever");
  setText(u"Море");
  press(VK_RETURN);
  EXPECT_EQ(text(), u"more");
}

// --- T1's font and colours -------------------------------------------------------

TEST(T1Font, logfont) {
  const LOGFONTW font = kirlat::win32::T1Font(96);
  EXPECT_EQ(font.lfHeight, -13);
  EXPECT_EQ(font.lfWeight, 400);
  EXPECT_EQ(font.lfCharSet, 204);
  EXPECT_FALSE(font.lfItalic);
  EXPECT_FALSE(font.lfUnderline);
  EXPECT_FALSE(font.lfStrikeOut);
  EXPECT_STREQ(font.lfFaceName, L"Arial");
  EXPECT_EQ(kirlat::win32::T1Font(120).lfHeight, -16);  // 16.25
  EXPECT_EQ(kirlat::win32::T1Font(144).lfHeight, -20);  // 19.5
  EXPECT_EQ(kirlat::win32::T1Font(192).lfHeight, -26);
}

TEST_F(FmTest, t1Font) {
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  SendMessageW(t1(), EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  EXPECT_STREQ(format.szFaceName, L"Arial");
  EXPECT_EQ(format.yHeight, 195);  // twips: 9.75 pt
  EXPECT_EQ(format.bCharSet, 204);
  EXPECT_EQ(format.dwEffects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT), 0u);
  // The text box draws with Arial or its metric twin.
  setText(u"Шрифт");
  const HDC dc = GetDC(t1());
  LOGFONTW wanted = kirlat::win32::T1Font(96);
  const HFONT font = CreateFontIndirectW(&wanted);
  const HGDIOBJ before = SelectObject(dc, font);
  wchar_t face[LF_FACESIZE];
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, before);
  DeleteObject(font);
  ReleaseDC(t1(), dc);
  EXPECT_TRUE(std::wstring(face) == L"Arial" || std::wstring(face) == L"Liberation Sans")
      << std::string(face, face + wcslen(face));
}

// Dark red text on white, seen on the screen.
TEST_F(FmTest, t1Colours) {
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  SendMessageW(t1(), EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  EXPECT_EQ(format.dwEffects & CFE_AUTOCOLOR, 0u);
  EXPECT_EQ(format.crTextColor, RGB(64, 0, 0));

  setText(u"ЖЖЖЖ ШШШШ ЖЖЖЖ");
  RedrawWindow(t1(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  const HDC dc = GetDC(t1());
  int text_pixels = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 120; ++x)
      text_pixels += GetPixel(dc, x, y) == RGB(64, 0, 0);
  const COLORREF background = GetPixel(dc, 300, 200);
  ReleaseDC(t1(), dc);
  EXPECT_GT(text_pixels, 20);
  EXPECT_EQ(background, RGB(255, 255, 255));
}

// Under high contrast T1 takes the colours the user chose.
TEST_F(FmTest, highContrast) {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0));
  const DWORD flags = contrast.dwFlags;
  contrast.dwFlags = flags | HCF_HIGHCONTRASTON;
  contrast.lpszDefaultScheme = nullptr;
  if (!SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof contrast, &contrast, 0))
    GTEST_SKIP() << "this system does not switch to high contrast";
  SendMessageW(fm_, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  SendMessageW(t1(), EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  const bool automatic = (format.dwEffects & CFE_AUTOCOLOR) != 0;
  contrast.dwFlags = flags;
  SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof contrast, &contrast, 0);
  SendMessageW(fm_, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  EXPECT_TRUE(automatic);
  format.dwEffects = 0;
  SendMessageW(t1(), EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  EXPECT_EQ(format.dwEffects & CFE_AUTOCOLOR, 0u);
  EXPECT_EQ(format.crTextColor, RGB(64, 0, 0));
}

// --- Options -------------------------------------------------------------------

TEST_F(FmTest, opt2SelectedAfterLoad) {
  EXPECT_TRUE(checked(opt2()));
  EXPECT_FALSE(checked(opt1()));
}

TEST_F(FmTest, optionsAreOneGroup) {
  clickOption(opt1());
  EXPECT_TRUE(checked(opt1()));
  EXPECT_FALSE(checked(opt2()));
  clickOption(opt2());
  EXPECT_FALSE(checked(opt1()));
  EXPECT_TRUE(checked(opt2()));
}

// --- The button ------------------------------------------------------------------

struct Example {
  std::u16string_view text;
  std::u16string_view spaces_kept;
  std::u16string_view spaces_underscored;
};

constexpr Example kExamples[] = {
    {u"  Привет, МИР!  ", u"privet, mir!", u"privet,_mir!"},
    {u"Съешь", u"sesh", u"sesh"},
    {u"Ёлка Щи", u"lka schi", u"lka_schi"},
    {u"Хорошо Цирк Йод Эхо Юла Яма Мышь Жёлтый", u"khorosho tsirk jod ekho yula yama mysh zhltyj",
     u"khorosho_tsirk_jod_ekho_yula_yama_mysh_zhltyj"},
    {u"ABC xyz", u"abc xyz", u"abc_xyz"},
    {u"a  b", u"a  b", u"a__b"},
    {u"«цитата» — №5", u"tsitata  5", u"tsitata__5"},
    {u"ь б", u" b", u"_b"},
    {u"Љубав ђак", u"ubav ђak", u"ubav_ђak"},
    {u"中", u"?", u"?"},
    // Line breaks and tabs stay, also at the ends: only spaces are trimmed.
    {u"\r\n\tПервая строка\r\n\r\n  Вторая\t \r\n", u"\r\n\tpervaya stroka\r\n\r\n  vtoraya\t \r\n",
     u"\r\n\tpervaya_stroka\r\n\r\n__vtoraya\t_\r\n"},
    {u"а\u00A0б", u"ab", u"ab"},  // a no-break space is no space
    {u"   ", u"", u""},
};

TEST_F(FmTest, click) {
  for (const Example& e : kExamples) {
    SCOPED_TRACE(std::string(kirlat::reference::to_utf8(e.text)));
    convert(e.text, false);
    EXPECT_EQ(text(), e.spaces_kept);
    EXPECT_TRUE(kirlat::WorkText.empty());
    convert(e.text, true);
    EXPECT_EQ(text(), e.spaces_underscored);
    EXPECT_TRUE(kirlat::WorkText.empty());
  }
}

// The conversion gets T1's line breaks as "\r\n", as the user sees them, and
// hands them back unchanged.
TEST_F(FmTest, lineBreaksComeThroughAsCrLf) {
  setText(u"Мир\r\nТруд\r\n\r\nМай");
  const WriteSpy spy;
  clickCommand1();
  ASSERT_EQ(spy.written.size(), 1u);
  EXPECT_EQ(spy.written[0], u"mir\r\ntrud\r\n\r\nmaj");
  EXPECT_EQ(text(), u"mir\r\ntrud\r\n\r\nmaj");
}

TEST_F(FmTest, busyCursorDuringClick) {
  setText(u"Часы");
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  SetCursor(arrow);
  const WriteSpy spy;
  clickCommand1();
  EXPECT_EQ(spy.cursor, LoadCursorW(nullptr, IDC_WAIT));
  EXPECT_EQ(GetCursor(), arrow);
  EXPECT_EQ(text(), u"chasy");
}

// A click, Space or Enter on the button while a conversion runs is not kept
// for afterwards: the user waited for the one conversion they asked for.
TEST_F(FmTest, inputWhileBusyIsDropped) {
  class ClicksWhileBusy final : public kirlat::Form {
  public:
    ClicksWhileBusy(HWND command1) : window_(kirlat::Fm), command1_(command1) { kirlat::Fm = this; }
    ~ClicksWhileBusy() { kirlat::Fm = window_; }
    ClicksWhileBusy(const ClicksWhileBusy&) = delete;
    ClicksWhileBusy& operator=(const ClicksWhileBusy&) = delete;
    bool Opt1Selected() const override { return window_->Opt1Selected(); }
    void SetT1Text(const std::u16string& text) override {
      ++writes;
      const LPARAM centre = MAKELPARAM(20, 10);
      PostMessageW(command1_, WM_LBUTTONDOWN, MK_LBUTTON, centre);
      PostMessageW(command1_, WM_LBUTTONUP, 0, centre);
      PostMessageW(command1_, WM_KEYDOWN, VK_SPACE, 1);
      PostMessageW(command1_, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(1 | (3u << 30)));
      window_->SetT1Text(text);
    }
    int writes = 0;

  private:
    kirlat::Form* window_;
    HWND command1_;
  };
  setText(u"Ёж");
  SetFocus(command1());
  const ClicksWhileBusy busy(command1());
  clickCommand1();
  pump();
  EXPECT_EQ(busy.writes, 1);
  EXPECT_EQ(text(), u"zh");
  // Input after the conversion is the window's again.
  setText(u"Ёж");
  PostMessageW(command1(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
  PostMessageW(command1(), WM_LBUTTONUP, 0, MAKELPARAM(20, 10));
  pump();
  EXPECT_EQ(busy.writes, 2);  // this click; the one made while it ran is dropped
}

TEST_F(FmTest, secondClick) {
  struct Case {
    bool underscore;
    std::u16string_view first, second;
  };
  for (const Case& c : {Case{false, u" privet, mir ", u"privet, mir"},
                        Case{true, u"_privet,_mir_", u"_privet,_mir_"}}) {
    convert(u"ь Привет, мир ъ", c.underscore);
    EXPECT_EQ(text(), c.first);
    clickCommand1();
    EXPECT_EQ(text(), c.second);
    clickCommand1();
    EXPECT_EQ(text(), c.second);
  }
}

TEST_F(FmTest, optionChangedBetweenClicks) {
  convert(u"Старый Новый год", true);
  EXPECT_EQ(text(), u"staryj_novyj_god");
  // The option is read at each click; an "_" put in earlier stays.
  clickOption(opt2());
  SendMessageW(t1(), EM_SETSEL, -1, -1);
  SendMessageW(t1(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L" и ёлка"));
  clickCommand1();
  EXPECT_EQ(text(), u"staryj_novyj_god i lka");
  clickOption(opt1());
  clickCommand1();
  EXPECT_EQ(text(), u"staryj_novyj_god_i_lka");
}

TEST_F(FmTest, emptyT1) {
  clickCommand1();
  EXPECT_EQ(GetWindowTextLengthW(t1()), 0);
  EXPECT_TRUE(kirlat::WorkText.empty());
  clickOption(opt1());
  clickCommand1();
  EXPECT_EQ(GetWindowTextLengthW(t1()), 0);
}

TEST_F(FmTest, undoAfterClick) {
  SetFocus(t1());
  type(u"Мир");
  press(VK_RETURN);
  type(u"  Труд  Май ");
  const std::u16string typed = text();
  ASSERT_EQ(typed, u"Мир\r\n  Труд  Май ");
  clickCommand1();
  EXPECT_EQ(text(), u"mir\r\n  trud  maj");
  // One undo brings the whole earlier text back, and redo does the click again.
  SendMessageW(t1(), EM_UNDO, 0, 0);
  EXPECT_EQ(text(), typed);
  SendMessageW(t1(), EM_REDO, 0, 0);
  EXPECT_EQ(text(), u"mir\r\n  trud  maj");
  SendMessageW(t1(), EM_UNDO, 0, 0);
  EXPECT_EQ(text(), typed);
  // The typing before the click is still in the history.
  EXPECT_TRUE(SendMessageW(t1(), EM_CANUNDO, 0, 0));
  SendMessageW(t1(), EM_UNDO, 0, 0);
  EXPECT_NE(text(), typed);
}

// Many lines with "\r\n", against the tests' simple reference conversion.
TEST_F(FmTest, text100000Characters) {
  std::u16string text_in;
  while (text_in.size() < 100'000)
    text_in += u"  Съешь же ещё этих мягких французских булок, да выпей чаю.  \r\n";
  text_in += std::u16string(3000, u'Щ');  // a line far wider than the box
  const std::u16string expected = kirlat::reference::convert(text_in, kirlat::Spaces::keep);
  setText(text_in);
  ASSERT_EQ(text(), text_in);
  clickCommand1();
  EXPECT_TRUE(text() == expected);
  EXPECT_EQ(SendMessageW(t1(), EM_LINEFROMCHAR, -1, 0), 0);  // the caret at the start
  SendMessageW(t1(), EM_UNDO, 0, 0);
  EXPECT_TRUE(text() == text_in);
}

// A large text: no 32K or 64K limit anywhere. KIRLAT_HUGE_KB sets its size in
// kilobytes of UTF-8: 50 MB by default. (Wine's rich edit control takes time
// that grows with the square of the number of lines to replace and undo a
// text: under Wine the tests use a smaller one.)
TEST_F(FmTest, hugeText) {
  std::size_t kilobytes = 50 << 10;
  if (const char* size = std::getenv("KIRLAT_HUGE_KB"))
    kilobytes = std::strtoul(size, nullptr, 10);
  const std::u16string line = u"Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n";
  const std::u16string converted =
      u"sesh zhe esch etikh myagkikh frantsuzskikh bulok, da vypej chayu.\r\n";
  const std::size_t line_bytes = kirlat::reference::to_utf8(line).size();
  std::u16string text_in;
  std::u16string expected;
  for (std::size_t bytes = 0; bytes < kilobytes << 10; bytes += line_bytes) {
    text_in += line;
    expected += converted;
  }
  const auto start = std::chrono::steady_clock::now();
  setText(text_in);
  ASSERT_EQ(GetWindowTextLengthW(t1()), static_cast<int>(text_in.size()));
  const auto filled = std::chrono::steady_clock::now();
  clickCommand1();
  const auto clicked = std::chrono::steady_clock::now();
  EXPECT_EQ(GetWindowTextLengthW(t1()), static_cast<int>(expected.size()));
  EXPECT_TRUE(text() == expected);
  SendMessageW(t1(), EM_UNDO, 0, 0);
  EXPECT_TRUE(text() == text_in);
  using seconds = std::chrono::duration<double>;
  std::printf("hugeText: %zu KB (%zu UTF-16 units): filled in %.1f s, click in %.1f s\n", kilobytes,
              text_in.size(), seconds(filled - start).count(), seconds(clicked - filled).count());
}

// --- Out of memory -----------------------------------------------------------------
// (The text box allocates from the Windows heap, which the guard leaves alone.)

TEST_F(FmTest, clickWithoutMemoryKeepsT1) {
  // 2,000 lines of 50 letters "zh": 208,002 bytes to copy into WorkText,
  // 404,000 bytes or more for the result. (Lines, because Wine's rich edit
  // control is slow to lay out one very long line.)
  std::u16string letters;
  std::u16string zh;
  for (int line = 0; line < 2000; ++line) {
    letters += std::u16string(50, u'Ж') + u"\r\n";
    for (int i = 0; i < 50; ++i)
      zh += u"zh";
    zh += u"\r\n";
  }
  for (std::size_t limit : {std::size_t{100'000}, std::size_t{300'000}}) {
    SCOPED_TRACE(limit);
    setText(letters);
    {
      const kirlat::test::LargeAllocationsFail guard(limit);
      clickCommand1();
      EXPECT_TRUE(kirlat::test::stop_failing());  // memory did run out
    }
    EXPECT_TRUE(text() == letters);
    EXPECT_TRUE(kirlat::WorkText.empty());
    EXPECT_EQ(kirlat::WorkText.capacity(), std::u16string().capacity());
    // With memory again, the next click converts.
    clickCommand1();
    EXPECT_TRUE(text() == zh);
  }
}

// --- The monitor's DPI --------------------------------------------------------------

// The controls and T1's font at `dpi`.
void expectScaled(HWND fm, UINT dpi) {
  const auto at = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), 96); };
  EXPECT_EQ(describe(rectIn(fm, GetDlgItem(fm, kT1))), describe(RECT{0, 0, at(513), at(385)}));
  EXPECT_EQ(describe(rectIn(fm, GetDlgItem(fm, kOpt1))),
            describe(RECT{at(8), at(400), at(8) + at(201), at(400) + at(13)}));
  EXPECT_EQ(describe(rectIn(fm, GetDlgItem(fm, kOpt2))),
            describe(RECT{at(8), at(424), at(8) + at(201), at(424) + at(13)}));
  EXPECT_EQ(describe(rectIn(fm, GetDlgItem(fm, kCommand1))),
            describe(RECT{at(224), at(408), at(224) + at(137), at(408) + at(25)}));
  // T1's font has the pixel height of 9.75 points at this DPI; the control
  // gives it in points at the system's DPI.
  CHARFORMAT2W format{};
  format.cbSize = sizeof format;
  SendMessageW(GetDlgItem(fm, kT1), EM_GETCHARFORMAT, SCF_DEFAULT,
               reinterpret_cast<LPARAM>(&format));
  EXPECT_EQ(format.yHeight, MulDiv(at(13), 1440, static_cast<int>(GetDpiForSystem())));
  EXPECT_EQ(format.crTextColor, RGB(64, 0, 0));
}

// Started on a monitor of any DPI, the window has the layout's size there.
// The test runs again with Wine set to 144 dpi (KIRLAT_DPI names the DPI
// expected).
TEST_F(FmTest, scaledToTheMonitor) {
  const UINT dpi = GetDpiForWindow(fm_);
  if (const char* expected = std::getenv("KIRLAT_DPI"))
    ASSERT_EQ(dpi, std::strtoul(expected, nullptr, 10));
  RECT client;
  GetClientRect(fm_, &client);
  EXPECT_EQ(client.right, MulDiv(515, static_cast<int>(dpi), 96));
  EXPECT_EQ(client.bottom, MulDiv(452, static_cast<int>(dpi), 96));
  expectScaled(fm_, dpi);
}

// Moved to a monitor of 144 dpi, the window scales its controls and fonts, and
// back at 96 dpi everything is as before.
TEST_F(FmTest, dpiChange) {
  const auto captionHeight = [this] {
    LOGFONTW caption{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(opt1(), WM_GETFONT, 0, 0)), sizeof caption,
               &caption);
    return std::abs(caption.lfHeight);
  };
  const LONG caption96 = captionHeight();
  setText(u"Мир");
  clickCommand1();
  for (UINT dpi : {144u, 96u}) {
    SCOPED_TRACE(dpi);
    RECT suggested{100, 100, 100 + MulDiv(515, static_cast<int>(dpi), 96),
                   100 + MulDiv(452, static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&suggested, static_cast<DWORD>(GetWindowLongPtrW(fm_, GWL_STYLE)),
                             FALSE, 0, dpi);
    SendMessageW(fm_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    pump();
    RECT window;
    GetWindowRect(fm_, &window);
    EXPECT_EQ(describe(window), describe(suggested));
    expectScaled(fm_, dpi);
    // The captions' font grows with it (by about as much, less what rounds).
    if (dpi == 96)
      EXPECT_EQ(captionHeight(), caption96);
    else
      EXPECT_GE(captionHeight(), MulDiv(caption96, 144, 96) - 1);
  }
  // The new fonts are no edit of the text: undo still brings back the text
  // from before the click.
  EXPECT_EQ(text(), u"mir");
  SendMessageW(t1(), EM_UNDO, 0, 0);
  EXPECT_EQ(text(), u"Мир");
}

}  // namespace
