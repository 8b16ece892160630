// Prints where the running program's window Fm and its controls are on the
// screen, for the end-to-end test that works them with a real mouse: a line
// "count N" (how many windows Fm there are), a line "menu N" (how many popup
// menus are open), then "NAME LEFT TOP RIGHT BOTTOM" for Fm and each control,
// in screen pixels.
#include "fm_win32.h"

#include <cstdio>
#include <string>

namespace {

// How many top-level windows of class `cls` there are (only visible ones
// when `visible`).
int countWindows(const wchar_t* cls, bool visible) {
  struct Search {
    const wchar_t* cls;
    bool visible;
    int count;
  } search{cls, visible, 0};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        wchar_t name[64];
        if (GetClassNameW(window, name, 64) > 0 && std::wstring(name) == s.cls &&
            (!s.visible || IsWindowVisible(window)))
          ++s.count;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.count;
}

void print(const char* name, HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  std::printf("%s %ld %ld %ld %ld\n", name, r.left, r.top, r.right, r.bottom);
}

}  // namespace

int main() {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  std::printf("count %d\n", countWindows(kirlat::win32::kFmClass, false));
  std::printf("menu %d\n", countWindows(L"#32768", true));
  const HWND fm = FindWindowW(kirlat::win32::kFmClass, nullptr);
  if (fm == nullptr)
    return 1;
  print("Fm", fm);
  using kirlat::win32::controlId;
  print("T1", GetDlgItem(fm, controlId("T1")));
  print("Opt1", GetDlgItem(fm, controlId("Opt1")));
  print("Opt2", GetDlgItem(fm, controlId("Opt2")));
  print("Command1", GetDlgItem(fm, controlId("Command1")));
  return 0;
}
