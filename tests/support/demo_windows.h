// The demo's windows and console as the shell makes them, for the tests of
// the Win32 subset and of a console backend: the two window classes with a
// procedure that records what reaches it, the two windows, the console opened
// with the shell's options, the shell's message pump and the keys a console
// holds. Header only: the Win32 subset and the console are whichever backend
// the test program links.
//
//   receivedMessages          what the recording procedure was given, in order
//   registerRecordingClasses  the shell's two classes on the recording procedure
//   createDemoWindowed        the windowed window (client area 320 x 200), hidden
//   createDemoFullscreen      the popup over the whole screen, hidden
//   openDemoConsole           the console on a window, with the shell's options
//   pumpMessages              the shell's pump: the messages it took
//   readConsoleKeys           the keys a console holds, in order
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "platform/ptc.h"
#include "platform/win32.h"
#include "shell/window.h"

namespace support {

inline std::vector<MSG> receivedMessages;

inline LRESULT CALLBACK recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  receivedMessages.push_back(MSG{window, message, wParam, lParam, 0, {0, 0}});
  return 0;
}

// Also forgets the messages received so far.
inline void registerRecordingClasses()
{
  receivedMessages.clear();
  for (const char* name : {"KVEX2000_WINDOWED", "KVEX2000_WINDOW"}) {
    WNDCLASSA c{};
    c.style = CS_HREDRAW | CS_VREDRAW;
    c.lpfnWndProc = recordingProcedure;
    c.lpszClassName = name;
    RegisterClassA(&c);
  }
}

// The outer size from AdjustWindowRect, as the shell asks for it.
inline HWND createDemoWindowed()
{
  RECT r{0, 0, 320, 200};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  return CreateWindowExA(0, "KVEX2000_WINDOWED", DEMO_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                         r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
}

inline HWND createDemoFullscreen()
{
  return CreateWindowExA(0, "KVEX2000_WINDOW", DEMO_TITLE, WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                         GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
}

// Every option the shell gives must be taken.
inline void openDemoConsole(ptc::Console* console, const ptc::Format* format, HWND window, bool windowedOutput,
                            int width, int height)
{
  for (const char* o : {"DirectX", "synchronized update", "fullscreen primary secondary"})
    EXPECT_TRUE(ptc::consoleOption(console, o)) << o;
  if (windowedOutput) {
    EXPECT_TRUE(ptc::consoleOption(console, "windowed output"));
  }
  ptc::consoleOpen(console, window, width, height, format, 0);
}

// Every message waiting for the window or the thread, translated and
// dispatched as the shell's main loop does, up to and with WM_QUIT, which is
// not dispatched.
inline std::vector<UINT> pumpMessages(HWND window)
{
  std::vector<UINT> taken;
  MSG m;
  while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) {
    taken.push_back(m.message);
    if (m.message == WM_QUIT) break;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return taken;
}

inline std::vector<int> readConsoleKeys(ptc::Console* console)
{
  std::vector<int> codes;
  while (ptc::consoleKeyPressed(console) == 1) {
    ptc::Key* key = ptc::consoleReadKey(console);
    codes.push_back(ptc::keyCode(key));
    ptc::keyDestroy(key);
  }
  return codes;
}

}  // namespace support
