// Headless stand-ins for the platform backends that the shell calls: the
// Win32 subset, the display half of the pixel console and the music player.
// Each records what it was asked and answers from a script, and the timer
// reads a fake clock that moves by one frame at every console update.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace fake {

struct Window {
  std::string className, title;
  DWORD style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int shownWith = -1;
};

struct WindowClass {
  WNDCLASSA fields{};
  std::string name, iconName;
  bool cursorIsArrow = false;  // the standard arrow, loaded without an instance
};

struct Key {
  int frame;  // read in this frame (0 is the first) or, when one was read there, later
  int code;
};

struct State {
  // Win32
  std::vector<WindowClass> classes;
  std::vector<Window> windows;
  std::deque<MSG> messages;
  int defWindowProcCalls = 0;
  bool failWindowCreation = false;
  int screenWidth = 1024, screenHeight = 768;
  // Display
  std::vector<std::string> consoleOptions;
  int consoleWidth = 0, consoleHeight = 0;
  bool consoleOpen = false, consoleClosed = false;
  int updates = 0;  // console updates so far: the frame number
  int copies = 0;
  std::deque<Key> keys;
  std::vector<std::string> reportedErrors;
  int liveConsoles = 0;           // created and not yet destroyed
  int liveConsolesAtReport = -1;  // at the last errorReport
  // Clock: seconds; every read moves it on by a nanosecond, every update by one frame.
  double seconds = 0.0;
  double frameSeconds = 0.02;
  // Music: every call in order, e.g. "setMusicVolume 1 64".
  std::vector<std::string> tunraCalls;
  int readConfigResult = 1, configResult = 1, initResult = 1, startBackgroundResult = 1;
  uint32_t loadModuleResult = 7, playModuleResult = 9;
};

extern State state;

// Clears the state and puts the fake clock under every timer.
void reset();
HWND windowHandle(int index);  // the handle of windows[index]
void pressKey(int code, int frame);
}  // namespace fake
