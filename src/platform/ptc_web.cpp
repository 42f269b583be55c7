// The pixel console's display on a web page: one <canvas> the size of the
// surfaces copied to it, which the page's style scales to the 4:3 picture
// with sharp pixels and black bars. surfaceCopy converts the frame into the
// canvas's RGBA bytes; consoleUpdate puts them on the canvas and then waits
// for the browser: for its next animation frame with "synchronized update",
// else for the next turn of its event loop. That wait is where the blocking
// main loop gives the browser its time (ASYNCIFY). Error reports are shown as
// a message on the page.
#include <emscripten.h>

#include <cstdio>
#include <vector>

#include "platform/ptc.h"
#include "platform/ptc_console.h"
#include "platform/win32_core.h"
#include "platform/win32_web.h"

namespace {

EM_JS(void, kvexCanvasShow, (const uint8_t* rgba, int width, int height), {
  const page = Module.kvexPage;
  if (!page) return;
  const canvas = page.canvas;
  if (canvas.width != width || canvas.height != height) {
    canvas.width = width;
    canvas.height = height;
    page.image = null;
  }
  if (!page.image) page.image = page.context.createImageData(width, height);
  page.image.data.set(HEAPU8.subarray(rgba, rgba + width * height * 4));
  page.context.putImageData(page.image, 0, 0);
  page.framesShown++;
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
  bool open = false;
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

bool consoleOption(Console* console, const char* option)
{
  return console != nullptr && option != nullptr && readConsoleOption(console->options, option);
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
  std::fprintf(stderr, "%s\n", message);
  kvexShowError(message);
}

}  // namespace ptc
