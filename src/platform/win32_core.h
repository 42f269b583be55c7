// The window records, window classes and message queue behind the Win32
// subset: plain C++, shared by the SDL backend (win32_sdl.cpp) and by builds
// without a display. Only backends and tests include this header.
#pragma once

#include <string>

#include "platform/win32_subset.h"

// A window: its class's procedure, its style and client size, and the
// backend's own window (an SDL_Window, or null without a display).
struct HWND__ {
  std::string className;
  WNDPROC procedure = nullptr;
  DWORD style = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  void* native = nullptr;
  // Where key-downs go instead of WM_KEYDOWN while a console reads them itself.
  void (*keySink)(void* context, int virtualKey) = nullptr;
  void* keySinkContext = nullptr;
};

namespace win32 {

// The frame that AdjustWindowRect adds around a client rectangle: a fixed
// border and caption for an overlapped window, none for a popup.
struct Borders {
  int left, top, right, bottom;
};
Borders windowBorders(DWORD style);
// The client area of a window of STYLE whose outer size is WIDTH×HEIGHT: the
// outer size less the borders, all of it for a popup.
struct ClientSize {
  int width, height;
};
ClientSize clientSize(DWORD style, int width, int height);

// A window of a registered class; null when the class is unknown.
HWND createWindowRecord(LPCSTR className, DWORD style, int clientWidth, int clientHeight);
void destroyWindowRecord(HWND window);
bool isWindow(HWND window);
// The live windows in order of creation; null past the last.
HWND windowAt(size_t index);

// The backend's event reader, run by PeekMessageA before it looks at the queue.
using EventPump = void (*)();
void setEventPump(EventPump pump);
// The backend's release of its own window, run when a window record goes.
using NativeRelease = void (*)(void* native);
void setNativeRelease(NativeRelease release);

// Posts WM_CLOSE to every window (a close request from outside the program).
void postCloseToAll();

// SIGINT and SIGTERM become WM_CLOSE through the queue at the next PeekMessageA
// that finds a window; a second signal before that ends the process as usual.
void installSignalHandlers();
// True from such a signal until PeekMessageA has turned it into WM_CLOSE:
// what a modal box shown before there is a window asks (sdl/message_box.h).
bool closeSignalPending();

// The command line that WinMain gets: the arguments after the program's name
// joined with single blanks.
std::string joinCommandLine(int argc, const char* const* argv);

// Forgets every class, window, queued message and quit request (tests).
void resetState();

}  // namespace win32
