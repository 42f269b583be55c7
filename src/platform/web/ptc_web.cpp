// The pixel console's display on a web page: the frame goes to the page
// (kvexPage.showFrame), which keeps it in a canvas of its own size and shows
// it in the <canvas> on the page at the viewer's aspect and scaling, placed by
// kvexPictureRect: the same geometry as every other display
// (picture_rect.h). surfaceCopy converts the frame into the canvas's RGBA
// bytes; consoleUpdate hands them to the page and then waits for the browser:
// for its next animation frame with "synchronized update", else for the next
// turn of its event loop. That wait is where the blocking main loop gives the
// browser its time (ASYNCIFY). Error reports are shown as a message on the
// page.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/error_cause.h"
#include "platform/picture_rect.h"
#include "platform/ptc.h"
#include "platform/ptc_console.h"
#include "platform/web/win32_web.h"
#include "platform/win32_core.h"

namespace {

EM_JS(void, kvexCanvasShow, (const uint8_t* rgba, int width, int height), {
  const page = Module.kvexPage;
  if (page && page.showFrame) page.showFrame(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});

EM_ASYNC_JS(void, kvexWaitForBrowser, (int synchronized), {
  await new Promise(function(resume) {
    if (synchronized) requestAnimationFrame(function() { resume(); });
    else setTimeout(resume, 0);
  });
});

EM_JS(void, kvexShowError, (const char* message), {
  const text = UTF8ToString(message);
  if (Module.kvexPage && Module.kvexPage.showError) Module.kvexPage.showError(text);
});

}  // namespace

namespace ptc {

struct Console : ConsoleRecord {
  std::vector<uint8_t> rgba;  // the surface last copied, as the canvas takes it
  int frameWidth = 0;
  int frameHeight = 0;
  bool frameReady = false;
};

Console* consoleCreate() { return new Console; }

void consoleDestroy(Console* console)
{
  consoleClose(console);
  delete console;
}

void consoleOpen(Console* console, HWND window, int width, int height, const Format*, int)
{
  if (console == nullptr) return;
  consoleClose(console);
  if (!win32::isWindow(window)) throw DynamicError("could not open console");
  if (width <= 0 || height <= 0) {
    width = console->options.defaultWidth;
    height = console->options.defaultHeight;
  }
  console->window = window;
  console->width = width;
  console->height = height;
  console->open = true;
  win32web::setKeySink(window, takeKey, &console->keys);
}

void consoleClose(Console* console)
{
  if (console == nullptr || !console->open) return;
  win32web::setKeySink(console->window, nullptr, nullptr);
  console->open = false;
  console->window = nullptr;
  console->keys.clear();
  console->frameReady = false;
}

void consoleUpdate(Console* console)
{
  if (console == nullptr || !console->open) return;
  if (console->frameReady) kvexCanvasShow(console->rgba.data(), console->frameWidth, console->frameHeight);
  kvexWaitForBrowser(console->options.synchronized ? 1 : 0);
}

int consoleKeyPressed(Console* console) { return console != nullptr && !console->keys.empty() ? 1 : 0; }

Key* consoleReadKey(Console* console) { return console != nullptr ? popKey(console->keys) : nullptr; }

ConsoleRecord* consoleRecord(Console* console) { return console; }
const ConsoleRecord* consoleRecord(const Console* console) { return console; }

void surfaceCopy(Surface* surface, Console* console)
{
  if (surface == nullptr || console == nullptr || !console->open) return;
  const int w = surfaceWidth(surface), h = surfaceHeight(surface), pitch = surfacePitch(surface) / 4;
  if (w <= 0 || h <= 0) return;
  const auto* pixels = static_cast<const uint32_t*>(surfaceLock(surface));
  if (pixels == nullptr) return;
  console->rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  uint8_t* out = console->rgba.data();
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = pixels + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < w; ++x, out += 4) {
      const uint32_t p = row[x];
      out[0] = static_cast<uint8_t>(p >> 16);
      out[1] = static_cast<uint8_t>(p >> 8);
      out[2] = static_cast<uint8_t>(p);
      out[3] = 0xff;
    }
  }
  surfaceUnlock(surface);
  console->frameWidth = w;
  console->frameHeight = h;
  console->frameReady = true;
}

void errorReport(const Error* error)
{
  const char* message = error != nullptr ? errorMessage(error) : nullptr;
  if (message == nullptr) message = "";
  std::fprintf(stderr, "%s\n", reportLine(message, takeErrorCause()).c_str());
  kvexShowError(message);
}

}  // namespace ptc

extern "C" {

// The page's placement of the picture, for an output (the page's screen
// element, in device pixels) and the choices as spelled on the command line:
// x, y, width, height of the picture, then the whole factors by which the
// frame is enlarged with nearest neighbour before the browser scales it to
// that size (sharp scaling's first step; 1, 1 otherwise). Null for a choice
// that is not one. The six values stay valid until the next call.
EMSCRIPTEN_KEEPALIVE const int* kvexPictureRect(int outputWidth, int outputHeight, int frameWidth, int frameHeight,
                                                const char* aspect, const char* scaling)
{
  static int placement[6];
  ptc::Presentation presentation;
  if (aspect == nullptr || scaling == nullptr || !ptc::readAspect(aspect, &presentation.aspect) ||
      !ptc::readScaling(scaling, &presentation.scaling))
    return nullptr;
  const ptc::PictureRect picture = ptc::pictureRect(outputWidth, outputHeight, frameWidth, frameHeight, presentation);
  const ptc::Factors prescale = presentation.scaling == ptc::Scaling::sharp
                                    ? ptc::sharpPrescale(picture, frameWidth, frameHeight)
                                    : ptc::Factors{1, 1};
  const int values[6] = {picture.x, picture.y, picture.width, picture.height, prescale.x, prescale.y};
  std::copy(values, values + 6, placement);
  return placement;
}

}  // extern "C"
