#include "render/render_bench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "effects/effects.h"
#include "effects/renderer_table.h"
#include "platform/files.h"
#include "shell/demo_data.h"
#include "shell/main_loop.h"

namespace {

constexpr int FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT;

// Each effect's time range and tempo (clock units per 1000 seconds).
struct EffectRange {
  const char* name;
  double end;  // last time of the range; the demo moves on after it
  double tempo;
};
constexpr EffectRange EFFECTS[EFFECT_COUNT] = {
    {"logo_zoom", LOGO_ZOOM_END_TIME, EFFECT_TEMPO[0]},
    {"glow_field", GLOW_FIELD_END_TIME, EFFECT_TEMPO[1]},
    {"rotozoom_scene", ROTOZOOM_SCENE_END_TIME, EFFECT_TEMPO[2]},
    {"credits", CREDITS_SCROLL_END / CREDITS_ROWS_PER_UNIT, EFFECT_TEMPO[3]}};

using Clock = std::chrono::steady_clock;

struct Bench {
  DemoData data;
  ptc::FormatObject format{ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0)};
  ptc::SurfaceObject frame{ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get())};
  int creditsTop = 0;

  // Nanoseconds to draw effect e at time t (the overlay too when asked); -1
  // for a time that is no effect time, which is not drawn.
  double draw(int e, double t, bool overlay)
  {
    if (!isEffectTime(t)) {
      std::fprintf(stderr, "kvex-render bench: time %g is out of range\n", t);
      return -1.0;
    }
    if (e == 0 || (e == 2 && t <= 14.0)) centerX = 160, centerY = 120;
    auto* pixels = static_cast<uint32_t*>(ptc::surfaceLock(frame.get()));
    const int pitch = ptc::surfacePitch(frame.get()) / 4;
    const auto* logo = static_cast<const uint32_t*>(ptc::surfaceLock(data.logoSurface.get()));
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

}  // namespace

int readBenchArguments(int argc, char** argv, const char* defaultDataDir, BenchOptions& options, std::string& err)
{
  options = BenchOptions{};
  options.dataDir = defaultDataDir;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    bool ok = true;
    if (a == "--all") options.all = true;
    else if (i + 1 >= argc) ok = false;
    else if (a == "--effect") ok = parseInt(argv[++i], 0, 3, options.effect);
    else if (a == "--frames") ok = parseInt(argv[++i], 1, BENCH_MAX_FRAMES, options.frames);
    else if (a == "--data") options.dataDir = argv[++i];
    else ok = false;
    if (!ok) {
      err = "kvex-render bench: bad argument '" + a + "'\n";
      return 2;
    }
  }
  if (options.all == (options.effect >= 0)) {
    err = "kvex-render bench: give --effect N or --all\n";
    return 2;
  }
  return -1;
}

double benchFrameTime(int effect, int k, int frames)
{
  return frames == 1 ? 0.0 : EFFECTS[effect].end * k / (frames - 1);
}

int renderBench(int argc, char** argv, const char* defaultDataDir)
{
  BenchOptions options;
  std::string err;
  const int status = readBenchArguments(argc, argv, defaultDataDir, options, err);
  if (status >= 0) {
    std::fputs(err.c_str(), stderr);
    return status;
  }
  return runBench(options);
}

int runBench(const BenchOptions& options)
{
  const bool all = options.all;
  const int effect = options.effect, frames = options.frames;
  setDataDirectory(options.dataDir);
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
      const double ns = bench.draw(effect, benchFrameTime(effect, k, frames), false);
      if (ns < 0) {
        freeDemoBlocks(bench.data);
        return 1;
      }
      total += ns;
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
      for (;; ++n) {
        const double t = n * dt;
        const double ns = bench.draw(e, t, e > 0);
        if (ns < 0) {
          freeDemoBlocks(bench.data);
          return 1;
        }
        effectNs += ns;
        if (t > EFFECTS[e].end) break;
      }
      ++n;
      demoSeconds += n / 60.0;
      drawNs += effectNs;
      std::printf("effect=%d name=%s frames=%d ns_per_pixel=%.4f\n", e, EFFECTS[e].name, n,
                  effectNs / n / FRAME_PIXELS);
    }
    std::printf("realtime_factor=%.1f\n", demoSeconds * 1e9 / drawNs);
  }
  freeDemoBlocks(bench.data);
  return 0;
}
