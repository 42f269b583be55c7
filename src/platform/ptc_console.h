// What every display of the pixel console (SDL, web page, GDI, capture) keeps
// alike: the options set before opening, the size opened at, the frame
// format, and the keys that the program has not read yet. Each backend's
// Console starts with a ConsoleRecord and adds its own display; everything
// here is plain C++.
#pragma once

#include <deque>

#include "platform/picture_rect.h"
#include "platform/ptc.h"

namespace ptc {

struct Key {
  int code;
};

// Options, set before opening.
struct ConsoleOptions {
  bool windowed = false;
  bool synchronized = false;
  int defaultWidth = 320;
  int defaultHeight = 200;
};

struct ConsoleRecord {
  ConsoleOptions options;
  bool open = false;      // between consoleOpen and consoleClose
  HWND window = nullptr;  // while open
  int width = 0;          // as opened
  int height = 0;
  FormatObject format{formatCreate(32, 0xff0000u, 0xff00u, 0xffu, 0)};  // 0x00RRGGBB
  std::deque<int> keys;                                                 // oldest first
};

// How the displays show the frame (picture_rect.h): chosen by the program's
// entry from its command line before WinMain runs; the defaults otherwise.
void setPresentation(const Presentation& presentation);
const Presentation& presentation();

// The record of a console, null for none: two lines in each backend, whose
// Console is a ConsoleRecord. consoleOption, consoleWidth, consoleHeight and
// consoleFormat (ptc_console.cpp) work on it.
ConsoleRecord* consoleRecord(Console* console);
const ConsoleRecord* consoleRecord(const Console* console);

// consoleOption of every backend: "windowed output", "synchronized update",
// "default width N" and "default height N" (N from 1 to about a million) set
// the options; "DirectX" and "fullscreen primary secondary", choices of the
// Windows display, are taken and mean nothing. False for any other option,
// for none, and for every option once the console is open: they choose how
// it opens.
bool readConsoleOption(ConsoleRecord& record, const char* option);

// Queues a key the window sent; keys beyond 64 unread ones are dropped.
void pushKey(std::deque<int>& keys, int code);
// pushKey as a key sink for the window (win32sdl::setKeySink,
// win32web::setKeySink), its context the console's key queue.
void takeKey(void* keys, int code);
// The oldest unread key, taken from the queue; null when none waits.
Key* popKey(std::deque<int>& keys);

}  // namespace ptc
