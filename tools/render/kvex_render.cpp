// kvex-render: draws frames of the demo's effects for any effect time, from
// the demo's pictures, into PNG or PPM files.
//
//   kvex-render frame --effect N --time T [--logo] [--data DIR] --out FILE
//       One 320x200 frame of effect N (0 logo zoom, 1 glow field, 2 rotozoom
//       scene, 3 credits scroll) as its step draws it when the demo clock
//       reads T, from a fresh start (black frame, centre 160, 120, credits
//       clip top 1), the small logo over it with --logo. FILE ends in .png or
//       .ppm (binary P6). Prints effectDone=0|1 and, for the credits,
//       volume=V or volume=-.
//   kvex-render bench --effect N [--frames K] | --all [--data DIR]
//       Drawing speed (render_bench.h).
//   kvex-render sheet --effect N --from T0 --to T1 --count K [--logo] [--data DIR] --out FILE.png
//       K frames evenly spaced from T0 to T1 on one picture, each time
//       written under its frame.
//
// --data DIR: the folder of amg1.tga, biglogo.tga, logo.tga and credits2.tga
// (default: the demo's own data). FILE is written whole or not at all: made
// under a working name beside it and renamed over it once it is on the disk,
// so that a full disk leaves an old FILE as it was. Exit status 0, 1 for a
// picture that cannot be read, a file that cannot be written (with the
// reason) or a standard output that cannot be, 2 for bad arguments.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "platform/error_cause.h"
#include "platform/files.h"
#include "platform/standard_streams.h"
#include "render/render_bench.h"
#include "render/render_options.h"
#include "shell/demo_data.h"
#include "shell/effect_frame.h"

#ifndef KVEX_DEFAULT_DATA_DIR
#define KVEX_DEFAULT_DATA_DIR "data"
#endif

namespace {

constexpr int SHEET_COLUMNS = 4;
constexpr int LABEL_HEIGHT = 16;
constexpr int GAP = 4;

bool endsWith(const std::string& s, const char* suffix)
{
  const size_t n = std::strlen(suffix);
  return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// A 0x00RRGGBB picture.
struct Image {
  int width, height;
  std::vector<uint32_t> pixels;
};

// The picture as PNG into the file; false, errno set, when a write failed.
bool writePng(std::FILE* file, const Image& image)
{
  std::vector<uint8_t> rgb;
  rgb.reserve(image.pixels.size() * 3);
  for (uint32_t p : image.pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  const int ok = png_image_write_to_stdio(&png, file, 0, rgb.data(), image.width * 3, nullptr);
  png_image_free(&png);
  return ok != 0 && std::ferror(file) == 0;
}

// The picture as binary P6 into the file; false, errno set, when a write failed.
bool writePpm(std::FILE* file, const Image& image)
{
  std::fprintf(file, "P6\n%d %d\n255\n", image.width, image.height);
  for (uint32_t p : image.pixels) {
    const uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    std::fwrite(rgb, 1, 3, file);
  }
  return std::ferror(file) == 0;
}

// The picture written whole under its name, as every file of ours is
// (writeWholeFile): a failure leaves the old file as it was and no piece of
// the new one; *why says why.
bool writePicture(const std::string& path, const Image& image, std::string* why)
{
  const bool png = endsWith(path, ".png");
  return writeWholeFile(
      path, false, [&](std::FILE* file) { return png ? writePng(file, image) : writePpm(file, image); }, why);
}

// Glyphs of 3 x 5 cells, rows top first, bit 2 the left column.
struct Glyph {
  char c;
  uint8_t rows[5];
};
constexpr Glyph FONT[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'.', {0, 0, 0, 0, 2}}, {'=', {0, 7, 0, 7, 0}},
    {'t', {2, 7, 2, 2, 3}}, {'-', {0, 0, 7, 0, 0}}, {' ', {0, 0, 0, 0, 0}},
};
constexpr int GLYPH_SCALE = 2;

void drawText(Image& image, int left, int top, const std::string& text, uint32_t colour)
{
  int x = left;
  for (char c : text) {
    for (const Glyph& g : FONT) {
      if (g.c != c) continue;
      for (int r = 0; r < 5; ++r)
        for (int col = 0; col < 3; ++col) {
          if (!(g.rows[r] & (4 >> col))) continue;
          for (int dy = 0; dy < GLYPH_SCALE; ++dy)
            for (int dx = 0; dx < GLYPH_SCALE; ++dx) {
              const int px = x + col * GLYPH_SCALE + dx, py = top + r * GLYPH_SCALE + dy;
              if (px >= 0 && px < image.width && py >= 0 && py < image.height)
                image.pixels[static_cast<size_t>(py * image.width + px)] = colour;
            }
        }
    }
    x += 4 * GLYPH_SCALE;
  }
}

struct Renderer {
  DemoData data;
  ptc::FormatObject format{ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0)};
  ptc::SurfaceObject frame{ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get())};

