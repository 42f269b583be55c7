// What the SDL backend of the Win32 subset offers the other SDL layers (the
// console's display): the SDL window behind a window handle and the event
// reader. Only platform code includes this header.
#pragma once

#include <SDL.h>

#include "platform/win32_subset.h"

namespace win32sdl {

// The SDL window of a window made by CreateWindowExA; null for anything else.
SDL_Window* sdlWindow(HWND window);

// Reads SDL's pending events: a close request becomes WM_CLOSE for its window,
// a key-down goes to the window's key sink when a console reads keys itself,
// otherwise it is posted as WM_KEYDOWN. Alt+Enter is no key: it runs the
// window's display switch (nothing without one), and the Alt keys go to no
// key sink. PeekMessageA runs it first.
void pumpEvents();

// Key-downs of the window go to sink(context, virtual key) instead of the
// queue; a null sink restores WM_KEYDOWN.
using KeySink = void (*)(void* context, int virtualKey);
void setKeySink(HWND window, KeySink sink, void* context);

// Alt+Enter on the window runs toggle(context); a null toggle removes it.
using DisplaySwitch = void (*)(void* context);
void setDisplaySwitch(HWND window, DisplaySwitch toggle, void* context);

// True for the key-down of Alt+Enter (either Alt, either Enter).
bool isDisplaySwitchKey(const SDL_KeyboardEvent& key);

// The Windows virtual-key code of an SDL key; 0 for keys that have none.
int virtualKey(SDL_Keycode key);

// Hides the full-screen windows, so that a message box shows above the desktop.
void hideFullscreenWindows();

// Lets SDL's drivers that show nothing (offscreen, dummy) be taken: for the
// tests of the windows and the display, never for the demo.
void allowHeadlessVideo(bool allowed);

// Starts SDL's video with a driver that shows a picture; false when there is
// none, with the cause noted (video_backends.h).
bool startVideo();

}  // namespace win32sdl
