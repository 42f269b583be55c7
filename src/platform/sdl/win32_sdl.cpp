// The Win32 subset's windows on SDL2: an overlapped window is a resizable SDL
// window whose client area is the requested size less the borders that
// AdjustWindowRect adds; a popup covers the screen (desktop full screen) with
// the cursor hidden. Every window carries the program's icon. SDL's events
// arrive through PeekMessageA.
#include "platform/sdl/win32_sdl.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "platform/error_cause.h"
#include "platform/sdl/video_backends.h"
#include "platform/win32_core.h"

namespace {

constexpr int VK_MENU = 0x12;  // either Alt key

// A window has at most one of these, which setDisplaySwitch ensures. The context is handed back to
// toggle as it came and is not owned here.
struct DisplaySwitchHook {
  HWND window;
  win32sdl::DisplaySwitch toggle;
  void* context;
};
std::vector<DisplaySwitchHook> displaySwitches;

void runDisplaySwitch(HWND window)
{
  // A hook can outlast its window, so the handle is checked before the call. The return straight
  // after toggle is needed: toggle may call setDisplaySwitch, which changes the vector this loop
  // is walking.
  for (const DisplaySwitchHook& hook : displaySwitches)
    if (hook.window == window && win32::isWindow(window)) {
      hook.toggle(hook.context);
      return;
    }
}

// Read by startVideo only while video is not yet running, so a change after that has no effect on
// the driver in use.
bool headlessAllowed = false;

bool videoReady()
{
  // Both callbacks are registered before video starts, and again on every call; they are the same
  // each time, so repeating it changes nothing.
  win32::setEventPump(win32sdl::pumpEvents);
  win32::setNativeRelease([](void* native) { SDL_DestroyWindow(static_cast<SDL_Window*>(native)); });
  return win32sdl::startVideo();
}

// The program's icon, the window classes' IDI_MAIN: kvex-content draws it at
// build time (ICONS/window_icon.inc: width, height, pixels 0xAARRGGBB).
constexpr uint32_t PROGRAM_ICON[] = {
#include "window_icon.inc"
};
// The first two entries are width and height, so a 32 by 32 icon needs 2 + 1024 = 1026 entries.
// setProgramIcon relies on this when it copies width * height pixels.
static_assert(std::size(PROGRAM_ICON) == 2 + size_t{PROGRAM_ICON[0]} * PROGRAM_ICON[1], "the icon's size and pixels");

void setProgramIcon(SDL_Window* native)
{
  const int width = static_cast<int>(PROGRAM_ICON[0]), height = static_cast<int>(PROGRAM_ICON[1]);
  // The surface borrows these pixels instead of copying them, so the vector has to live until the
  // surface is freed. The copy also provides the writable pointer SDL asks for. SDL_SetWindowIcon
  // keeps its own version, so the surface can go right after it.
  std::vector<uint32_t> pixels(PROGRAM_ICON + 2, PROGRAM_ICON + 2 + width * height);
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(native, icon);
  SDL_FreeSurface(icon);
}

HWND windowOf(Uint32 windowId)
{
  SDL_Window* native = SDL_GetWindowFromID(windowId);
  for (size_t i = 0; HWND w = win32::windowAt(i); ++i)
    if (w->native == native) return w;
  return nullptr;
}

// lParam of WM_KEYDOWN: repeat count 1, scan code, previous-state bit for repeats.
LPARAM keyDownParam(const SDL_KeyboardEvent& key)
{
  // SDL's scan code goes into bits 16 to 23: code 4, the A key, gives 0x00040001, and 0x40040001
  // when it is a repeat.
  uint32_t bits = 1u | ((static_cast<uint32_t>(key.keysym.scancode) & 0xffu) << 16);
  if (key.repeat) bits |= 1u << 30;
  return static_cast<LPARAM>(bits);
}

}  // namespace

