// The pixel console's display on SDL2: the console draws on the window's SDL
// renderer through one streaming texture the size of the surfaces copied to
// it, scaled to the 4:3 picture (picture_rect.h) with whole-pixel steps, and
// it takes the window's key-downs for itself. Error reports go to stderr and
// to a message box.
#include <cstdio>
#include <string>

#include <SDL.h>

#include "platform/picture_rect.h"
#include "platform/ptc.h"
#include "platform/ptc_console.h"
#include "platform/win32_sdl.h"

namespace ptc {

// Shows frames in two steps: surfaceCopy uploads a surface into a texture without drawing it, and
// consoleUpdate clears the window, fits that texture and presents. A non-null renderer is the sign
// of an open console, so both do nothing before consoleOpen succeeds or after consoleClose.
// Key-downs travel separately, through a sink that consoleOpen installs on the window, into the
// queue that consoleKeyPressed and consoleReadKey look at after pumping events.
struct Console : ConsoleRecord {
  SDL_Window* sdlWindow = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;  // the surface last copied, at its own size
  int frameWidth = 0;
  int frameHeight = 0;
  SDL_Texture* scaled = nullptr;  // the frame at a whole multiple of its size
  int scaledWidth = 0;
  int scaledHeight = 0;
};

namespace {

// Must run while the renderer still exists, because SDL_DestroyRenderer frees its textures too and
// these pointers would then dangle.
void destroyTextures(Console* c) {
  if (c->scaled != nullptr) SDL_DestroyTexture(c->scaled);
  if (c->frame != nullptr) SDL_DestroyTexture(c->frame);
  c->scaled = c->frame = nullptr;
  c->frameWidth = c->frameHeight = c->scaledWidth = c->scaledHeight = 0;
}

// The frame is first enlarged by whole factors with nearest neighbour, to the
// smallest multiple that covers the picture, then fitted smoothly: every frame
// pixel stays the same size give or take a blend at its edges.
SDL_Texture* picture(Console* c, const PictureRect& rect) {
  if (rect.width == c->frameWidth && rect.height == c->frameHeight) return c->frame;
  // Rounds up, so a 320x200 frame in a 1024x768 picture gets factors 4 and 4 and a 1280x800
  // texture. The divisors are not zero, as consoleUpdate calls this only with a frame, whose sizes
  // surfaceCopy has checked.
  const int kx = (rect.width + c->frameWidth - 1) / c->frameWidth;
  const int ky = (rect.height + c->frameHeight - 1) / c->frameHeight;
  const int w = c->frameWidth * (kx < 1 ? 1 : kx), h = c->frameHeight * (ky < 1 ? 1 : ky);
  // Resizing the window often keeps the texture: for a 320 wide frame, picture widths from 961 to
  // 1280 all give 4.
  if (c->scaled == nullptr || c->scaledWidth != w || c->scaledHeight != h) {
    if (c->scaled != nullptr) SDL_DestroyTexture(c->scaled);
    c->scaled = SDL_CreateTexture(c->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
    c->scaledWidth = w;
    c->scaledHeight = h;
    if (c->scaled == nullptr) return nullptr;
    SDL_SetTextureScaleMode(c->scaled, SDL_ScaleModeLinear);
  }
  if (SDL_SetRenderTarget(c->renderer, c->scaled) != 0) return nullptr;
  SDL_RenderCopy(c->renderer, c->frame, nullptr, nullptr);
  // Back to the window, or the caller's copy and present would not reach the screen.
  SDL_SetRenderTarget(c->renderer, nullptr);
  return c->scaled;
}

}  // namespace

Console* consoleCreate() { return new Console; }

void consoleDestroy(Console* console) {
  consoleClose(console);
  delete console;
}

bool consoleOption(Console* console, const char* option) {
  return console != nullptr && option != nullptr && readConsoleOption(console->options, option);
}

// Reopening closes first. The renderer is stored only after the last throw, so a failed open
// leaves the console closed.
void consoleOpen(Console* console, HWND window, int width, int height, const Format*, int) {
  if (console == nullptr) return;
  consoleClose(console);
  SDL_Window* native = win32sdl::sdlWindow(window);
  if (native == nullptr) throw DynamicError("could not open console");
  // One missing dimension replaces both: 800 by 0 opens at the default width and height.
  if (width <= 0 || height <= 0) {
    width = console->options.defaultWidth;
    height = console->options.defaultHeight;
  }
  if (console->options.windowed) {
    if ((SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN) == 0) SDL_SetWindowSize(native, width, height);
  } else {
    SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(SDL_DISABLE);
  }
  const Uint32 vsync = console->options.synchronized ? SDL_RENDERER_PRESENTVSYNC : 0;
  // Target textures are requested because picture() renders into one.
  SDL_Renderer* renderer = SDL_CreateRenderer(native, -1, vsync | SDL_RENDERER_TARGETTEXTURE);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(native, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) throw DynamicError("could not open console");
  console->window = window;
  console->sdlWindow = native;
  console->renderer = renderer;
  console->width = width;
  console->height = height;
  // The sink keeps the address of the key queue, so the console must stay alive and in place until
  // consoleClose removes it.
  win32sdl::setKeySink(window, takeKey, &console->keys);
  SDL_ShowWindow(native);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
}

// Safe to repeat, as the null renderer ends a second call early. Options survive, so the console
// can be opened again with them.
void consoleClose(Console* console) {
  if (console == nullptr || console->renderer == nullptr) return;
  win32sdl::setKeySink(console->window, nullptr, nullptr);
  destroyTextures(console);
  SDL_DestroyRenderer(console->renderer);
  console->renderer = nullptr;
  console->sdlWindow = nullptr;
  console->window = nullptr;
  console->keys.clear();
}

void consoleUpdate(Console* console) {
  if (console == nullptr || console->renderer == nullptr) return;
  SDL_Renderer* r = console->renderer;
  int outputWidth = 0, outputHeight = 0;
  // Asked on every update, so the picture follows a resized window.
  SDL_GetRendererOutputSize(r, &outputWidth, &outputHeight);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  // This also paints the bars, which the picture copy leaves untouched.
  SDL_RenderClear(r);
  if (console->frame != nullptr) {
    const PictureRect rect = pictureRect(outputWidth, outputHeight, console->frameWidth, console->frameHeight);
    if (SDL_Texture* texture = picture(console, rect)) {
      const SDL_Rect destination{rect.x, rect.y, rect.width, rect.height};
      SDL_RenderCopy(r, texture, nullptr, &destination);
    }
  }
  SDL_RenderPresent(r);
}

int consoleKeyPressed(Console* console) {
  if (console == nullptr) return 0;
  win32sdl::pumpEvents();
  return console->keys.empty() ? 0 : 1;
}

// Keys already queued are handed out before new events are pumped.
Key* consoleReadKey(Console* console) {
  if (console == nullptr) return nullptr;
  if (console->keys.empty()) win32sdl::pumpEvents();
  return popKey(console->keys);
}

const ConsoleRecord* consoleRecord(const Console* console) { return console; }

void surfaceCopy(Surface* surface, Console* console) {
  if (surface == nullptr || console == nullptr || console->renderer == nullptr) return;
  const int w = surfaceWidth(surface), h = surfaceHeight(surface), pitch = surfacePitch(surface);
  if (w <= 0 || h <= 0) return;
  // A new frame size drops the enlarged texture as well. If creation then fails, the sizes stay
  // zero and the next copy tries again.
  if (console->frame == nullptr || console->frameWidth != w || console->frameHeight != h) {
    destroyTextures(console);
    console->frame =
        SDL_CreateTexture(console->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (console->frame == nullptr) return;
    SDL_SetTextureScaleMode(console->frame, SDL_ScaleModeNearest);
    console->frameWidth = w;
    console->frameHeight = h;
  }
  const void* pixels = surfaceLock(surface);
  if (pixels == nullptr) return;
  // SDL copies the pixels during the call, so the surface can be unlocked straight after.
  SDL_UpdateTexture(console->frame, nullptr, pixels, pitch);
  surfaceUnlock(surface);
}

void errorReport(const Error* error) {
  const char* message = error != nullptr ? errorMessage(error) : nullptr;
  if (message == nullptr) message = "";
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  // Done before the message box, which blocks until dismissed and could otherwise sit behind a
  // fullscreen window.
  win32sdl::hideFullscreenWindows();
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "KVEX 2000", message, nullptr);
}

}  // namespace ptc
