// The part of the Win32 API that the shell uses, for platforms without it.
// Names, types and constant values are those of Win32; win32_sdl.cpp
// implements the calls on SDL2 (a headless build may implement them otherwise).
#pragma once

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using LONG = int32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using ATOM = WORD;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LPSTR = char*;
using LPCSTR = const char*;

// Only declared here, so code with just this header can pass and compare handles but not look
// inside; separate struct types stop one kind of handle being passed as another.
struct HWND__;
struct HINSTANCE__;
struct HKEY__;
struct HICON__;
struct HCURSOR__;
struct HBRUSH__;
struct HMENU__;
using HWND = HWND__*;
using HINSTANCE = HINSTANCE__*;
using HKEY = HKEY__*;
using HICON = HICON__*;
using HCURSOR = HCURSOR__*;
using HBRUSH = HBRUSH__*;
using HMENU = HMENU__*;

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct POINT {
  LONG x, y;
};

struct RECT {
  LONG left, top, right, bottom;
};

// The queues build this by position, as in MSG{window, message, wParam, lParam, 0, {0, 0}}, so the
// field order must stay.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// Messages
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
// Does not wait among the posted messages: PeekMessageA makes it from a flag, with a null hwnd and
// the exit code in wParam.
#define WM_QUIT 0x0012
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SIZE 0x0005

// Virtual keys
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_RETURN 0x0D

// Class and window styles
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_VISIBLE 0x10000000L
// Two bits, so a test must compare the whole mask, as windowBorders does; a nonzero AND could mean
// just one of them.
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// With windowBorders' sizes, a 640×480 client needs 656×519 outside: 8 on each side and below, 8 +
// 23 on top.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

// Screen metrics
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

// PeekMessage
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Show commands
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

// Resources
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
// A number carried in a pointer, not text; reading it as a string would touch an arbitrary
// address.
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// The program's entry; main() joins its arguments into lpCmdLine.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nShowCmd);

ATOM RegisterClassA(const WNDCLASSA* windowClass);
// The class must be registered first, since an unknown name gives null.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
int GetSystemMetrics(int index);
BOOL ShowWindow(HWND window, int showCommand);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// Filters 0 and 0 let every message through; without PM_REMOVE the next call finds the same
// message again.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Sets a flag and code, so a second call replaces the code, and messages posted later still come
// before the quit.
void PostQuitMessage(int exitCode);
// For WM_CLOSE the window's procedure is entered again with WM_DESTROY before this returns.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
