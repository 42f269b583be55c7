// The window part of the Win32 subset without a display: windows are the
// plain records of the shared queue (win32_core.cpp) with no native window.
// Nothing outside the program posts to them, so the window procedure sees
// only what the program sends itself.
#include "platform/win32_core.h"

namespace {

// The screen that a full-screen window covers: the frame's 4:3 shape.
constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;

}  // namespace

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD style, int, int, int width, int height, HWND, HMENU,
                     HINSTANCE, void*)
{
  const bool popup = (style & WS_POPUP) != 0;
  const auto [clientWidth, clientHeight] =
      win32::clientSize(style, popup ? SCREEN_WIDTH : width, popup ? SCREEN_HEIGHT : height);
  if (clientWidth <= 0 || clientHeight <= 0) return nullptr;
  return win32::createWindowRecord(className, style, clientWidth, clientHeight);
}

BOOL ShowWindow(HWND, int) { return FALSE; }  // it was not visible before, and is not now

int GetSystemMetrics(int index)
{
  switch (index) {
  case SM_CXSCREEN: return SCREEN_WIDTH;
  case SM_CYSCREEN: return SCREEN_HEIGHT;
  default: return 0;
  }
}
