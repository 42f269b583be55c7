// The display half of the pixel console on Win32 GDI: the frame lives in a DIB
// section and StretchDIBits puts it on the window. Keys come from the window's
// own messages: the console subclasses the window and takes key-downs before
// the window procedure sees them.
//
// The picture (picture_rect.h), as on every display: one to one when the
// client area is the frame's size, otherwise where the viewer's aspect and
// scaling put it, black bars around it. The console resamples the frame
// itself (picture_fit.h) into a second DIB of the picture's size, which GDI
// copies one to one: integer enlarges by whole factors with nearest neighbour;
// sharp does so to the smallest factors that cover the picture, then fits
// bilinearly; smooth is bilinear straight from the frame.
//
// Full screen is the popup over a whole monitor, with the mouse cursor hidden
// over it; a window is the overlapped window whose client area is the
// console's size. Alt+Enter switches between the two at any time; the console
// takes it, so neither the window procedure nor the program's keys see it.
// "synchronized update" waits for the compositor with DwmFlush where desktop
// composition is on (dwmapi.dll is loaded at run time: Windows XP has none).
// Without composition (XP, Windows 7's basic theme, Wine, whose DwmFlush returns
// at once) DwmFlush does not wait, and the console paces itself instead: one
// update per refresh period of the display, measured on QueryPerformanceCounter.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/error_cause.h"
#include "platform/picture_fit.h"
#include "platform/picture_rect.h"
#include "platform/ptc.h"
#include "platform/ptc_console.h"

#include <mmsystem.h>  // timeBeginPeriod, after <windows.h>

namespace ptc {

struct Console : ConsoleRecord {
  enum class Sync { none, compositor, refreshTimer } sync = Sync::none;
  int64_t refreshTicks = 0;  // one refresh period in QueryPerformanceCounter ticks
  int64_t nextRefresh = 0;   // when the paced update may return

  WNDPROC windowProc = nullptr;  // the procedure the console stands in front of

  bool fullScreen = false;    // the popup over a monitor; otherwise the overlapped window
  bool windowPlaced = false;  // windowedAt holds where the window stood before it went full screen
  POINT windowedAt{};

  // The picture as last copied: a top-down 32-bit DIB section.
  HBITMAP bitmap = nullptr;
  uint32_t* bits = nullptr;
  int bitsWidth = 0;
  int bitsHeight = 0;
  BITMAPINFO info{};

  // The picture at its size on the screen, resampled from the frame (picture_fit.h), packed rows.
  PictureFit fit;
  std::vector<uint32_t> fitted;
  BITMAPINFO fittedInfo{};

