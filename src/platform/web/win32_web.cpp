// The Win32 subset's windows on a web page: a window is the page's screen
// element (one canvas), an overlapped window keeps its client size, a popup
// asks the browser for full screen. The page's key-downs arrive through
// kvexKeyDown and go to the console's key sink or into the queue as
// WM_KEYDOWN; the page being closed is a close request.
#include <emscripten.h>

#include "platform/web/win32_web.h"
#include "platform/win32_core.h"

namespace {

// Full screen needs the user's click on the start screen, which is still the
// running event when the window is made; a refusal leaves the page as it is.
EM_JS(void, kvexRequestFullscreen, (), {
  if (Module.kvexPage && Module.kvexPage.requestFullscreen) Module.kvexPage.requestFullscreen();
});

EM_JS(int, kvexScreenSize, (int index), { return index == 0 ? (screen.width | 0) : (screen.height | 0); });

}  // namespace

namespace win32web {

void setKeySink(HWND window, KeySink sink, void* context)
{
  if (!win32::isWindow(window)) return;
  window->keySink = sink;
  window->keySinkContext = sink != nullptr ? context : nullptr;
}

}  // namespace win32web

extern "C" {

// A key-down on the page, as a Windows virtual-key code.
EMSCRIPTEN_KEEPALIVE void kvexKeyDown(int virtualKey)
{
  HWND w = win32::windowAt(0);
  if (w == nullptr || virtualKey <= 0) return;
  if (w->keySink != nullptr) w->keySink(w->keySinkContext, virtualKey);
  else PostMessageA(w, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 1);
}

// The page is being closed: a close request to every window.
EMSCRIPTEN_KEEPALIVE void kvexPageClosed() { win32::postCloseToAll(); }

}  // extern "C"

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD style, int, int, int width, int height, HWND, HMENU,
                     HINSTANCE, void*)
{
  const bool popup = (style & WS_POPUP) != 0;
  const auto [clientWidth, clientHeight] = win32::clientSize(style, width, height);
  if (!popup && (clientWidth <= 0 || clientHeight <= 0)) return nullptr;
  HWND window = win32::createWindowRecord(className, style, clientWidth, clientHeight);
  if (window != nullptr && popup) kvexRequestFullscreen();
  return window;
}

BOOL ShowWindow(HWND window, int) { return win32::isWindow(window) ? TRUE : FALSE; }

int GetSystemMetrics(int index)
{
  if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
  return kvexScreenSize(index);
}
