// The pixel console's display on SDL2: the console draws on the window's SDL
// renderer through one streaming texture the size of the surfaces copied to
// it, shown at the picture rectangle of the viewer's choices (picture_rect.h),
// and it takes the window's key-downs for itself. Alt+Enter is the console's
// own: it switches the window between full screen and a window of the size the
// console was opened at, and the program reads no key for it. The cursor is
// hidden in full screen and shown in a window. With "synchronized update" each
// present waits for the screen's refresh: the renderer's own wait, or the
// clock's where the renderer has none (frame_pacer.h). Error reports go to
// stderr, with their cause, and to a message box.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <SDL.h>

#include "platform/error_cause.h"
#include "platform/frame_pacer.h"
#include "platform/picture_rect.h"
#include "platform/ptc.h"
#include "platform/ptc_console.h"
#include "platform/sdl/message_box.h"
#include "platform/sdl/win32_sdl.h"

namespace ptc {

struct Console : ConsoleRecord {
  SDL_Window* sdlWindow = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;  // the surface last copied, at its own size
  int frameWidth = 0;
  int frameHeight = 0;
  SDL_Texture* scaled = nullptr;  // the frame at a whole multiple of its size
  int scaledWidth = 0;
  int scaledHeight = 0;
  std::optional<FramePacer> pacer;  // with "synchronized update"
};

namespace {

void destroyTextures(Console* c)
{
  if (c->scaled != nullptr) SDL_DestroyTexture(c->scaled);
  if (c->frame != nullptr) SDL_DestroyTexture(c->frame);
  c->scaled = c->frame = nullptr;
  c->frameWidth = c->frameHeight = c->scaledWidth = c->scaledHeight = 0;
}

// Sets a texture's filter where it differs: the renderer may flush its work to change it.
void setFilter(SDL_Texture* texture, SDL_ScaleMode mode)
{
  SDL_ScaleMode now;
  if (SDL_GetTextureScaleMode(texture, &now) != 0 || now != mode) SDL_SetTextureScaleMode(texture, mode);
}

bool fullScreen(SDL_Window* native) { return (SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN) != 0; }

void showCursorFor(SDL_Window* native) { SDL_ShowCursor(fullScreen(native) ? SDL_DISABLE : SDL_ENABLE); }

// Alt+Enter: full screen on the window's display, or a window whose client
// area is the console's size, centred on it; a popup gets its frame and may
// be resized.
void switchDisplay(void* context)
{
  auto* c = static_cast<Console*>(context);
  SDL_Window* native = c->sdlWindow;
  if (native == nullptr) return;
  const int display = SDL_GetWindowDisplayIndex(native);
  if (fullScreen(native)) {
    SDL_SetWindowFullscreen(native, 0);
    SDL_SetWindowBordered(native, SDL_TRUE);
    SDL_SetWindowResizable(native, SDL_TRUE);
    SDL_SetWindowSize(native, c->width, c->height);
    const auto on = static_cast<unsigned>(display < 0 ? 0 : display);
    const int centre = static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(on));
    SDL_SetWindowPosition(native, centre, centre);
  } else {
    // The window first covers its display as a window, for a desktop without
    // a window manager, which would leave it as it is.
    SDL_Rect screen;
    if (SDL_GetDisplayBounds(display, &screen) == 0) {
      SDL_SetWindowPosition(native, screen.x, screen.y);
      SDL_SetWindowSize(native, screen.w, screen.h);
    }
    SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  showCursorFor(native);
}

// Sharp scaling's first step: the frame enlarged by whole factors with nearest
// neighbour, to the smallest multiple that covers the picture; it is then
// fitted smoothly, so that every frame pixel stays the same size give or take
// a blend at its edges.
SDL_Texture* prescaled(Console* c, const PictureRect& rect)
{
  const Factors k = sharpPrescale(rect, c->frameWidth, c->frameHeight);
  const int w = c->frameWidth * k.x, h = c->frameHeight * k.y;
  if (w == c->frameWidth && h == c->frameHeight) return c->frame;
  if (c->scaled == nullptr || c->scaledWidth != w || c->scaledHeight != h) {
    if (c->scaled != nullptr) SDL_DestroyTexture(c->scaled);
    c->scaled = SDL_CreateTexture(c->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, w, h);
    c->scaledWidth = w;
    c->scaledHeight = h;
    if (c->scaled == nullptr) return nullptr;
    SDL_SetTextureScaleMode(c->scaled, SDL_ScaleModeLinear);
  }
  if (SDL_SetRenderTarget(c->renderer, c->scaled) != 0) return nullptr;
  setFilter(c->frame, SDL_ScaleModeNearest);
  SDL_RenderCopy(c->renderer, c->frame, nullptr, nullptr);
  SDL_SetRenderTarget(c->renderer, nullptr);
  return c->scaled;
}

// The texture to stretch over the picture rectangle, with its filter set:
// nearest where the rectangle is a whole multiple of the frame (one to one,
// integer scaling), linear straight from the frame for smooth scaling, and
// the sharp steps otherwise (integer scaling on an output smaller than the
// frame too).
SDL_Texture* picture(Console* c, const PictureRect& rect, Scaling scaling)
{
  const bool whole = rect.width % c->frameWidth == 0 && rect.height % c->frameHeight == 0;
  if (rect.width == c->frameWidth && rect.height == c->frameHeight) scaling = Scaling::integer;
  if (scaling == Scaling::integer && whole) {
    setFilter(c->frame, SDL_ScaleModeNearest);
    return c->frame;
  }
  if (scaling == Scaling::smooth) {
    setFilter(c->frame, SDL_ScaleModeLinear);
    return c->frame;
  }
  SDL_Texture* texture = prescaled(c, rect);
  if (texture == c->frame) setFilter(c->frame, SDL_ScaleModeLinear);
  return texture;
}

// A software renderer says it waits for the refresh but does not: with no GPU
// driver, SDL falls back to it.
bool rendererWaits(SDL_Renderer* renderer)
{
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  return (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && std::strcmp(info.name, "software") != 0;
}

double refreshRate(SDL_Window* native)
{
  SDL_DisplayMode mode;
  const int display = SDL_GetWindowDisplayIndex(native);
  return SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 ? mode.refresh_rate : 0;
}

double steadySeconds()
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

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
  SDL_Window* native = win32sdl::sdlWindow(window);
  if (native == nullptr) throw DynamicError("could not open console");
  if (width <= 0 || height <= 0) {
    width = console->options.defaultWidth;
    height = console->options.defaultHeight;
  }
  if (console->options.windowed) {
    if (!fullScreen(native)) SDL_SetWindowSize(native, width, height);
  } else {
    SDL_SetWindowFullscreen(native, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  showCursorFor(native);
  const Uint32 vsync = console->options.synchronized ? SDL_RENDERER_PRESENTVSYNC : 0;
  SDL_Renderer* renderer = SDL_CreateRenderer(native, -1, vsync | SDL_RENDERER_TARGETTEXTURE);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(native, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) throw DynamicError("could not open console");
  console->open = true;
  console->window = window;
  console->sdlWindow = native;
  console->renderer = renderer;
  console->width = width;
  console->height = height;
  console->pacer.reset();
  if (console->options.synchronized) console->pacer.emplace(refreshRate(native), rendererWaits(renderer));
  win32sdl::setKeySink(window, takeKey, &console->keys);
  win32sdl::setDisplaySwitch(window, switchDisplay, console);
  SDL_ShowWindow(native);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
}

void consoleClose(Console* console)
{
  if (console == nullptr || console->renderer == nullptr) return;
  win32sdl::setKeySink(console->window, nullptr, nullptr);
  win32sdl::setDisplaySwitch(console->window, nullptr, nullptr);
  destroyTextures(console);
  SDL_DestroyRenderer(console->renderer);
  console->renderer = nullptr;
  console->sdlWindow = nullptr;
  console->window = nullptr;
  console->open = false;
  console->keys.clear();
}

void consoleUpdate(Console* console)
{
  if (console == nullptr || console->renderer == nullptr) return;
  SDL_Renderer* r = console->renderer;
  int outputWidth = 0, outputHeight = 0;
  SDL_GetRendererOutputSize(r, &outputWidth, &outputHeight);
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  SDL_RenderClear(r);
  if (console->frame != nullptr) {
    const Presentation chosen = presentation();
    const PictureRect rect = pictureRect(outputWidth, outputHeight, console->frameWidth, console->frameHeight, chosen);
    if (SDL_Texture* texture = picture(console, rect, chosen.scaling)) {
      const SDL_Rect destination{rect.x, rect.y, rect.width, rect.height};
      SDL_RenderCopy(r, texture, nullptr, &destination);
    }
  }
  SDL_RenderPresent(r);
  if (console->pacer) {
    const double wait = console->pacer->afterPresent(steadySeconds());
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
}

int consoleKeyPressed(Console* console)
{
  if (console == nullptr) return 0;
  win32sdl::pumpEvents();
  return console->keys.empty() ? 0 : 1;
}

Key* consoleReadKey(Console* console)
{
  if (console == nullptr) return nullptr;
  if (console->keys.empty()) win32sdl::pumpEvents();
  return popKey(console->keys);
}

ConsoleRecord* consoleRecord(Console* console) { return console; }
const ConsoleRecord* consoleRecord(const Console* console) { return console; }

void surfaceCopy(Surface* surface, Console* console)
{
  if (surface == nullptr || console == nullptr || console->renderer == nullptr) return;
  const int w = surfaceWidth(surface), h = surfaceHeight(surface), pitch = surfacePitch(surface);
  if (w <= 0 || h <= 0) return;
  if (console->frame == nullptr || console->frameWidth != w || console->frameHeight != h) {
    destroyTextures(console);
    console->frame = SDL_CreateTexture(console->renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (console->frame == nullptr) return;
    SDL_SetTextureScaleMode(console->frame, SDL_ScaleModeNearest);
    console->frameWidth = w;
    console->frameHeight = h;
  }
  const void* pixels = surfaceLock(surface);
  if (pixels == nullptr) return;
  SDL_UpdateTexture(console->frame, nullptr, pixels, pitch);
  surfaceUnlock(surface);
}

// The box is SDL_ShowSimpleMessageBox's, shown so that a close request by
// signal takes it away (or leaves it unshown when one has come already).
void errorReport(const Error* error)
{
  const char* message = error != nullptr ? errorMessage(error) : nullptr;
  if (message == nullptr) message = "";
  std::fprintf(stderr, "%s\n", reportLine(message, takeErrorCause()).c_str());
  std::fflush(stderr);
  win32sdl::hideFullscreenWindows();
  const SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                                    0, "OK"};
  const SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR, nullptr, "KVEX 2000", message, 1, &ok, nullptr};
  int button = 0;
  std::string reason;
  sdlbox::show(box, &button, &reason);
}

}  // namespace ptc