  PictureRect painted{};  // the picture of the last update; the bars are repainted when it moves
};

namespace {

constexpr const char* CONSOLE_PROPERTY = "KVEX.ptc.console";
// Bits of a key message's lParam.
constexpr LPARAM ALT_HELD = LPARAM{1} << 29;
constexpr LPARAM KEY_WAS_DOWN = LPARAM{1} << 30;

using DwmFlushFunction = HRESULT(WINAPI*)();
using DwmIsCompositionEnabledFunction = HRESULT(WINAPI*)(BOOL*);

struct Dwm {
  DwmFlushFunction flush = nullptr;
  DwmIsCompositionEnabledFunction isCompositionEnabled = nullptr;
};

const Dwm& dwm()
{
  static const Dwm functions = [] {
    Dwm found;
    if (HMODULE library = LoadLibraryA("dwmapi.dll")) {
      found.flush = reinterpret_cast<DwmFlushFunction>(reinterpret_cast<void*>(GetProcAddress(library, "DwmFlush")));
      found.isCompositionEnabled = reinterpret_cast<DwmIsCompositionEnabledFunction>(
          reinterpret_cast<void*>(GetProcAddress(library, "DwmIsCompositionEnabled")));
    }
    return found;
  }();
  return functions;
}

bool compositionOn()
{
  const Dwm& functions = dwm();
  BOOL enabled = FALSE;
  return functions.flush != nullptr && functions.isCompositionEnabled != nullptr &&
         SUCCEEDED(functions.isCompositionEnabled(&enabled)) && enabled != FALSE;
}

int64_t performanceCounter()
{
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// The display's refresh period in counter ticks; 60 Hz when the driver does not say.
int64_t refreshPeriod(HWND window)
{
  int hertz = 0;
  if (HDC dc = GetDC(window)) {
    hertz = GetDeviceCaps(dc, VREFRESH);
    ReleaseDC(window, dc);
  }
  if (hertz <= 1 || hertz > 500) {  // 0 and 1 mean "the hardware's default"
    hertz = 60;
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart / hertz;
}

// Returns at the next refresh deadline; a deadline already missed by more than
// a period starts the count afresh instead of letting late frames run ahead.
void waitForRefresh(Console* console)
{
  const int64_t period = console->refreshTicks;
  int64_t now = performanceCounter();
  if (console->nextRefresh == 0 || now - console->nextRefresh > period) {
    console->nextRefresh = now;
  }
  console->nextRefresh += period;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  while (now < console->nextRefresh) {
    const int64_t milliseconds = (console->nextRefresh - now) * 1000 / frequency.QuadPart;
    Sleep(milliseconds > 1 ? static_cast<DWORD>(milliseconds - 1) : 0);
    now = performanceCounter();
  }
}

void fillBars(HDC dc, const RECT& client, const RECT& picture)
{
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const RECT bars[4] = {
      {client.left, client.top, client.right, picture.top},
      {client.left, picture.bottom, client.right, client.bottom},
      {client.left, picture.top, picture.left, picture.bottom},
      {picture.right, picture.top, client.right, picture.bottom},
  };
  for (const RECT& bar : bars) {
    if (bar.right > bar.left && bar.bottom > bar.top) {
      FillRect(dc, &bar, black);
    }
  }
}

// A top-down 32-bit DIB header for pixels of the given size, 0x00RRGGBB as frameFormat.
BITMAPINFO dibInfo(int width, int height)
{
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: row 0 at the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The DIB onto the rectangle, nearest neighbour where the sizes differ.
void stretch(HDC dc, const PictureRect& rect, const void* bits, const BITMAPINFO& info)
{
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, rect.x, rect.y, rect.width, rect.height, 0, 0, static_cast<int>(info.bmiHeader.biWidth),
                static_cast<int>(-info.bmiHeader.biHeight), bits, &info, DIB_RGB_COLORS, SRCCOPY);
}

// The frame enlarged by whole factors with nearest neighbour and fitted to the
// picture's size (picture_fit.h), then copied one to one. Without memory for
// that, GDI's nearest neighbour straight from the frame.
void presentFitted(Console* console, HDC dc, const PictureRect& rect, Factors factors)
{
  try {
    if (preparePictureFit(console->fit, console->bitsWidth, console->bitsHeight, factors.x, factors.y, rect.width,
                          rect.height)) {
      console->fitted.resize(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height));
      console->fittedInfo = dibInfo(rect.width, rect.height);
      fitPicture(console->fit, console->bits, console->bitsWidth, console->fitted.data());
      stretch(dc, rect, console->fitted.data(), console->fittedInfo);
      return;
    }
  } catch (const std::bad_alloc&) {
    console->fit = PictureFit{};
    console->fitted = std::vector<uint32_t>();
  }
  stretch(dc, rect, console->bits, console->info);
}

void present(Console* console, HDC dc)
{
  RECT client;
  GetClientRect(console->window, &client);
  const int clientWidth = client.right - client.left;
  const int clientHeight = client.bottom - client.top;
  if (clientWidth <= 0 || clientHeight <= 0) {
    return;  // minimised
  }
  if (console->bits == nullptr) {
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    console->painted = PictureRect{};
    return;
  }
  const Presentation& choice = presentation();
  const PictureRect rect = pictureRect(clientWidth, clientHeight, console->bitsWidth, console->bitsHeight, choice);
  if (!(rect == console->painted)) {
    const RECT picture{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    fillBars(dc, client, picture);
    console->painted = rect;
  }
  const bool wholeMultiple = rect.width % console->bitsWidth == 0 && rect.height % console->bitsHeight == 0;
  if (rect.width == console->bitsWidth && rect.height == console->bitsHeight) {
    stretch(dc, rect, console->bits, console->info);  // one to one
  } else if (choice.scaling == Scaling::integer) {
    // Whole multiples (pictureRect): every frame pixel a block of kx by ky screen pixels, copied by the fit,
    // which GDI's stretch is much slower at on large screens. An output smaller than the frame has none.
    if (wholeMultiple) {
      presentFitted(console, dc, rect, Factors{rect.width / console->bitsWidth, rect.height / console->bitsHeight});
    } else {
      stretch(dc, rect, console->bits, console->info);
    }
  } else if (choice.scaling == Scaling::smooth) {
    presentFitted(console, dc, rect, Factors{1, 1});
  } else {
    presentFitted(console, dc, rect, sharpPrescale(rect, console->bitsWidth, console->bitsHeight));
  }
}

// What Windows calls the outer size of a window whose client area is width x
// height, at the window's own DPI where Windows 10 can tell it.
SIZE outerSize(HWND window, DWORD style, DWORD exStyle, int width, int height)
{
  using ForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  using DpiOfWindow = UINT(WINAPI*)(HWND);
  static const auto adjustForDpi = reinterpret_cast<ForDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "AdjustWindowRectExForDpi")));
  static const auto dpiOfWindow = reinterpret_cast<DpiOfWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
  RECT outer{0, 0, width, height};
  const UINT dpi = dpiOfWindow != nullptr ? dpiOfWindow(window) : 0;
  if (adjustForDpi == nullptr || dpi == 0 || adjustForDpi(&outer, style, FALSE, exStyle, dpi) == FALSE) {
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
  }
  return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

// The cursor as it should be where it stands now: the window answers
// WM_SETCURSOR as it does when the mouse moves.
void refreshCursor(HWND window)
{
  POINT at;
  if (GetCursorPos(&at) == FALSE || WindowFromPoint(at) != window) {
    return;
  }
  const LRESULT hit = SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
  SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(hit, WM_MOUSEMOVE));
}

// Alt+Enter: from the window to the popup over the monitor it stands on, or
// from the popup back to the window, where it stood before or else in the
// middle of the monitor, its client area the console's size.
void switchDisplay(Console* console)
{
  HWND window = console->window;
  if (IsIconic(window) != FALSE || IsZoomed(window) != FALSE) {
    ShowWindow(window, SW_RESTORE);
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  const auto others = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)) & ~(WS_OVERLAPPEDWINDOW | WS_POPUP);
  if (!console->fullScreen) {
    RECT outer;
    if (GetWindowRect(window, &outer) != FALSE) {
      console->windowedAt = POINT{outer.left, outer.top};
      console->windowPlaced = true;
    }
    SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(others | WS_POPUP));
    const RECT& screen = monitor.rcMonitor;
    SetWindowPos(window, HWND_TOP, screen.left, screen.top, screen.right - screen.left, screen.bottom - screen.top,
                 SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  } else {
    const DWORD style = others | WS_OVERLAPPEDWINDOW;
    SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(style));
    const SIZE size = outerSize(window, style, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)),
                                console->width, console->height);
    const RECT& work = monitor.rcWork;
    const POINT at = console->windowPlaced ? console->windowedAt
                                           : POINT{work.left + (work.right - work.left - size.cx) / 2,
                                                   work.top + (work.bottom - work.top - size.cy) / 2};
    SetWindowPos(window, HWND_TOP, at.x, at.y, size.cx, size.cy, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  }
  console->fullScreen = !console->fullScreen;
  console->painted = PictureRect{};
  InvalidateRect(window, nullptr, FALSE);
  refreshCursor(window);
}