namespace win32sdl {

SDL_Window* sdlWindow(HWND window)
{
  // The handle is checked before it is dereferenced, so a null or destroyed window gives null.
  return win32::isWindow(window) ? static_cast<SDL_Window*>(window->native) : nullptr;
}

void pumpEvents()
{
  // Messages may be read before any window has started SDL's video; there is nothing to poll then.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
    // This event names no window, so the close request goes to all of them.
    case SDL_QUIT: win32::postCloseToAll(); break;
    case SDL_WINDOWEVENT:
      if (HWND w = windowOf(event.window.windowID)) {
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) PostMessageA(w, WM_CLOSE, 0, 0);
        // SDL sends this for size changes made by the program as well as by the user, so the
        // record follows both.
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          w->clientWidth = event.window.data1;
          w->clientHeight = event.window.data2;
        }
      }
      break;
    case SDL_KEYDOWN: {
      HWND w = windowOf(event.key.windowID);
      // A key-down that belongs to no known window goes to the first one. Key-ups have no such
      // fallback and are dropped.
      if (w == nullptr) w = win32::windowAt(0);
      if (isDisplaySwitchKey(event.key)) {
        // Key repeats are swallowed, so holding Alt+Enter switches once. The break applies even
        // without a hook, which keeps this Enter from both the sink and the queue.
        if (w != nullptr && !event.key.repeat) runDisplaySwitch(w);
        break;
      }
      const int code = virtualKey(event.key.keysym.sym);
      if (w == nullptr || code == 0) break;
      // The sink is called right here, during the pump, and gets repeats as well. Without a sink,
      // Alt is posted like other keys.
      if (w->keySink != nullptr) {
        if (code != VK_MENU) w->keySink(w->keySinkContext, code);
      } else PostMessageA(w, WM_KEYDOWN, static_cast<WPARAM>(code), keyDownParam(event.key));
      break;
    }
    case SDL_KEYUP: {
      if (isDisplaySwitchKey(event.key)) break;
      HWND w = windowOf(event.key.windowID);
      const int code = virtualKey(event.key.keysym.sym);
      // A window with a sink gets no key-ups. The 3 sets bits 30 and 31, "was down" and "is being
      // released": scan code 4 gives 0xC0040001. LPARAM{3} makes the shift happen in LPARAM, not
      // in int.
      if (w != nullptr && code != 0 && w->keySink == nullptr)
        PostMessageA(w, WM_KEYUP, static_cast<WPARAM>(code), keyDownParam(event.key) | (LPARAM{3} << 30));
      break;
    }
    default: break;
    }
  }
}

void setKeySink(HWND window, KeySink sink, void* context)
{
  if (!win32::isWindow(window)) return;
  window->keySink = sink;
  // Removing the sink also drops its context, so no pointer to the former owner stays behind.
  window->keySinkContext = sink != nullptr ? context : nullptr;
}

void setDisplaySwitch(HWND window, DisplaySwitch toggle, void* context)
{
  // Erasing first means a new toggle replaces the old one. It happens even when the window is
  // already gone, so a leftover hook can still be removed.
  std::erase_if(displaySwitches, [window](const DisplaySwitchHook& hook) { return hook.window == window; });
  if (toggle != nullptr && win32::isWindow(window)) displaySwitches.push_back({window, toggle, context});
}

bool isDisplaySwitchKey(const SDL_KeyboardEvent& key)
{
  const SDL_Keycode k = key.keysym.sym;
  return (k == SDLK_RETURN || k == SDLK_KP_ENTER) && (key.keysym.mod & KMOD_ALT) != 0;
}

int virtualKey(SDL_Keycode key)
{
  // SDL's codes for letters are the lower-case characters, so SDLK_c gives 'A' + 2, which is 'C'.
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + (key - SDLK_F1);
  // SDL numbers the keypad 1 to 9 and puts 0 after 9, so keypad 0 cannot join this range and has
  // its own case below.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 0x61 + (key - SDLK_KP_1);
  switch (key) {
  case SDLK_BACKSPACE: return 0x08;
  case SDLK_TAB: return 0x09;
  case SDLK_RETURN:
  case SDLK_KP_ENTER: return VK_RETURN;
  case SDLK_PAUSE: return 0x13;
  case SDLK_CAPSLOCK: return 0x14;
  case SDLK_ESCAPE: return VK_ESCAPE;
  case SDLK_SPACE: return VK_SPACE;
  case SDLK_PAGEUP: return 0x21;
  case SDLK_PAGEDOWN: return 0x22;
  case SDLK_END: return 0x23;
  case SDLK_HOME: return 0x24;
  case SDLK_LEFT: return 0x25;
  case SDLK_UP: return 0x26;
  case SDLK_RIGHT: return 0x27;
  case SDLK_DOWN: return 0x28;
  case SDLK_PRINTSCREEN: return 0x2C;
  case SDLK_INSERT: return 0x2D;
  case SDLK_DELETE: return 0x2E;
  case SDLK_KP_0: return 0x60;
  case SDLK_KP_MULTIPLY: return 0x6A;
  case SDLK_KP_PLUS: return 0x6B;
  case SDLK_KP_MINUS: return 0x6D;
  case SDLK_KP_PERIOD: return 0x6E;
  case SDLK_KP_DIVIDE: return 0x6F;
  case SDLK_NUMLOCKCLEAR: return 0x90;
  case SDLK_SCROLLLOCK: return 0x91;
  // Left and right modifiers fold into one code, so receivers cannot tell the sides apart.
  case SDLK_LSHIFT:
  case SDLK_RSHIFT: return 0x10;
  case SDLK_LCTRL:
  case SDLK_RCTRL: return 0x11;
  case SDLK_LALT:
  case SDLK_RALT: return 0x12;
  // The punctuation codes are paired with the characters of the US layout.
  case SDLK_SEMICOLON: return 0xBA;
  case SDLK_EQUALS: return 0xBB;
  case SDLK_COMMA: return 0xBC;
  case SDLK_MINUS: return 0xBD;
  case SDLK_PERIOD: return 0xBE;
  case SDLK_SLASH: return 0xBF;
  case SDLK_BACKQUOTE: return 0xC0;
  case SDLK_LEFTBRACKET: return 0xDB;
  case SDLK_BACKSLASH: return 0xDC;
  case SDLK_RIGHTBRACKET: return 0xDD;
  case SDLK_QUOTE: return 0xDE;
  // pumpEvents takes 0 as "no such key" and drops the event.
  default: return 0;
  }
}

