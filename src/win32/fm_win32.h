// The program's only window on Windows, built with the Win32 API from the
// same description as the other front-ends (fm_layout.h). It hands the text to
// the romanizer through WorkText and ConvertText and holds no conversion logic
// of its own.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fm_layout.h>

#include <cstddef>
#include <string_view>

namespace kirlat::win32 {

// The window class of Fm; a second start of the program finds the first by it.
inline constexpr wchar_t kFmClass[] = L"KirlatFm";

// A control's id: 100 plus its place in layout::kControls, the creation order.
consteval int controlId(std::string_view name) {
  for (std::size_t i = 0; i < layout::kControls.size(); ++i)
    if (layout::kControls[i].name == name)
      return 100 + static_cast<int>(i);
  throw "no such control";
}

// Registers the window class, creates Fm with its controls (hidden) and runs
// its Load handler. Returns nullptr when it cannot: Fm exists already, or
// Windows has no rich edit control (msftedit.dll). While Fm exists,
// kirlat::Fm points at it, so that kirlat::ConvertText() reads its option and
// writes its text box.
HWND CreateFm(HINSTANCE instance);

// The window's keyboard handling, to be given every message before it is
// dispatched: Ctrl+Return presses Command1, Ctrl+Z undoes T1's last change and
// Ctrl+Y or Ctrl+Shift+Z redoes it, wherever the focus is; Tab and Shift+Tab
// move between the controls (also out of T1); the Menu key and Shift+F10 open
// T1's menu; Esc does nothing. True when the message was used.
bool PreTranslateFmMessage(MSG& msg);

// T1's menu as a right click, the Menu key or Shift+F10 would open it now:
// Undo, Cut, Copy, Paste, Delete and Select All, each enabled or greyed by
// T1's state and the clipboard. The caller destroys it (DestroyMenu).
HMENU CreateT1Menu();

// Runs the message loop until Fm is gone; returns the program's exit code.
int RunFm();

// The rectangle of a control in pixels on a monitor of `dpi` dots per inch.
RECT ControlRect(const layout::Control& control, UINT dpi);

// T1's font on a monitor of `dpi` dots per inch.
LOGFONTW T1Font(UINT dpi);

// The captions' font: the system's message font `message` (at `dpi`), made
// smaller where a caption would not fit its control otherwise.
LOGFONTW CaptionFont(const LOGFONTW& message, UINT dpi);

// The room an option button leaves for its caption: its width less the round
// box and the gap after it, at `dpi`.
int OptionCaptionRoom(const layout::Control& control, UINT dpi);

}  // namespace kirlat::win32
