// The window program for Windows: shows Fm until the user closes it.
#include "fm_win32.h"

namespace {

// One Fm per session: a second start brings the first window forward and ends.
bool bringFirstForward() {
  // The first program may still be creating its window.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (const HWND fm = FindWindowW(kirlat::win32::kFmClass, nullptr)) {
      if (IsIconic(fm))
        ShowWindow(fm, SW_RESTORE);
      SetForegroundWindow(fm);
      return true;
    }
    Sleep(100);
  }
  return false;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // Held until the program ends; a name of this session only.
  const HANDLE running = CreateMutexW(nullptr, FALSE, L"Local\\io.github.kirlat.Kirlat");
  if (running != nullptr && GetLastError() == ERROR_ALREADY_EXISTS && bringFirstForward())
    return 0;
  const HWND fm = kirlat::win32::CreateFm(instance);
  if (fm == nullptr)
    return 1;
  ShowWindow(fm, show);
  UpdateWindow(fm);
  return kirlat::win32::RunFm();
}
