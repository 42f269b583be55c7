#include "render/render_bench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "effects/effects.h"
#include "effects/renderer_table.h"
#include "platform/error_cause.h"
#include "platform/files.h"
#include "shell/demo_data.h"
#include "shell/effect_frame.h"
#include "shell/sequence.h"

namespace {

constexpr int FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT;

using Clock = std::chrono::steady_clock;

// The name of an effect as one word of a key=value line.
std::string keyword(const char* name)
{
  std::string word = name;
  for (char& c : word) {
    if (c == ' ') c = '_';
  }
  return word;
}

// Each effect's frames come in the order of their times, as the demo draws
// them, so that the centre the rotozoom scene relies on is the one the logo
// zoom left (it starts home).
struct Bench {
  DemoData data;
  ptc::FormatObject format{ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0)};
  ptc::SurfaceObject frame{ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get())};
  int creditsTop = 0;
  bool done = false;  // the last frame drawn reported its effect done

  // Nanoseconds to draw effect e at time t (the overlay too when asked); -1
  // for a time that is no effect time, which is not drawn.
  double draw(int e, double t, bool overlay)
  {
    if (!isEffectTime(t)) {
      std::fprintf(stderr, "kvex-render bench: time %g is out of range\n", t);
      return -1.0;
    }
    auto* pixels = static_cast<uint32_t*>(ptc::surfaceLock(frame.get()));
    const EffectCanvas canvas = canvasOf(data, frame.get(), pixels, &creditsTop);
    const auto* logo = static_cast<const uint32_t*>(ptc::surfaceLock(data.logoSurface.get()));
    const Clock::time_point start = Clock::now();
    done = SEQUENCE[e].step(t, canvas).done;
    if (overlay) renderers.overlay(pixels + LOGO_TOP * canvas.pitch + LOGO_LEFT, logo, canvas.pitch, data.logoPitch);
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
      err = "kvex-render bench: bad argument " + inQuotes(a) + "\n";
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
  return frames == 1 ? 0.0 : SEQUENCE[effect].end * k / (frames - 1);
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
    // a frame until the step reports its effect done, in a frame drawn too.
    double demoSeconds = 0, drawNs = 0;
    for (int e = 0; e < EFFECT_COUNT; ++e) {
      const double dt = SEQUENCE[e].tempo / 60000.0;
      double effectNs = 0;
      int n = 0;
      for (;; ++n) {
        const double ns = bench.draw(e, n * dt, e > 0);
        if (ns < 0) {
          freeDemoBlocks(bench.data);
          return 1;
        }
        effectNs += ns;
        if (bench.done) break;
      }
      ++n;
      demoSeconds += n / 60.0;
      drawNs += effectNs;
      std::printf("effect=%d name=%s frames=%d ns_per_pixel=%.4f\n", e, keyword(SEQUENCE[e].name).c_str(), n,
                  effectNs / n / FRAME_PIXELS);
    }
    std::printf("realtime_factor=%.1f\n", demoSeconds * 1e9 / drawNs);
  }
  freeDemoBlocks(bench.data);
  return 0;
}
