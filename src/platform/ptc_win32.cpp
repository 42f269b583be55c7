// The display half of the pixel console on Win32 GDI: the frame lives in a DIB
// section and StretchDIBits puts it on the window. Keys come from the window's
// own messages: the console subclasses the window and takes key-downs before
// the window procedure sees them.
//
// Picture shape (picture_rect.h), as on Linux: one to one when the client area
// is the frame's size, otherwise the largest 4:3 rectangle in its middle with
// black bars around it. A windowed console makes the client area its own size.
// "synchronized update" waits for the compositor with DwmFlush where desktop
// composition is on (dwmapi.dll is loaded at run time: Windows XP has none).
// Without composition (XP, Windows 7's basic theme, Wine, whose DwmFlush returns
// at once) DwmFlush does not wait, and the console paces itself instead: one
// update per refresh period of the display, measured on QueryPerformanceCounter.
#include <cstdint>
#include <cstring>

#include "platform/picture_rect.h"
#include "platform/ptc.h"
#include "platform/ptc_console.h"

#include <mmsystem.h>  // timeBeginPeriod, after <windows.h>

namespace ptc {

struct Console : ConsoleRecord {
  enum class Sync { none, compositor, refreshTimer } sync = Sync::none;
  int64_t refreshTicks = 0;  // one refresh period in QueryPerformanceCounter ticks
  int64_t nextRefresh = 0;   // when the paced update may return

  bool open = false;
  WNDPROC windowProc = nullptr;  // the procedure the console stands in front of

  // The picture as last copied: a top-down 32-bit DIB section.
  HBITMAP bitmap = nullptr;
  uint32_t* bits = nullptr;
  int bitsWidth = 0;
  int bitsHeight = 0;
  BITMAPINFO info{};

  PictureRect painted{};  // the picture of the last update; the bars are repainted when it moves
};

namespace {

constexpr const char* CONSOLE_PROPERTY = "KVEX.ptc.console";

using DwmFlushFunction = HRESULT(WINAPI*)();
using DwmIsCompositionEnabledFunction = HRESULT(WINAPI*)(BOOL*);

struct Dwm {
  DwmFlushFunction flush = nullptr;
  DwmIsCompositionEnabledFunction isCompositionEnabled = nullptr;
};

const Dwm& dwm() {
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

bool compositionOn() {
  const Dwm& functions = dwm();
  BOOL enabled = FALSE;
  return functions.flush != nullptr && functions.isCompositionEnabled != nullptr &&
         SUCCEEDED(functions.isCompositionEnabled(&enabled)) && enabled != FALSE;
}

int64_t performanceCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// The display's refresh period in counter ticks; 60 Hz when the driver does not say.
int64_t refreshPeriod(HWND window) {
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
void waitForRefresh(Console* console) {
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

void fillBars(HDC dc, const RECT& client, const RECT& picture) {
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

void present(Console* console, HDC dc) {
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
  const PictureRect rect = pictureRect(clientWidth, clientHeight, console->bitsWidth, console->bitsHeight);
  if (!(rect == console->painted)) {
    const RECT picture{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    fillBars(dc, client, picture);
    console->painted = rect;
  }
  // Nearest neighbour: every frame pixel becomes a block of whole screen pixels, give or take one.
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, rect.x, rect.y, rect.width, rect.height, 0, 0, console->bitsWidth, console->bitsHeight,
                console->bits, &console->info, DIB_RGB_COLORS, SRCCOPY);
}

LRESULT CALLBACK consoleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* console = static_cast<Console*>(GetPropA(window, CONSOLE_PROPERTY));
  if (console == nullptr) {
    return DefWindowProcA(window, message, wParam, lParam);
  }
  switch (message) {
    case WM_KEYDOWN:
      // Taken here, so the window procedure never sees them; repeats count as presses.
      pushKey(console->keys, static_cast<int>(wParam));
      return 0;
    case WM_KEYUP:
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      console->painted = PictureRect{};
      present(console, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // every pixel of the client area is painted by present
    case WM_SETCURSOR:
      if (!console->options.windowed && LOWORD(lParam) == HTCLIENT) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return CallWindowProcA(console->windowProc, window, message, wParam, lParam);
}

void releaseBitmap(Console* console) {
  if (console->bitmap != nullptr) {
    DeleteObject(console->bitmap);
  }
  console->bitmap = nullptr;
  console->bits = nullptr;
  console->bitsWidth = 0;
  console->bitsHeight = 0;
}

// A top-down 32-bit DIB section of the given size; false when GDI refuses it.
bool makeBitmap(Console* console, int width, int height) {
  releaseBitmap(console);
  BITMAPINFO& info = console->info;
  info = BITMAPINFO{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: row 0 at the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;  // 0x00RRGGBB, as frameFormat
  void* bits = nullptr;
  console->bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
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

void consoleDestroy(Console* console) {
  consoleClose(console);
  delete console;
}

bool consoleOption(Console* console, const char* option) {
  if (console == nullptr || option == nullptr || console->open) {
    return false;
  }
  if (std::strcmp(option, "windowed output") == 0) {
    console->options.windowed = true;
  } else if (std::strcmp(option, "synchronized update") == 0) {
    console->options.synchronized = true;
  } else if (std::strcmp(option, "default width 640") == 0) {
    console->options.defaultWidth = 640;
  } else if (std::strcmp(option, "default height 480") == 0) {
    console->options.defaultHeight = 480;
  } else if (std::strcmp(option, "DirectX") == 0 || std::strcmp(option, "fullscreen primary secondary") == 0) {
    // GDI serves every mode: accepted, nothing to choose.
  } else {
    return false;
  }
  return true;
}

void consoleOpen(Console* console, HWND window, int width, int height, const Format* /*format*/, int /*pages*/) {
  if (console == nullptr || console->open || window == nullptr) {
    return;
  }
  console->width = width > 0 ? width : console->options.defaultWidth;
  console->height = height > 0 ? height : console->options.defaultHeight;
  console->window = window;
  console->painted = PictureRect{};
  console->keys.clear();

  if (console->options.windowed) {
    // The client area becomes the console's size; the frame grows around it.
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE));
    RECT outer{0, 0, console->width, console->height};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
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

void consoleClose(Console* console) {
  if (console == nullptr || !console->open) {
    return;
  }
  if (IsWindow(console->window)) {
    SetWindowLongPtrA(console->window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(console->windowProc));
    RemovePropA(console->window, CONSOLE_PROPERTY);
    if (!console->options.windowed) {
      ShowWindow(console->window, SW_HIDE);  // the full-screen display goes with the console
    }
  }
  if (console->sync == Console::Sync::refreshTimer) {
    timeEndPeriod(1);
  }
  console->sync = Console::Sync::none;
  releaseBitmap(console);
  console->window = nullptr;
  console->windowProc = nullptr;
  console->keys.clear();
  console->open = false;
}

void surfaceCopy(Surface* surface, Console* console) {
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

void consoleUpdate(Console* console) {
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

const ConsoleRecord* consoleRecord(const Console* console) { return console; }

void errorReport(const Error* error) {
  const char* message = errorMessage(error);
  MessageBoxA(nullptr, message != nullptr ? message : "", "KVEX 2000", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace ptc