LRESULT CALLBACK consoleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  auto* console = static_cast<Console*>(GetPropA(window, CONSOLE_PROPERTY));
  if (console == nullptr) {
    return DefWindowProcA(window, message, wParam, lParam);
  }
  switch (message) {
  case WM_KEYDOWN:
    // Taken here, so the window procedure never sees them; repeats count as presses.
    pushKey(console->keys, static_cast<int>(wParam));
    return 0;
  case WM_KEYUP: return 0;
  case WM_SYSKEYDOWN:
    if (wParam == VK_RETURN && (lParam & ALT_HELD) != 0) {
      if ((lParam & KEY_WAS_DOWN) == 0) {  // held down, it switches once
        switchDisplay(console);
      }
      // The default handling still sees it, so that letting go of Alt opens no menu.
      return DefWindowProcA(window, message, wParam, lParam);
    }
    break;  // Alt+F4 and the rest: the window procedure's default handling
  case WM_SYSCHAR:
    if (wParam == '\r') {
      return 0;  // Alt+Enter's character, which the default handling answers with a beep
    }
    break;
  case WM_DPICHANGED:
    // Dragged onto a monitor of another scale: the window keeps its client area.
    if (!console->fullScreen) {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      const auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
      const auto exStyle = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE));
      const SIZE size = outerSize(window, style, exStyle, console->width, console->height);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
  case WM_PAINT: {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    console->painted = PictureRect{};
    present(console, dc);
    EndPaint(window, &paint);
    return 0;
  }
  case WM_ERASEBKGND: return 1;  // every pixel of the client area is painted by present
  case WM_SETCURSOR:
    if (console->fullScreen && LOWORD(lParam) == HTCLIENT) {
      SetCursor(nullptr);
      return TRUE;
    }
    break;
  default: break;
  }
  return CallWindowProcA(console->windowProc, window, message, wParam, lParam);
}

void releaseBitmap(Console* console)
{
  if (console->bitmap != nullptr) {
    DeleteObject(console->bitmap);
  }
  console->bitmap = nullptr;
  console->bits = nullptr;
  console->bitsWidth = 0;
  console->bitsHeight = 0;
}

