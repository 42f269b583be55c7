// Window classes, window records and the thread's message queue of the
// Win32 subset, with the semantics the shell relies on: posted messages in
// order, the quit message after them, dispatch to the class's procedure.
#include "platform/win32_core.h"

#include <algorithm>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace {

struct Queue {
  std::map<std::string, WNDCLASSA> classes;
  std::vector<std::unique_ptr<HWND__>> windows;
  std::deque<MSG> posted;
  bool quitPosted = false;
  int quitCode = 0;
  win32::EventPump pump = nullptr;
  win32::NativeRelease release = nullptr;
};

Queue& queue()
{
  static Queue q;
  return q;
}

volatile std::sig_atomic_t closeSignalled = 0;

extern "C" void onCloseSignal(int signalNumber)
{
  if (closeSignalled) {
    // The program has not taken the first one yet: let this one end it.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    return;
  }
  closeSignalled = 1;
}

bool matches(const MSG& message, HWND window, UINT filterMin, UINT filterMax)
{
  if (window != nullptr && message.hwnd != window) return false;
  if (filterMin == 0 && filterMax == 0) return true;
  return message.message >= filterMin && message.message <= filterMax;
}

}  // namespace

namespace win32 {

// Windows 10's sizes for a sizable captioned window at 100 %.
Borders windowBorders(DWORD style)
{
  if (style & WS_POPUP) return {0, 0, 0, 0};
  Borders b{0, 0, 0, 0};
  if (style & WS_THICKFRAME) b = {8, 8, 8, 8};
  if ((style & WS_CAPTION) == WS_CAPTION) b.top += 23;
  return b;
}

ClientSize clientSize(DWORD style, int width, int height)
{
  const Borders b = windowBorders(style);
  return {width - b.left - b.right, height - b.top - b.bottom};
}

HWND createWindowRecord(LPCSTR className, DWORD style, int clientWidth, int clientHeight)
{
  if (className == nullptr) return nullptr;
  auto& q = queue();
  auto found = q.classes.find(className);
  if (found == q.classes.end()) return nullptr;
  auto window = std::make_unique<HWND__>();
  window->className = className;
  window->procedure = found->second.lpfnWndProc;
  window->style = style;
  window->clientWidth = clientWidth;
  window->clientHeight = clientHeight;
  q.windows.push_back(std::move(window));
  return q.windows.back().get();
}

void destroyWindowRecord(HWND window)
{
  auto& q = queue();
  if (!isWindow(window)) return;
  if (window->native != nullptr && q.release != nullptr) q.release(window->native);
  std::erase_if(q.windows, [window](const auto& w) { return w.get() == window; });
  std::erase_if(q.posted, [window](const MSG& m) { return m.hwnd == window; });
}

bool isWindow(HWND window)
{
  if (window == nullptr) return false;
  const auto& windows = queue().windows;
  return std::any_of(windows.begin(), windows.end(), [window](const auto& w) { return w.get() == window; });
}

HWND windowAt(size_t index)
{
  const auto& windows = queue().windows;
  return index < windows.size() ? windows[index].get() : nullptr;
}

void setEventPump(EventPump pump) { queue().pump = pump; }
void setNativeRelease(NativeRelease release) { queue().release = release; }

void postCloseToAll()
{
  for (const auto& w : queue().windows) PostMessageA(w.get(), WM_CLOSE, 0, 0);
}

void installSignalHandlers()
{
  std::signal(SIGINT, onCloseSignal);
  std::signal(SIGTERM, onCloseSignal);
}

bool closeSignalPending() { return closeSignalled != 0; }

std::string joinCommandLine(int argc, const char* const* argv)
{
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

void resetState()
{
  auto& q = queue();
  q.classes.clear();
  while (!q.windows.empty()) destroyWindowRecord(q.windows.back().get());
  q.posted.clear();
  q.quitPosted = false;
  q.quitCode = 0;
  q.pump = nullptr;
  q.release = nullptr;
  closeSignalled = 0;
}

}  // namespace win32

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr) return 0;
  auto& classes = queue().classes;
  if (classes.count(windowClass->lpszClassName) != 0) return 0;  // already registered, as on Windows
  classes[windowClass->lpszClassName] = *windowClass;
  return static_cast<ATOM>(0xC000u + classes.size());
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL /*menu*/)
{
  if (rect == nullptr) return FALSE;
  const win32::Borders b = win32::windowBorders(style);
  rect->left -= b.left;
  rect->top -= b.top;
  rect->right += b.right;
  rect->bottom += b.bottom;
  return TRUE;
}

HICON LoadIconA(HINSTANCE, LPCSTR) { return nullptr; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR) { return nullptr; }

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (window != nullptr && !win32::isWindow(window)) return FALSE;
  queue().posted.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
  return TRUE;
}

void PostQuitMessage(int exitCode)
{
  auto& q = queue();
  q.quitPosted = true;
  q.quitCode = exitCode;
}

// Posted messages for the window (all of them for a null window) in the order
// posted; WM_QUIT whatever the filter, once no other message matches.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage)
{
  auto& q = queue();
  if (q.pump != nullptr) q.pump();
  if (closeSignalled && !q.windows.empty()) {
    closeSignalled = 0;
    win32::postCloseToAll();
  }
  auto found = std::find_if(q.posted.begin(), q.posted.end(),
                            [&](const MSG& m) { return matches(m, window, filterMin, filterMax); });
  if (found != q.posted.end()) {
    if (message != nullptr) *message = *found;
    if (removeMessage & PM_REMOVE) q.posted.erase(found);
    return TRUE;
  }
  if (q.quitPosted) {
    if (message != nullptr) *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, 0, {0, 0}};
    if (removeMessage & PM_REMOVE) q.quitPosted = false;
    return TRUE;
  }
  return FALSE;
}

// No character messages: the program reads its keys as key-downs.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message)
{
  if (message == nullptr || !win32::isWindow(message->hwnd)) return 0;
  return message->hwnd->procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

// WM_CLOSE destroys the window, as on Windows: WM_DESTROY goes to its
// procedure at once and the window is gone afterwards.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
  if (message == WM_CLOSE && win32::isWindow(window)) {
    window->procedure(window, WM_DESTROY, 0, 0);
    win32::destroyWindowRecord(window);
  }
  return 0;
}
