/*
 * These functions answer the shell's window, display and music calls by reading and writing one
 * global state, which a test sets up before a run and inspects afterwards. Posted messages wait in
 * a queue until they are peeked, and dispatching one goes from the handle to its window, then by
 * class name to the registered window procedure. Each console update advances both the frame count
 * and the clock, and the frame count decides when a scripted key becomes readable. Call reset()
 * first, since it also connects the timer to this clock.
 */
#include "fake_platform.h"

#include "platform/ptc.h"
#include "platform/tunra.h"

namespace fake {

State state;

namespace {
// Moves before it returns, so two reads in a row differ even when no console update comes between
// them.
double clockNow()
{
  state.seconds += 1e-9;
  return state.seconds;
}
}  // namespace

void reset()
{
  state = State{};
  ptc::timerClockSource(clockNow);
}

// Handles start at 1 because a null handle means failed creation: index 0 becomes handle 1, and
// windowIndex() subtracts the 1 again.
HWND windowHandle(int index) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(index + 1)); }

// Keys are read from the front of the queue, so push them in frame order: a key for frame 5 pushed
// first holds back one for frame 2.
void pressKey(int code, int frame) { state.keys.push_back({frame, code}); }

}  // namespace fake

using fake::state;

// ---- Win32 subset

namespace {
int windowIndex(HWND window) { return static_cast<int>(reinterpret_cast<uintptr_t>(window)) - 1; }
}  // namespace

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
  fake::WindowClass c;
  c.fields = *windowClass;
  // The copied fields hold just the caller's pointer; this string keeps the name for the lookup in
  // DispatchMessageA.
  c.name = windowClass->lpszClassName;
  // Reads the handle as text, so it must be null or come from LoadIconA with a string name.
  auto* icon = reinterpret_cast<const char*>(windowClass->hIcon);
  c.iconName = icon != nullptr ? icon : "";
  c.cursorIsArrow = reinterpret_cast<uintptr_t>(windowClass->hCursor) == 32512;
  state.classes.push_back(c);
  return static_cast<ATOM>(state.classes.size());
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND,
                     HMENU, HINSTANCE, void*)
{
  if (state.failWindowCreation) {
    return nullptr;
  }
  state.windows.push_back({className, windowName, style, x, y, width, height, -1});
  return fake::windowHandle(static_cast<int>(state.windows.size()) - 1);
}

// Borders of 8 pixels and a 23-pixel caption.
BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL)
{
  rect->left -= 8;
  rect->right += 8;
  rect->top -= 31;
  rect->bottom += 8;
  return TRUE;
}

int GetSystemMetrics(int index) { return index == SM_CXSCREEN ? state.screenWidth : state.screenHeight; }

BOOL ShowWindow(HWND window, int showCommand)
{
  state.windows.at(static_cast<size_t>(windowIndex(window))).shownWith = showCommand;
  return TRUE;
}

// The icon handle carries its resource name, so that the test can read it.
HICON LoadIconA(HINSTANCE, LPCSTR name) { return reinterpret_cast<HICON>(const_cast<char*>(name)); }

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
  return instance == nullptr ? reinterpret_cast<HCURSOR>(const_cast<char*>(name)) : nullptr;
}