// A top-down 32-bit DIB section of the given size; false when GDI refuses it.
bool makeBitmap(Console* console, int width, int height)
{
  releaseBitmap(console);
  console->info = dibInfo(width, height);
  void* bits = nullptr;
  console->bitmap = CreateDIBSection(nullptr, &console->info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (console->bitmap == nullptr || bits == nullptr) {
    releaseBitmap(console);
    return false;
  }
  console->bits = static_cast<uint32_t*>(bits);
  console->bitsWidth = width;
  console->bitsHeight = height;
  std::memset(bits, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  return true;
}

}  // namespace

Console* consoleCreate() { return new Console; }

void consoleDestroy(Console* console)
{
  consoleClose(console);
  delete console;
}

void consoleOpen(Console* console, HWND window, int width, int height, const Format* /*format*/, int /*pages*/)
{
  if (console == nullptr || console->open || window == nullptr) {
    return;
  }
  console->width = width > 0 ? width : console->options.defaultWidth;
  console->height = height > 0 ? height : console->options.defaultHeight;
  console->window = window;
  console->painted = PictureRect{};
  console->keys.clear();

  console->fullScreen = !console->options.windowed;
  console->windowPlaced = false;
  if (console->options.windowed) {
    // The client area becomes the console's size; the frame grows around it.
    const SIZE size =
        outerSize(window, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)),
                  static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)), console->width, console->height);
    SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  SetPropA(window, CONSOLE_PROPERTY, console);
  console->windowProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&consoleWindowProc)));
  if (console->options.synchronized) {
    if (compositionOn()) {
      console->sync = Console::Sync::compositor;
    } else {
      console->sync = Console::Sync::refreshTimer;
      console->refreshTicks = refreshPeriod(window);
      console->nextRefresh = 0;
      timeBeginPeriod(1);  // Sleep to the millisecond while the console paces itself
    }
  }
  console->open = true;
  SetForegroundWindow(window);
  SetFocus(window);
  InvalidateRect(window, nullptr, FALSE);
}

void consoleClose(Console* console)
{
  if (console == nullptr || !console->open) {
    return;
  }
  if (IsWindow(console->window)) {
    SetWindowLongPtrA(console->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(console->windowProc));
    RemovePropA(console->window, CONSOLE_PROPERTY);
    if (console->fullScreen) {
      ShowWindow(console->window, SW_HIDE);  // the full-screen display goes with the console
    }
  }
  if (console->sync == Console::Sync::refreshTimer) {
    timeEndPeriod(1);
  }
  console->sync = Console::Sync::none;
  releaseBitmap(console);
  console->fit = PictureFit{};
  console->fitted = std::vector<uint32_t>();
  console->window = nullptr;
  console->windowProc = nullptr;
  console->keys.clear();
  console->open = false;
}

void surfaceCopy(Surface* surface, Console* console)
{
  if (surface == nullptr || console == nullptr || !console->open) {
    return;
  }
  const int width = surfaceWidth(surface);
  const int height = surfaceHeight(surface);
  if (width <= 0 || height <= 0) {
    return;
  }
  if ((width != console->bitsWidth || height != console->bitsHeight) && !makeBitmap(console, width, height)) {
    return;
  }
  const auto* source = static_cast<const unsigned char*>(surfaceLock(surface));
  if (source == nullptr) {
    return;
  }
  const auto pitch = static_cast<size_t>(surfacePitch(surface));
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    std::memcpy(console->bits + static_cast<size_t>(y) * static_cast<size_t>(width),
                source + static_cast<size_t>(y) * pitch, rowBytes);
  }
  surfaceUnlock(surface);
}

void consoleUpdate(Console* console)
{
  if (console == nullptr || !console->open) {
    return;
  }
  HDC dc = GetDC(console->window);
  if (dc != nullptr) {
    present(console, dc);
    ReleaseDC(console->window, dc);
  }
  if (console->sync == Console::Sync::compositor) {
    dwm().flush();
  } else if (console->sync == Console::Sync::refreshTimer) {
    GdiFlush();
    waitForRefresh(console);
  }
}

int consoleKeyPressed(Console* console) { return console != nullptr && !console->keys.empty() ? 1 : 0; }

Key* consoleReadKey(Console* console) { return console != nullptr ? popKey(console->keys) : nullptr; }

ConsoleRecord* consoleRecord(Console* console) { return console; }
const ConsoleRecord* consoleRecord(const Console* console) { return console; }

void errorReport(const Error* error)
{
  const char* message = errorMessage(error);
  // A program of the GUI subsystem has a stderr when it was started with one (redirected, or under Wine).
  std::fprintf(stderr, "%s\n", reportLine(message != nullptr ? message : "", takeErrorCause()).c_str());
  std::fflush(stderr);
  MessageBoxA(nullptr, message != nullptr ? message : "", "KVEX 2000", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace ptc
