// The off-screen half of the pixel console: formats, palettes, areas,
// surfaces with their copies and format conversion, the timer and errors.
// Nothing here touches a display; the display backends build on these objects.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/ptc.h"

namespace ptc {

struct Format {
  int bits;
  uint32_t red, green, blue, alpha;
};

struct Palette {};

struct Area {
  int left, top, right, bottom;
};

struct Surface {
  int width = 0;
  int height = 0;
  Format format{};
  uint32_t* pixels = nullptr;  // width x height, rows back to back
  Area whole{};
  Area clip{};  // always inside whole
};

struct Timer {
  double base = 0.0;       // clock seconds at which the timer read 0
  uint64_t baseTicks = 0;  // under a tick source: its count at the start or set
  double offset = 0.0;     // and the seconds the timer read then
  bool running = false;
};

struct Error {
  std::string message;
};

namespace {

// The frame format every surface uses unless told otherwise.
constexpr Format DEFAULT_FORMAT{32, 0xFF0000u, 0xFF00u, 0xFFu, 0u};

// Largest surface we allocate: keeps width x height x 4 and every row offset well inside size_t and int.
constexpr uint64_t MAX_SURFACE_BYTES = uint64_t{1} << 30;

// The clipped rectangle [left, right) x [top, bottom) in 64 bits, so that no
// sum of int coordinates overflows.
struct Box {
  int64_t left, top, right, bottom;
  bool empty() const { return left >= right || top >= bottom; }
};

Box boxOf(const Area& a) { return {a.left, a.top, a.right, a.bottom}; }

Box intersect(const Box& a, const Box& b)
{
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

Box shift(const Box& b, int64_t dx, int64_t dy) { return {b.left + dx, b.top + dy, b.right + dx, b.bottom + dy}; }

// Position and width of a channel mask: value = (pixel & mask) >> shift, width bits.
struct Channel {
  int shift = 0;
  int width = 0;
};

Channel channelOf(uint32_t mask)
{
  Channel c;
  if (mask == 0) return c;
  while (((mask >> c.shift) & 1u) == 0) ++c.shift;
  while (c.shift + c.width < 32 && ((mask >> (c.shift + c.width)) & 1u) != 0) ++c.width;
  return c;
}

// The channel of a pixel as 8 bits: wider channels keep their top 8 bits,
// narrower ones are scaled so that their maximum becomes 255.
uint32_t channelTo8(uint32_t pixel, uint32_t mask, Channel c)
{
  if (c.width == 0) return 0;
  const uint32_t v = (pixel & mask) >> c.shift;
  if (c.width >= 8) return v >> (c.width - 8);
  const uint32_t max = (1u << c.width) - 1u;
  return (v * 255u + max / 2u) / max;
}

// 8 bits into a channel of the given mask.
uint32_t channelFrom8(uint32_t v, uint32_t mask, Channel c)
{
  if (c.width == 0) return 0;
  const uint32_t scaled = c.width >= 8 ? v << (c.width - 8) : v >> (8 - c.width);
  return (scaled << c.shift) & mask;
}

// The clock all timers read, in seconds; null means the real one.
std::atomic<ClockSource> clockSource{nullptr};

// Monotonic seconds since the first reading in this process.
double steadySeconds()
{
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point origin = Clock::now();
  return std::chrono::duration<double>(Clock::now() - origin).count();
}

double clockNow()
{
  const ClockSource source = clockSource.load();
  return source ? source() : steadySeconds();
}

// The tick clock, when one is set; its rate is written before it and read after it.
std::atomic<TickSource> tickSource{nullptr};
std::atomic<uint64_t> tickRate{1};

uint64_t ticksNow()
{
  const TickSource source = tickSource.load();
  return source ? source() : 0;
}

}  // namespace

// Formats

Format* formatCreate(int bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
  return new Format{bits, red, green, blue, alpha};
}

void formatDestroy(Format* format) { delete format; }

int formatBits(const Format* format) { return format ? format->bits : 0; }

// Palettes

Palette* paletteCreate() { return new Palette{}; }

void paletteDestroy(Palette* palette) { delete palette; }

// Areas

Area* areaCreate(int left, int top, int right, int bottom) { return new Area{left, top, right, bottom}; }

void areaDestroy(Area* area) { delete area; }

int areaLeft(const Area* area) { return area->left; }
int areaTop(const Area* area) { return area->top; }
int areaRight(const Area* area) { return area->right; }
int areaBottom(const Area* area) { return area->bottom; }

// Surfaces

Surface* surfaceCreate(int width, int height, const Format* format)
{
  if (width <= 0 || height <= 0) return nullptr;
  const uint64_t bytes = uint64_t(unsigned(width)) * uint64_t(unsigned(height)) * 4u;
  if (bytes > MAX_SURFACE_BYTES) return nullptr;
  const size_t count = size_t(bytes / 4u);
  uint32_t* pixels = new (std::nothrow) uint32_t[count]();
  if (!pixels) return nullptr;
  Surface* s = new (std::nothrow) Surface;
  if (!s) {
    delete[] pixels;
    return nullptr;
  }
  s->width = width;
  s->height = height;
  s->format = format ? *format : DEFAULT_FORMAT;
  s->pixels = pixels;
  s->whole = {0, 0, width, height};
  s->clip = s->whole;
  return s;
}

void surfaceDestroy(Surface* surface)
{
  if (!surface) return;
  delete[] surface->pixels;
  delete surface;
}

void* surfaceLock(Surface* surface) { return surface ? surface->pixels : nullptr; }

void surfaceUnlock(Surface*) {}

int surfaceWidth(const Surface* surface) { return surface->width; }
int surfaceHeight(const Surface* surface) { return surface->height; }
int surfacePitch(const Surface* surface) { return surface->width * 4; }

void surfaceClear(Surface* surface)
{
  std::memset(surface->pixels, 0, size_t(surface->width) * size_t(surface->height) * 4u);
}

void surfaceClip(Surface* surface, const Area* area)
{
  const Box b = area ? intersect(boxOf(*area), boxOf(surface->whole)) : boxOf(surface->whole);
  if (b.empty()) {
    surface->clip = {0, 0, 0, 0};
    return;
  }
  surface->clip = {int(b.left), int(b.top), int(b.right), int(b.bottom)};
}

const Area* surfaceArea(const Surface* surface) { return &surface->whole; }

// Destination pixel (x, y) takes source pixel (x - dl + sl, y - dt + st) for
// (x, y) in the destination area cut to the overlap size of the two areas, to
// the destination's clip and to where the source pixel lies in the source.
void surfaceCopyArea(Surface* source, Surface* destination, const Area* sourceArea, const Area* destinationArea)
{
  const Box src = boxOf(sourceArea ? *sourceArea : source->whole);
  const Box dst = boxOf(destinationArea ? *destinationArea : destination->whole);
  if (src.empty() || dst.empty()) return;
  const int64_t w = std::min(src.right - src.left, dst.right - dst.left);
  const int64_t h = std::min(src.bottom - src.top, dst.bottom - dst.top);
  const int64_t dx = dst.left - src.left;  // source to destination offset
  const int64_t dy = dst.top - src.top;

  Box out{dst.left, dst.top, dst.left + w, dst.top + h};
  out = intersect(out, boxOf(destination->clip));
  out = intersect(out, shift(boxOf(source->whole), dx, dy));
  if (out.empty()) return;

  const size_t rowBytes = size_t(out.right - out.left) * 4u;
  const auto srcRow = [&](int64_t y) {
    return source->pixels + size_t(y - dy) * size_t(source->width) + size_t(out.left - dx);
  };
  const auto dstRow = [&](int64_t y) {
    return destination->pixels + size_t(y) * size_t(destination->width) + size_t(out.left);
  };
  // Within one surface, rows moving down are copied from the bottom up so
  // that no source row is overwritten before it is read.
  if (source == destination && dy > 0) {
    for (int64_t y = out.bottom - 1; y >= out.top; --y) std::memmove(dstRow(y), srcRow(y), rowBytes);
  } else {
    for (int64_t y = out.top; y < out.bottom; ++y) std::memmove(dstRow(y), srcRow(y), rowBytes);
  }
}

void surfaceLoad(Surface* surface, const void* pixels, int width, int height, int pitch, const Format* format,
                 const Palette*)
{
  if (!surface || !pixels || !format || width <= 0 || height <= 0) return;
  const int bytesPerPixel = format->bits / 8;
  if ((format->bits != 24 && format->bits != 32) || pitch < 0 || int64_t(pitch) < int64_t(width) * bytesPerPixel)
    return;

  const Channel sr = channelOf(format->red), sg = channelOf(format->green), sb = channelOf(format->blue);
  const Format& df = surface->format;
  const Channel dr = channelOf(df.red), dg = channelOf(df.green), db = channelOf(df.blue);
  const int w = std::min(width, surface->width);
  const int h = std::min(height, surface->height);
  const auto* in = static_cast<const uint8_t*>(pixels);
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = in + size_t(y) * size_t(pitch);
    uint32_t* out = surface->pixels + size_t(y) * size_t(surface->width);
    for (int x = 0; x < w; ++x, p += bytesPerPixel) {
      // Source pixels are little-endian words of 3 or 4 bytes.
      uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      if (bytesPerPixel == 4) v |= uint32_t(p[3]) << 24;
      out[x] = channelFrom8(channelTo8(v, format->red, sr), df.red, dr) |
               channelFrom8(channelTo8(v, format->green, sg), df.green, dg) |
               channelFrom8(channelTo8(v, format->blue, sb), df.blue, db);
    }
  }
}

// Timer

Timer* timerCreate() { return new Timer{}; }

void timerDestroy(Timer* timer) { delete timer; }

void timerStart(Timer* timer) { timerSet(timer, 0.0); }

void timerSet(Timer* timer, double seconds)
{
  timer->base = clockNow() - seconds;
  timer->baseTicks = ticksNow();
  timer->offset = seconds;
  timer->running = true;
}

double timerTime(Timer* timer)
{
  if (!timer->running) return 0.0;
  if (tickSource.load() == nullptr) return clockNow() - timer->base;
  // Whole ticks since the set, divided once: exact to the last bit of k / rate.
  const uint64_t ticks = ticksNow() - timer->baseTicks;
  return timer->offset + static_cast<double>(ticks) / static_cast<double>(tickRate.load());
}

void timerClockSource(ClockSource source) { clockSource.store(source); }

void timerTickSource(TickSource source, uint64_t ticksPerSecond)
{
  tickRate.store(ticksPerSecond > 0 ? ticksPerSecond : 1);
  tickSource.store(source);
}

// Errors

Error* errorCreate(const char* message) { return new Error{message ? message : ""}; }

void errorDestroy(Error* error) { delete error; }

const char* errorMessage(const Error* error) { return error->message.c_str(); }

DynamicError::DynamicError(const char* message) : error_(errorCreate(message)) {}

DynamicError::DynamicError(const DynamicError& other) : error_(errorCreate(other.message())) {}

DynamicError& DynamicError::operator=(const DynamicError& other)
{
  if (this != &other) {
    Error* copy = errorCreate(other.message());
    errorDestroy(error_);
    error_ = copy;
  }
  return *this;
}

DynamicError::~DynamicError() { errorDestroy(error_); }

const char* DynamicError::message() const { return errorMessage(error_); }

}  // namespace ptc
