/*
 * Times the drawing of the effects and prints the figures as key=value lines. renderBench reads
 * the words, loads the pictures into a Bench, draws one untimed frame, then either averages one
 * effect over its range or steps through all the effects at the demo's pace. Bench::draw times a
 * single frame and sets the global rotozoom centre, so what a frame draws can depend on the ones
 * before it.
 */
#include "render_bench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "effects/effects.h"
#include "effects/simd.h"
#include "platform/files.h"
#include "shell/demo_data.h"

namespace {

constexpr int FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT;
constexpr int DEFAULT_FRAMES = 600;
constexpr int MAX_FRAMES = 1000000;

// Each effect's time range and tempo (clock units per 1000 seconds).
struct EffectRange {
  // Printed as the value of name=, hence no spaces.
  const char* name;
  double end;  // last time of the range; the demo moves on after it
  double tempo;
};
// The index is the effect number, the same 0 to 3 that --effect accepts and the switch in draw
// uses.
constexpr EffectRange EFFECTS[4] = {
    {"logo_zoom", 0.49, 120}, {"glow_field", 7.0, 123}, {"rotozoom_scene", 15.0, 118}, {"credits", 900.0 / 400.0, 70}};

using Clock = std::chrono::steady_clock;

// The frame is built from the format, so the format must stay declared before it. The blocks in
// data are released by renderBench through freeDemoBlocks, not here.
struct Bench {
  DemoData data;
  ptc::FormatObject format{ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0)};
  ptc::SurfaceObject frame{ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get())};
  int creditsTop = 0;

  // Nanoseconds to draw effect e at time t (the overlay too when asked).
  double draw(int e, double t, bool overlay)
  {
    // Puts the centre home for the logo zoom and for the rotozoom scene up to time 14. After that
    // it stays as the earlier frames left it, so late times need to follow earlier ones in order.
    if (e == 0 || (e == 2 && t <= 14.0)) centerX = 160, centerY = 120;
    auto* pixels = static_cast<uint32_t*>(ptc::surfaceLock(frame.get()));
    // Bytes to pixels, four bytes each in the 32-bit format, since the offsets below step a
    // uint32_t pointer.
    const int pitch = ptc::surfacePitch(frame.get()) / 4;
    const auto* logo = static_cast<const uint32_t*>(ptc::surfaceLock(data.logoSurface.get()));
    // Started after both locks and read before the unlocks, so only the drawing and the overlay
    // are timed.
    const Clock::time_point start = Clock::now();
    switch (e) {
    case 0: drawLogoZoom(t, data.bigLogoMap, pixels, pitch); break;
    case 1: drawGlowField(t, pixels); break;
    case 2: drawRotozoomScene(t, data.textureMap, pixels, pitch); break;
    default: drawCredits(t, data.creditsSurface.get(), frame.get(), creditsTop); break;
    }
    if (overlay) renderers.overlay(pixels + LOGO_TOP * pitch + LOGO_LEFT, logo, pitch, logoPitch);
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    ptc::surfaceUnlock(data.logoSurface.get());
    ptc::surfaceUnlock(frame.get());
    return ns;
  }
};

bool parseInt(const char* s, int lo, int hi, int& v)
{
  char* end = nullptr;
  const long l = std::strtol(s, &end, 10);
  // Refuses empty text, trailing characters such as "12x", and values out of range. strtol pins an
  // overflow to the limits of long, which lie outside the ranges used here. v is written only on
  // success.
  if (end == s || *end != '\0' || l < lo || l > hi) return false;
  v = static_cast<int>(l);
  return true;
}

}  // namespace

int renderBench(int argc, char** argv, const char* defaultDataDir)
{
  int effect = -1, frames = DEFAULT_FRAMES;
  bool all = false;
  std::string dataDir = defaultDataDir;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    bool ok = true;
    // Tested before the check for a following word, because --all takes no value and may come
    // last.
    if (a == "--all") all = true;
    else if (i + 1 >= argc) ok = false;
    else if (a == "--effect") ok = parseInt(argv[++i], 0, 3, effect);
    else if (a == "--frames") ok = parseInt(argv[++i], 1, MAX_FRAMES, frames);
    else if (a == "--data") dataDir = argv[++i];
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "kvex-render bench: bad argument '%s'\n", a.c_str());
      return 2;
    }
  }
  // Equal when both were given or neither was; exactly one is needed.
  if (all == (effect >= 0)) {
    std::fprintf(stderr, "kvex-render bench: give --effect N or --all\n");
    return 2;
  }

  setDataDirectory(dataDir);
  Bench bench;
  try {
    acquireDemoData(bench.data, bench.format.get());
  } catch (const ptc::DynamicError& e) {
    std::fprintf(stderr, "kvex-render: %s\n", e.message());
    freeDemoBlocks(bench.data);
    return 1;
  }
  std::printf("simd=%s\n", simdPathName(renderers.path));
  bench.draw(all ? 0 : effect, 0.0, false);  // untimed: first touches of the maps and the frame
  if (!all) {
    double total = 0;
    for (int k = 0; k < frames; ++k) {
      // A single frame would divide by zero, so it is drawn at 0. Otherwise the first frame falls
      // on 0 and the last on the end: 600 frames of the glow field run from 0 to 7.0.
      const double t = frames == 1 ? 0.0 : EFFECTS[effect].end * k / (frames - 1);
      total += bench.draw(effect, t, false);
    }
    std::printf("ns_per_pixel=%.4f\n", total / frames / FRAME_PIXELS);
  } else {
    // The frames of a run at exactly 60 per second: t advances tempo / 60000
    // a frame until the first time past the end, which is drawn too.
    double demoSeconds = 0, drawNs = 0;
    for (int e = 0; e < 4; ++e) {
      const double dt = EFFECTS[e].tempo / 60000.0;
      double effectNs = 0;
      int n = 0;
      for (; ; ++n) {
        // Multiplied out from n rather than summed, so rounding does not build up over thousands
        // of frames.
        const double t = n * dt;
        effectNs += bench.draw(e, t, e > 0);
        if (t > EFFECTS[e].end) break;
      }
      // The break skipped the loop's own increment, so this counts the last frame. Credits: 2.25 /
      // (70 / 60000) is about 1928.6, so n stops at 1929 and 1930 frames make about 32.2 seconds.
      ++n;
      demoSeconds += n / 60.0;
      drawNs += effectNs;
      std::printf("effect=%d name=%s frames=%d ns_per_pixel=%.4f\n", e, EFFECTS[e].name, n, effectNs / n / FRAME_PIXELS);
    }
    // Seconds are brought to nanoseconds before dividing; 2.0 means drawing took half the demo's
    // running time.
    std::printf("realtime_factor=%.1f\n", demoSeconds * 1e9 / drawNs);
  }
  freeDemoBlocks(bench.data);
  return 0;
}
