// kvex-effects-bench: the renderers in time per pixel, against a memcpy of
// one frame measured in the same run. Parameters are those the scripts use
// at a representative time of each effect; texel maps are fixed noise.
// Run pinned to one core: taskset -c 2 build/bench/kvex-effects-bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/effects.h"
#include "tables/tables.h"

namespace {

constexpr size_t PIXELS = size_t{FRAME_WIDTH} * FRAME_HEIGHT;

void reportPixels(benchmark::State& state, size_t pixelsPerIteration)
{
  state.SetItemsProcessed(state.iterations() * int64_t(pixelsPerIteration));
  state.counters["pixel_time"] = benchmark::Counter(
      double(pixelsPerIteration), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Inputs {
  std::vector<int32_t> invDist = std::vector<int32_t>(INV_DIST_BYTES / 4);
  std::vector<SpreadTexel> texture = noise(512 * 512, 1), bigLogo = noise(266 * 512, 2);
  std::vector<uint32_t> frame = std::vector<uint32_t>(PIXELS, 0),
                        logo = std::vector<uint32_t>(LOGO_WIDTH * LOGO_HEIGHT);
  Inputs()
  {
    invDistTable = invDist.data();
    buildTables();
    uint32_t x = 3;
    // A third each transparent (green 0), half-tone and opaque (green odd, no key).
    for (uint32_t& p : logo) {
      x = x * 1664525u + 1013904223u;
      p = (x >> 8) % 3 == 0   ? 0x00FF00FFu
          : (x >> 8) % 3 == 1 ? LOGO_KEY_HALF_TONE << LOGO_KEY_SHIFT
                              : (x & 0x00FFFFFFu) | 0x100u;
    }
  }
  static std::vector<SpreadTexel> noise(size_t n, uint32_t seed)
  {
    std::vector<SpreadTexel> v(n);
    for (SpreadTexel& t : v) seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5, t = spreadPixel(seed);
    return v;
  }
};
Inputs& inputs()
{
  static Inputs in;
  return in;
}

void frameDone(std::vector<uint32_t>& f)
{
  benchmark::DoNotOptimize(f.data());
  benchmark::ClobberMemory();
}

void BM_frameMemcpy(benchmark::State& state)
{
  std::vector<uint32_t> src(PIXELS, 0x123456u), dst(PIXELS);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), PIXELS * sizeof(uint32_t));
    frameDone(dst);
  }
  reportPixels(state, PIXELS);
}
BENCHMARK(BM_frameMemcpy);

// Times draw(in) a frame, reported per pixel of `pixels`.
template <class Draw> void timeFrames(benchmark::State& state, Draw draw, size_t pixels = PIXELS)
{
  Inputs& in = inputs();
  for (auto _ : state) {
    draw(in);
    frameDone(in.frame);
  }
  reportPixels(state, pixels);
}

// Logo zoom at t = 0.45: the logo fills the frame (no black shortcut).
void BM_logoZoom(benchmark::State& state)
{
  resetCenter();
  timeFrames(state,
             [](Inputs& in) { renderLogoZoom(in.bigLogo.data(), in.frame.data(), FRAME_WIDTH, 33 * 1024, 200, 130); });
}
BENCHMARK(BM_logoZoom);

void BM_glowField(benchmark::State& state)
{
  GlowBlob blobs[4];
  glowBlobsAt(3.0, blobs);
  timeFrames(state, [&](Inputs& in) { renderGlowBlobs(in.frame.data(), blobs); });
}
BENCHMARK(BM_glowField);

// The rotozoom scene's parameters near t = 2: about 0.7 texel per pixel, turned.
constexpr int32_t STEP_U = 38000, STEP_V = 31000, ORIGIN_U = 0x00D50000, ORIGIN_V = 0x00D40000;

void BM_rotozoom(benchmark::State& state)
{
  resetCenter();
  timeFrames(state, [](Inputs& in) {
    renderRotozoom(in.texture.data(), in.frame.data(), FRAME_WIDTH, STEP_U, STEP_V, ORIGIN_U, ORIGIN_V);
  });
}
BENCHMARK(BM_rotozoom);

void BM_channelRotozoom(benchmark::State& state)
{
  resetCenter();
  timeFrames(state, [](Inputs& in) {
    renderChannelRotozoom(in.texture.data(), in.frame.data(), FRAME_WIDTH, 700, 190, 712, 188, 724, 186, ORIGIN_U,
                          ORIGIN_V);
  });
}
BENCHMARK(BM_channelRotozoom);

// Warped rotozoom at t = 12.5: deepest swell.
void BM_warpedRotozoom(benchmark::State& state)
{
  resetCenter();
  timeFrames(state, [](Inputs& in) {
    renderWarpedRotozoom(in.texture.data(), in.frame.data(), FRAME_WIDTH, STEP_U, STEP_V, ORIGIN_U, ORIGIN_V, 9000,
                         1800, 256);
  });
}
BENCHMARK(BM_warpedRotozoom);

void BM_overlay(benchmark::State& state)
{
  timeFrames(
      state,
      [](Inputs& in) {
        overlayLogo(in.frame.data() + LOGO_TOP * FRAME_WIDTH + LOGO_LEFT, in.logo.data(), FRAME_WIDTH, LOGO_WIDTH);
      },
      size_t{LOGO_WIDTH} * LOGO_HEIGHT);
}
BENCHMARK(BM_overlay);

// Credits at scroll position 400: clear, clip and copy of a whole frame's rows.
void BM_creditsCopy(benchmark::State& state)
{
  ptc::FormatObject format(ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0));
  ptc::SurfaceObject credits(ptc::surfaceCreate(320, 686, format.get()));
  ptc::SurfaceObject frame(ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get()));
  int creditsTop = 0;
  for (auto _ : state) {
    drawCredits(1.0, credits.get(), frame.get(), creditsTop);
    benchmark::DoNotOptimize(ptc::surfaceLock(frame.get()));
    benchmark::ClobberMemory();
  }
  reportPixels(state, PIXELS);
}
BENCHMARK(BM_creditsCopy);

}  // namespace
