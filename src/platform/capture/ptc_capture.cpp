// Display half of the pixel console for offline capture: no window, each
// updated frame goes to the capture sink, and a frame clock stands in for the
// real one. Time is an integer frame count divided by the rate, so that no
// rounding accumulates however long the capture runs.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/capture/capture.h"
#include "platform/error_cause.h"
#include "platform/ptc.h"
#include "platform/ptc_console.h"

namespace ptc {

struct Console : ConsoleRecord {
  // The surface last copied, kept at its own size.
  std::vector<uint32_t> frame;
  int frameWidth = 0;
  int frameHeight = 0;
};

}  // namespace ptc

namespace {

struct ScheduledKey {
  int code;
  uint64_t frame;  // first frame count at which it waits
};

struct VideoState {
  int fps = 60;
  uint64_t frames = 0;
  capture::FrameSink sink;
  std::vector<ScheduledKey> keys;  // in the order pressed
  std::size_t nextKey = 0;
  bool stop = false;
  std::string error;
};

VideoState video;

double frameClock() { return static_cast<double>(video.frames) / static_cast<double>(video.fps); }
uint64_t frameTicks() { return video.frames; }

// The next scheduled key that has fallen due, put into the console's queue
// when that is empty: one key a read, in the order given.
void takeDueKey(ptc::Console* console)
{
  if (console->keys.empty() && video.nextKey < video.keys.size() && video.keys[video.nextKey].frame <= video.frames) {
    ptc::pushKey(console->keys, video.keys[video.nextKey++].code);
  }
}

}  // namespace

namespace capture {

void beginVideo(int framesPerSecond, FrameSink sink)
{
  assert(framesPerSecond > 0);
  video = VideoState{};
  video.fps = framesPerSecond;
  video.sink = std::move(sink);
  ptc::timerClockSource(frameClock);
  // Timers count whole frames, so that a frame k frames after a clock restart
  // reads k / fps whenever in the run the restart came.
  ptc::timerTickSource(frameTicks, static_cast<uint64_t>(framesPerSecond));
}

void endVideo()
{
  ptc::timerTickSource(nullptr, 1);
  ptc::timerClockSource(nullptr);
  video.sink = nullptr;
}

uint64_t framesShown() { return video.frames; }
double clockSeconds() { return frameClock(); }

void scheduleKey(int code, double seconds)
{
  // The first frame count n with n / fps >= seconds; a second given in
  // decimals (4.1 at 60 fps) is not pushed one frame late by its rounding.
  const double exact = std::max(0.0, seconds) * video.fps;
  const double nearest = std::round(exact);
  const double frame = std::fabs(exact - nearest) < 1e-6 ? nearest : std::ceil(exact);
  const ScheduledKey key{code, static_cast<uint64_t>(frame)};
  // Stable: keys due at the same frame keep the order given.
  const auto at = std::upper_bound(video.keys.begin() + static_cast<std::ptrdiff_t>(video.nextKey), video.keys.end(),
                                   key, [](const ScheduledKey& a, const ScheduledKey& b) { return a.frame < b.frame; });
  video.keys.insert(at, key);
}

void requestStop() { video.stop = true; }

const std::string& reportedError() { return video.error; }

}  // namespace capture

namespace ptc {

Console* consoleCreate() { return new Console; }
void consoleDestroy(Console* console) { delete console; }

void consoleOpen(Console* console, HWND window, int width, int height, const Format*, int)
{
  console->open = true;
  console->window = window;
  console->width = width > 0 ? width : console->options.defaultWidth;
  console->height = height > 0 ? height : console->options.defaultHeight;
}

void consoleClose(Console* console)
{
  console->open = false;
  console->window = nullptr;
  console->keys.clear();
}

ConsoleRecord* consoleRecord(Console* console) { return console; }
const ConsoleRecord* consoleRecord(const Console* console) { return console; }

void surfaceCopy(Surface* surface, Console* console)
{
  const int width = surfaceWidth(surface);
  const int height = surfaceHeight(surface);
  const int pitch = surfacePitch(surface) / 4;
  const auto* pixels = static_cast<const uint32_t*>(surfaceLock(surface));
  if (pixels == nullptr) return;
  console->frame.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(console->frame.data() + static_cast<std::ptrdiff_t>(y) * width,
                pixels + static_cast<std::ptrdiff_t>(y) * pitch, static_cast<std::size_t>(width) * 4);
  }
  surfaceUnlock(surface);
  console->frameWidth = width;
  console->frameHeight = height;
}

// One frame of the capture: hand it over, then advance the clock by 1/fps.
void consoleUpdate(Console* console)
{
  if (!video.stop && video.sink && !console->frame.empty()) {
    video.sink(capture::Frame{console->frame.data(), console->frameWidth, console->frameHeight, console->frameWidth,
                              video.frames});
  }
  ++video.frames;
}

int consoleKeyPressed(Console* console)
{
  if (video.stop) return 1;
  takeDueKey(console);
  return console->keys.empty() ? 0 : 1;
}

Key* consoleReadKey(Console* console)
{
  if (video.stop) return new Key{capture::KEY_ESCAPE};
  takeDueKey(console);
  return popKey(console->keys);
}

void errorReport(const Error* error)
{
  video.error = reportLine(errorMessage(error), takeErrorCause());
  std::fprintf(stderr, "%s\n", video.error.c_str());
}

}  // namespace ptc