void allowHeadlessVideo(bool allowed) { headlessAllowed = allowed; }

bool startVideo()
{
  // A second call is cheap: with video running, neither the hints nor the driver are looked at
  // again.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  // Signals come to us as WM_CLOSE (win32_core.cpp), not as SDL_QUIT; closing
  // the last window is a close request for it, not the end of the program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Without this, a full-screen window could minimize itself when it loses the focus.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  std::vector<std::string> available;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) available.emplace_back(SDL_GetVideoDriver(i));
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const std::string drivers = videobackends::driverList(asked != nullptr ? asked : "", available, headlessAllowed);
  // For example, SDL_VIDEODRIVER set to "dummy" leaves nothing unless headless drivers are
  // allowed. SDL is then not started at all.
  if (drivers.empty()) {
    noteErrorCause("no display: SDL_VIDEODRIVER " + inQuotes(asked != nullptr ? asked : "") +
                   " names only drivers that show nothing");
    return false;
  }
  // Over SDL_VIDEODRIVER, which SDL would otherwise read first.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  noteErrorCause(videobackends::noVideoCause(videobackends::missingLibraries(), std::getenv("DISPLAY"),
                                             std::getenv("WAYLAND_DISPLAY"), SDL_GetError()));
  return false;
}

void hideFullscreenWindows()
{
  for (size_t i = 0; HWND w = win32::windowAt(i); ++i) {
    auto* native = static_cast<SDL_Window*>(w->native);
    // The desktop full-screen flag contains the SDL_WINDOW_FULLSCREEN bit, so this test finds both
    // kinds. The windows stay hidden until someone shows them again.
    if (native != nullptr && (SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN) != 0) SDL_HideWindow(native);
  }
}

}  // namespace win32sdl

// The record comes first, then SDL's video, then the SDL window. Each failure after the record was
// made destroys it, so the caller gets either a complete window or null.
HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND,
                     HMENU, HINSTANCE, void*)
{
  const bool popup = (style & WS_POPUP) != 0;
  const auto [clientWidth, clientHeight] = win32::clientSize(style, width, height);
  // A popup may pass without a size, since the desktop's size can stand in for it further down.
  if (!popup && (clientWidth <= 0 || clientHeight <= 0)) return nullptr;

  HWND window = win32::createWindowRecord(className, style, clientWidth, clientHeight);
  if (window == nullptr || !videoReady()) {
    win32::destroyWindowRecord(window);
    return nullptr;
  }
  // Created hidden, so that the icon and the final size are in place before WS_VISIBLE shows it at
  // the end.
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= popup ? SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE;
  const int left = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
  // It is x that decides here too: as in Win32, CW_USEDEFAULT in x means y is ignored.
  const int top = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
  // A popup is made at the size asked for (the screen's, from GetSystemMetrics),
  // so that it covers the screen even where no window manager makes it full screen.
  int w = clientWidth, h = clientHeight;
  SDL_DisplayMode desktop;
  // If the desktop's size cannot be read, w and h stay as they were and the next check gives up.
  if (popup && (w <= 0 || h <= 0) && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
    w = desktop.w;
    h = desktop.h;
  }
  if (w <= 0 || h <= 0) {
    win32::destroyWindowRecord(window);
    return nullptr;
  }
  SDL_Window* native = SDL_CreateWindow(windowName != nullptr ? windowName : "", left, top, w, h, flags);
  if (native == nullptr) {
    noteErrorCause(std::string("SDL: ") + SDL_GetError() + " (video driver " + SDL_GetCurrentVideoDriver() + ")");
    win32::destroyWindowRecord(window);
    return nullptr;
  }
  // From here on windowOf can match SDL's events to this record, and sdlWindow returns the window.
  window->native = native;
  setProgramIcon(native);
  if (popup) {
    SDL_ShowCursor(SDL_DISABLE);
    // The size a full-screen window really gets can differ from the one asked for, so it is read
    // back into the record.
    SDL_GetWindowSize(native, &window->clientWidth, &window->clientHeight);
  }
  if (style & WS_VISIBLE) SDL_ShowWindow(native);
  return window;
}

BOOL ShowWindow(HWND window, int showCommand)
{
  SDL_Window* native = win32sdl::sdlWindow(window);
  if (native == nullptr) return FALSE;
  // Win32 reports whether the window was visible before the call, so the flags are read before
  // anything changes.
  const BOOL wasVisible = (SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN) != 0;
  if (showCommand == SW_HIDE) {
    SDL_HideWindow(native);
  } else {
    SDL_ShowWindow(native);
    SDL_RaiseWindow(native);
  }
  return wasVisible;
}

int GetSystemMetrics(int index)
{
  if (index != SM_CXSCREEN && index != SM_CYSCREEN) return 0;
  // Asking for the screen size starts video if needed, so it works before any window exists. A
  // failure gives 0, the same answer as for an index not handled here.
  if (!videoReady()) return 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  return index == SM_CXSCREEN ? mode.w : mode.h;
}
