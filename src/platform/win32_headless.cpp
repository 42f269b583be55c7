// The Win32 subset without a display: window classes and windows are plain
// records, messages go through a plain per-thread queue. Nothing outside the
// program posts messages, so the window procedure sees only what the program
// sends itself.
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"

struct HWND__ {
  WNDPROC procedure;
  DWORD style;
  int width;
  int height;
};

namespace {

// The screen a full-screen window covers: the frame's 4:3 shape.
constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;

struct WindowClass {
  std::string name;
  WNDPROC procedure;
};

std::vector<WindowClass> classes;
std::vector<std::unique_ptr<HWND__>> windows;
std::deque<MSG> queue;
bool quitPosted = false;
int quitCode = 0;

const WindowClass* findClass(LPCSTR name)
{
  for (const auto& c : classes) {
    if (name != nullptr && c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr) return 0;
  if (findClass(windowClass->lpszClassName) != nullptr) return 0;  // already registered, as Win32 refuses it
  classes.push_back({windowClass->lpszClassName, windowClass->lpfnWndProc});
  return static_cast<ATOM>(classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR, DWORD style, int, int, int width, int height, HWND, HMENU,
                     HINSTANCE, void*)
{
  const WindowClass* windowClass = findClass(className);
  if (windowClass == nullptr) return nullptr;
  windows.push_back(std::make_unique<HWND__>(HWND__{windowClass->procedure, style, width, height}));
  return windows.back().get();
}

// Windows here have no frame, so the client rectangle is the window's.
BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL) { return rect != nullptr ? TRUE : FALSE; }

int GetSystemMetrics(int index)
{
  switch (index) {
    case SM_CXSCREEN: return SCREEN_WIDTH;
    case SM_CYSCREEN: return SCREEN_HEIGHT;
    default: return 0;
  }
}

BOOL ShowWindow(HWND, int) { return FALSE; }  // FALSE: it was not visible before

// Icons and cursors are never drawn; any non-null handle will do.
HICON LoadIconA(HINSTANCE, LPCSTR) { return reinterpret_cast<HICON>(static_cast<uintptr_t>(1)); }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(1)); }

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage)
{
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    const bool windowMatches = window == nullptr || it->hwnd == window;
    const bool rangeMatches = (filterMin == 0 && filterMax == 0) || (it->message >= filterMin && it->message <= filterMax);
    if (!windowMatches || !rangeMatches) continue;
    *message = *it;
    if ((removeMessage & PM_REMOVE) != 0) queue.erase(it);
    return TRUE;
  }
  // The quit message comes once the queue has nothing else, whatever the filter.
  if (quitPosted) {
    *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0, 0, {0, 0}};
    if ((removeMessage & PM_REMOVE) != 0) quitPosted = false;
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message)
{
  if (message == nullptr || message->hwnd == nullptr) return 0;
  return message->hwnd->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (window == nullptr) return FALSE;
  queue.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
  return TRUE;
}

void PostQuitMessage(int exitCode)
{
  quitPosted = true;
  quitCode = exitCode;
}

// A close request destroys the window, which tells its procedure so.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
  if (message == WM_CLOSE && window != nullptr) window->procedure(window, WM_DESTROY, 0, 0);
  return 0;
}
