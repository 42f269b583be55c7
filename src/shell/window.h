// The demo's own top-level window: a windowed one with a 320 x 200 client
// area, or a borderless popup over the whole screen, and the window procedure
// that both share. A close request or Escape there ends the run through the
// quit message.
#pragma once

#include "platform/win32.h"

inline constexpr const char* DEMO_TITLE = "KVEX 2000 by Tamrel";

// Register the class, create and show the window; throw ptc::DynamicError
// "could not create window" when there is none. The window lives as long as the process.
HWND createWindowed(HINSTANCE instance, int showCommand);
HWND createFullscreen(HINSTANCE instance, int showCommand);

// WM_CLOSE and Escape post WM_DESTROY; WM_DESTROY closes the music and posts
// the quit message; other key-downs do nothing; the rest goes to DefWindowProcA.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
