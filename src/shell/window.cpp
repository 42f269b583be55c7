/*
 * Creates and shows the demo's window, windowed or full screen, and handles its messages. Both
 * ways register a class with the same window procedure and turn a failed creation into a
 * ptc::DynamicError. Close and Escape each post WM_DESTROY, whose handler closes TUNRA and asks
 * for WM_QUIT.
 */
#include "shell/window.h"

#include "platform/ptc.h"
#include "platform/tunra.h"

namespace {

constexpr int CLIENT_WIDTH = 320;
constexpr int CLIENT_HEIGHT = 200;

// Both classes share every field but the name; RegisterClassA's result is not needed.
void registerDemoClass(HINSTANCE instance, const char* className)
{
  WNDCLASSA windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = windowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, "IDI_MAIN");
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // Without a brush the system does not erase the client area, so nothing is painted between
  // frames.
  windowClass.hbrBackground = nullptr;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = className;
  RegisterClassA(&windowClass);
}

HWND showOrFail(HWND window, int showCommand)
{
  if (window == nullptr) {
    throw ptc::DynamicError("could not create window");
  }
  ShowWindow(window, showCommand);
  return window;
}

}  // namespace

HWND createWindowed(HINSTANCE instance, int showCommand)
{
  const char* className = "KVEX2000_WINDOWED";
  registerDemoClass(instance, className);
  // Outer size for a client area of exactly 320 x 200, whatever the borders.
  RECT outer{0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
  AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
  // The adjusted left and top are usually negative, so the size is a difference: -8, -31, 328, 208
  // gives 336 by 239.
  HWND window =
      CreateWindowExA(0, className, DEMO_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
  return showOrFail(window, showCommand);
}

HWND createFullscreen(HINSTANCE instance, int showCommand)
{
  const char* className = "KVEX2000_WINDOW";
  registerDemoClass(instance, className);
  // A popup has no border or caption, so its client area fills the primary screen.
  HWND window = CreateWindowExA(0, className, DEMO_TITLE, WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, nullptr);
  return showOrFail(window, showCommand);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  switch (message) {
  case WM_DESTROY:
    TUNRAclose();
    // The resulting WM_QUIT makes pumpMessages return false, and runMainLoop then returns
    // LoopEnd::quit.
    PostQuitMessage(0);
    return 0;
  case WM_CLOSE:
    // Not passed on, so the system never destroys the window itself.
    PostMessageA(window, WM_DESTROY, 0, 0);
    return 0;
  case WM_KEYDOWN:
    if (wParam == VK_ESCAPE) {
      PostMessageA(window, WM_DESTROY, 0, 0);
    }
    return 0;
  default: return DefWindowProcA(window, message, wParam, lParam);
  }
}