// Takes the oldest message for this window or for no window, which lets WM_QUIT through; messages
// for other windows stay queued. A match is removed whatever the flags say.
BOOL PeekMessageA(MSG* message, HWND window, UINT, UINT, UINT)
{
  for (auto it = state.messages.begin(); it != state.messages.end(); ++it) {
    if (it->hwnd == window || it->hwnd == nullptr) {
      *message = *it;
      state.messages.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

// The message needs a window: a null handle gives index -1, and at() throws. WM_QUIT must
// therefore be caught before dispatch.
LRESULT DispatchMessageA(const MSG* message)
{
  const fake::Window& w = state.windows.at(static_cast<size_t>(windowIndex(message->hwnd)));
  for (const fake::WindowClass& c : state.classes) {
    if (c.name == w.className) {
      return c.fields.lpfnWndProc(message->hwnd, message->message, message->wParam, message->lParam);
    }
  }
  return 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  state.messages.push_back({window, message, wParam, lParam, 0, {0, 0}});
  return TRUE;
}

void PostQuitMessage(int exitCode)
{
  state.messages.push_back({nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, 0, {0, 0}});
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM)
{
  ++state.defWindowProcCalls;
  return 0;
}

// ---- Display half of the pixel console

namespace ptc {

struct Console {
  const Format* format = nullptr;
};
struct Key {
  int code;
};

Console* consoleCreate()
{
  ++state.liveConsoles;
  return new Console;
}

void consoleDestroy(Console* console)
{
  if (console != nullptr) --state.liveConsoles;
  delete console;
}

bool consoleOption(Console*, const char* option)
{
  state.consoleOptions.emplace_back(option);
  return true;
}

// Keeps the format pointer without copying, so the format must outlive its use through
// consoleFormat().
void consoleOpen(Console* console, HWND, int width, int height, const Format* format, int)
{
  console->format = format;
  state.consoleWidth = width;
  state.consoleHeight = height;
  state.consoleOpen = true;
}

void consoleClose(Console*) { state.consoleClosed = true; }

void consoleUpdate(Console*)
{
  ++state.updates;
  state.seconds += state.frameSeconds;
}

// A key for frame 0 is readable once updates reaches 1, and one for frame 3 once it reaches 4.
int consoleKeyPressed(Console*) { return !state.keys.empty() && state.keys.front().frame < state.updates ? 1 : 0; }

// The caller owns the returned key and releases it with keyDestroy().
Key* consoleReadKey(Console* console)
{
  if (consoleKeyPressed(console) == 0) {
    return nullptr;
  }
  auto* key = new Key{state.keys.front().code};
  state.keys.pop_front();
  return key;
}

int keyCode(const Key* key) { return key->code; }

void keyDestroy(Key* key) { delete key; }

int consoleWidth(const Console*) { return state.consoleWidth; }

int consoleHeight(const Console*) { return state.consoleHeight; }

const Format* consoleFormat(const Console* console) { return console->format; }

void surfaceCopy(Surface*, Console*) { ++state.copies; }

void errorReport(const Error* error)
{
  state.reportedErrors.emplace_back(errorMessage(error));
  // Captured now because later destruction lowers liveConsoles; a test can thus tell whether the
  // console was gone before the report.
  state.liveConsolesAtReport = state.liveConsoles;
}

}  // namespace ptc

// ---- Music player

namespace {
void call(const std::string& what) { state.tunraCalls.push_back(what); }
}  // namespace

int TUNRAstartup()
{
  call("startup");
  return 1;
}

int TUNRAreadConfigRegistry(HKEY root, const char* key)
{
  call("readConfigRegistry " + std::to_string(reinterpret_cast<uintptr_t>(root)) + " " + key);
  return state.readConfigResult;
}

int TUNRAconfig()
{
  call("config");
  return state.configResult;
}

int TUNRAwriteConfigRegistry(HKEY root, const char* key)
{
  call("writeConfigRegistry " + std::to_string(reinterpret_cast<uintptr_t>(root)) + " " + key);
  return 1;
}

int TUNRAinit()
{
  call("init");
  return state.initResult;
}

int TUNRAstartBackgroundPlay(int mode)
{
  call("startBackgroundPlay " + std::to_string(mode));
  return state.startBackgroundResult;
}

TunraHandle TUNRAloadModule(const char* fileName)
{
  call(std::string("loadModule ") + fileName);
  return state.loadModuleResult;
}

// By default loading gives 7 and playing gives 9, so the log shows which handle later calls
// received, as in "stopModule 9" and "freeModule 7".
TunraHandle TUNRAplayModule(TunraHandle module, int mode)
{
  call("playModule " + std::to_string(module) + " " + std::to_string(mode));
  return state.playModuleResult;
}

void TUNRAsetMusicVolume(TunraHandle playing, int volume)
{
  call("setMusicVolume " + std::to_string(playing) + " " + std::to_string(volume));
}

void TUNRAsetPosition(TunraHandle playing, int position)
{
  call("setPosition " + std::to_string(playing) + " " + std::to_string(position));
}

void TUNRAstopModule(TunraHandle playing) { call("stopModule " + std::to_string(playing)); }

void TUNRAfreeModule(TunraHandle module) { call("freeModule " + std::to_string(module)); }

void TUNRAstopBackgroundPlay() { call("stopBackgroundPlay"); }

void TUNRAclose() { call("close"); }
