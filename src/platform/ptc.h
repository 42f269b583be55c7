// The pixel console: display on a window, off-screen surfaces with format
// conversion, clip areas, keys, a timer and error objects. Objects are opaque
// handles released by their destroy call.
//
// The off-screen half (formats, palettes, areas, surfaces, timer, errors) is
// plain C++ (ptc_core.cpp). The display half (console, surfaceCopy,
// errorReport) has one backend per platform, chosen at link time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32.h"

namespace ptc {

struct Console;
struct Format;
struct Palette;
struct Area;
struct Surface;
struct Timer;
struct Error;
struct Key;

// Formats: direct colour with channel masks.
Format* formatCreate(int bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
void formatDestroy(Format* format);
int formatBits(const Format* format);

// Palettes: the demo only ever makes empty ones, for surfaceLoad.
Palette* paletteCreate();
void paletteDestroy(Palette* palette);

// Areas: left, top, right, bottom; right and bottom exclusive.
Area* areaCreate(int left, int top, int right, int bottom);
void areaDestroy(Area* area);
int areaLeft(const Area* area);
int areaTop(const Area* area);
int areaRight(const Area* area);
int areaBottom(const Area* area);

// Surfaces: width x height pixels of a format, pitch = width x 4 bytes.
// surfaceCreate returns null when it cannot allocate.
Surface* surfaceCreate(int width, int height, const Format* format);
void surfaceDestroy(Surface* surface);
void* surfaceLock(Surface* surface);  // address of pixel (0, 0), null on failure
void surfaceUnlock(Surface* surface);
int surfaceWidth(const Surface* surface);
int surfaceHeight(const Surface* surface);
int surfacePitch(const Surface* surface);  // bytes per row
void surfaceClear(Surface* surface);       // all pixels black
// Later copies into the surface stay inside the area (cut to the surface).
void surfaceClip(Surface* surface, const Area* area);
// The whole surface; owned by the surface.
const Area* surfaceArea(const Surface* surface);
// Copies the source area one to one into the destination area, within the
// destination's clip; nothing is read outside the source or written outside the clip.
void surfaceCopyArea(Surface* source, Surface* destination, const Area* sourceArea, const Area* destinationArea);
// Converts width x height pixels of the given format (24 or 32 bits) into the surface.
void surfaceLoad(Surface* surface, const void* pixels, int width, int height, int pitch, const Format* format,
                 const Palette* palette);

// Console: a display opened on a window (display backend).
Console* consoleCreate();
void consoleDestroy(Console* console);
bool consoleOption(Console* console, const char* option);
void consoleOpen(Console* console, HWND window, int width, int height, const Format* format, int pages);
void consoleClose(Console* console);
void consoleUpdate(Console* console);
int consoleKeyPressed(Console* console);  // 1 while a key waits
Key* consoleReadKey(Console* console);    // next key, null when none waits
int keyCode(const Key* key);              // KEY_ESCAPE, KEY_SPACE, KEY_S (below), ...
void keyDestroy(Key* key);
int consoleWidth(const Console* console);
int consoleHeight(const Console* console);
const Format* consoleFormat(const Console* console);
void surfaceCopy(Surface* surface, Console* console);  // the whole surface onto the console
// The key codes the demo reacts to (Win32's virtual-key codes).
inline constexpr int KEY_ESCAPE = 27;
inline constexpr int KEY_SPACE = 32;
inline constexpr int KEY_S = 83;

// Timer: seconds as a double since timerStart or since the value set.
Timer* timerCreate();
void timerDestroy(Timer* timer);
void timerStart(Timer* timer);
void timerSet(Timer* timer, double seconds);
double timerTime(Timer* timer);
// The clock every timer reads: monotonic seconds. A frame-stepped clock may
// stand in for the real one (offline capture, tests); null restores the real one.
// A timer's start is kept in the seconds of the clock it was started or set
// under, so set the source before starting the timers that should follow it.
using ClockSource = double (*)();
void timerClockSource(ClockSource source);
// A clock that counts whole ticks of 1 / ticksPerSecond seconds (a frame
// clock: frames at fps) stands in for either clock above; null restores them.
// A timer then measures whole ticks from its start or set, so its reading
// k ticks after a set is the same whatever the clock read at the set: a
// demo looped for hours sees in every pass the times it saw in the first.
using TickSource = uint64_t (*)();
void timerTickSource(TickSource source, uint64_t ticksPerSecond);

// Errors: a message, shown to the user by errorReport (display backend).
Error* errorCreate(const char* message);
void errorDestroy(Error* error);
const char* errorMessage(const Error* error);
void errorReport(const Error* error);

// The one exception type: owns an error object; a copy makes a new one.
class DynamicError {
public:
  explicit DynamicError(const char* message);
  DynamicError(const DynamicError& other);
  DynamicError& operator=(const DynamicError& other);
  ~DynamicError();
  const Error* error() const { return error_; }
  const char* message() const;

private:
  Error* error_;
};

// Owners that release a console object when they go out of scope.
struct ConsoleDeleter {
  void operator()(Console* c) const { consoleDestroy(c); }
};
struct FormatDeleter {
  void operator()(Format* f) const { formatDestroy(f); }
};
struct SurfaceDeleter {
  void operator()(Surface* s) const { surfaceDestroy(s); }
};
struct AreaDeleter {
  void operator()(Area* a) const { areaDestroy(a); }
};
using ConsoleObject = std::unique_ptr<Console, ConsoleDeleter>;
using FormatObject = std::unique_ptr<Format, FormatDeleter>;
using SurfaceObject = std::unique_ptr<Surface, SurfaceDeleter>;
using AreaObject = std::unique_ptr<Area, AreaDeleter>;

}  // namespace ptc