  // One frame from a fresh start, copied into out.
  StepResult draw(int effect, double t, bool logo, Image& out)
  {
    const StepResult r = drawEffectFrame(effect, t, logo, data, frame.get());
    const auto* pixels = static_cast<const uint32_t*>(ptc::surfaceLock(frame.get()));
    const int pitch = ptc::surfacePitch(frame.get()) / 4;
    out = {FRAME_WIDTH, FRAME_HEIGHT, {}};
    out.pixels.reserve(FRAME_WIDTH * FRAME_HEIGHT);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
      out.pixels.insert(out.pixels.end(), pixels + y * pitch, pixels + y * pitch + FRAME_WIDTH);
    ptc::surfaceUnlock(frame.get());
    return r;
  }
};

std::string timeLabel(double t)
{
  char text[32];
  std::snprintf(text, sizeof text, "t=%.4f", t);
  return text;
}

int run(const RenderOptions& o)
{
  setDataDirectory(o.data);
  Renderer renderer;
  try {
    acquireDemoData(renderer.data, renderer.format.get());
  } catch (const ptc::DynamicError& e) {
    std::fprintf(stderr, "kvex-render: %s\n", e.message());
    freeDemoBlocks(renderer.data);
    return 1;
  }
  bool written = false;
  std::string why;
  Image frame;
  if (o.mode == "frame") {
    const StepResult r = renderer.draw(o.effect, o.time, o.logo, frame);
    written = writePicture(o.out, frame, &why);
    if (written) {
      std::printf("effectDone=%d\n", r.done ? 1 : 0);
      if (o.effect == 3) r.volume >= 0 ? std::printf("volume=%d\n", r.volume) : std::printf("volume=-\n");
    }
  } else {
    const int columns = std::min(o.count, SHEET_COLUMNS);
    const int rows = (o.count + columns - 1) / columns;
    const int cellW = FRAME_WIDTH + GAP, cellH = FRAME_HEIGHT + LABEL_HEIGHT + GAP;
    Image sheet{columns * cellW + GAP, rows * cellH + GAP, {}};
    sheet.pixels.assign(static_cast<size_t>(sheet.width * sheet.height), 0x00303030);
    for (int i = 0; i < o.count; ++i) {
      const double t = sheetTime(o, i);
      renderer.draw(o.effect, t, o.logo, frame);
      const int left = GAP + (i % columns) * cellW, top = GAP + (i / columns) * cellH;
      for (int y = 0; y < FRAME_HEIGHT; ++y)
        std::copy_n(frame.pixels.begin() + y * FRAME_WIDTH, FRAME_WIDTH,
                    sheet.pixels.begin() + (top + y) * sheet.width + left);
      drawText(sheet, left + 2, top + FRAME_HEIGHT + 3, timeLabel(t), 0x00FFFFFF);
    }
    written = writePicture(o.out, sheet, &why);
  }
  freeDemoBlocks(renderer.data);
  if (!written) {
    std::fprintf(stderr, "kvex-render: cannot write %s: %s\n", inQuotes(o.out).c_str(), why.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv)
{
  keepStandardDescriptors();
  checkStandardOutputAtExit("kvex-render");
  const RenderArguments a = readRenderArguments(argc, argv, KVEX_DEFAULT_DATA_DIR);
  std::fputs(a.out.c_str(), stdout);
  std::fputs(a.err.c_str(), stderr);
  if (a.status >= 0) return a.status;
  return a.bench ? runBench(a.benchOptions) : run(a.options);
}
