// The renderers per pixel, plain and vectorised, beside pixman's bilinear
// affine composite as the yardstick, all in one run; prints each one's median
// time per pixel as a ratio to pixman's at the end.
//
// usage (one command line): taskset -c 2 kvex-renderers-bench --benchmark_repetitions=9
//          --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (interleaved repetitions spread a drift of the machine's speed over every
// benchmark alike, so that the ratios stay comparable on a shared machine)
//
// Yardstick: a 512 x 512 x8r8g8b8 texture, repeat normal, bilinear filter,
// rotated by 30 degrees and scaled by 0.7 (0.7 texels per frame pixel),
// composited (SRC) into a 320 x 200 x8r8g8b8 frame.
// Each renderer draws the frames of its effect at times spread evenly over
// the effect's range (its phase, for the three texture renderers), through
// the effect scripts, on fixed pseudo-random maps. The texture renderers are
// also timed at the yardstick's own geometry (names ending in _at_pixman):
// 30 degrees, 0.7 texels per pixel, the three channel layers a little apart.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "effects/renderer_table.h"
#include "effects/texture_copies.h"
#include "shell/sequence.h"
#include "tables/tables.h"

namespace {

constexpr int FRAME_PIXELS = FRAME_WIDTH * FRAME_HEIGHT;
constexpr int TIMES = 64;  // frames per effect range, drawn in turn

struct Inputs {
  std::vector<int32_t> invDist = std::vector<int32_t>(INV_DIST_SIDE * INV_DIST_SIDE);
  std::vector<SpreadTexel> texture = std::vector<SpreadTexel>(512 * 512);
  std::vector<SpreadTexel> bigLogo = std::vector<SpreadTexel>(512 * 266);
  std::vector<uint32_t> logo = std::vector<uint32_t>(LOGO_WIDTH * LOGO_HEIGHT);
  std::vector<uint32_t> texturePixels = std::vector<uint32_t>(512 * 512);
  std::vector<uint32_t> frame = std::vector<uint32_t>(FRAME_PIXELS);
  ptc::FormatObject format{ptc::formatCreate(32, 0xFF0000, 0xFF00, 0xFF, 0)};
  ptc::SurfaceObject credits{ptc::surfaceCreate(FRAME_WIDTH, 686, format.get())};
  ptc::SurfaceObject frameSurface{ptc::surfaceCreate(FRAME_WIDTH, FRAME_HEIGHT, format.get())};
  int creditsTop = 0;

  Inputs()
  {
    invDistTable = invDist.data();
    buildTables();
    std::mt19937 rng(2000);
    for (size_t i = 0; i < texture.size(); ++i) {
      texturePixels[i] = static_cast<uint32_t>(rng()) & 0xFFFFFF;
      texture[i] = spreadPixel(texturePixels[i]);
    }
    prepareTexture(texture.data());  // as the demo does once its maps are loaded
    for (SpreadTexel& t : bigLogo) t = spreadPixel(static_cast<uint32_t>(rng()));
    static constexpr uint32_t greens[] = {LOGO_KEY_TRANSPARENT, LOGO_KEY_HALF_TONE, 0x40};
    for (uint32_t& p : logo) p = (static_cast<uint32_t>(rng()) & 0xFF00FF) | greens[rng() % 3] << LOGO_KEY_SHIFT;
    auto* c = static_cast<uint32_t*>(ptc::surfaceLock(credits.get()));
    for (int i = 0; i < FRAME_WIDTH * 686; ++i) c[i] = static_cast<uint32_t>(rng()) & 0xFFFFFF;
    ptc::surfaceUnlock(credits.get());
  }
};
Inputs& inputs()
{
  static Inputs in;
  return in;
}

double timeAt(double from, double to, int64_t k)
{
  return from + (to - from) * static_cast<double>(k % TIMES) / (TIMES - 1);
}

void countPixels(benchmark::State& state, int pixelsPerIteration)
{
  state.counters["ns_per_pixel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * pixelsPerIteration * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

bool usePath(benchmark::State& state, SimdPath path)
{
  if (!simdPathSupported(path)) {
    state.SkipWithError("path not on this CPU");
    return false;
  }
  useSimdPath(path);
  return true;
}

void pixmanBilinear(benchmark::State& state)
{
  Inputs& in = inputs();
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, 512, 512, in.texturePixels.data(), 512 * 4);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, FRAME_WIDTH, FRAME_HEIGHT, in.frame.data(), FRAME_WIDTH * 4);
  pixman_f_transform ft;
  pixman_f_transform_init_rotate(&ft, std::cos(M_PI / 6), std::sin(M_PI / 6));
  pixman_f_transform_scale(&ft, nullptr, 0.7, 0.7);
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &ft);
  pixman_image_set_transform(src, &t);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, FRAME_WIDTH, FRAME_HEIGHT);
    benchmark::DoNotOptimize(in.frame.data());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  countPixels(state, FRAME_PIXELS);
}

// One effect (or scene phase) drawn through the scripts over [from, to].
template <class Draw> void effectFrames(benchmark::State& state, SimdPath path, double from, double to, Draw draw)
{
  if (!usePath(state, path)) return;
  Inputs& in = inputs();
  int64_t k = 0;
  for (auto _ : state) {
    draw(in, timeAt(from, to, k++));
    benchmark::DoNotOptimize(in.frame.data());
    benchmark::ClobberMemory();
  }
  countPixels(state, FRAME_PIXELS);
}

void logoZoom(benchmark::State& s, SimdPath p)
{
  effectFrames(s, p, 0, LOGO_ZOOM_END_TIME,
               [](Inputs& in, double t) { drawLogoZoom(t, in.bigLogo.data(), in.frame.data(), FRAME_WIDTH); });
}
void glowField(benchmark::State& s, SimdPath p)
{
  effectFrames(s, p, 0, GLOW_FIELD_END_TIME, [](Inputs& in, double t) { drawGlowField(t, in.frame.data()); });
}
void scenePhase(benchmark::State& s, SimdPath p, double from, double to)
{
  // Each frame as after the logo zoom, which puts the centre home: the times
  // come round again, and the last phase lowers it.
  effectFrames(s, p, from, to, [](Inputs& in, double t) {
    resetCenter();
    drawRotozoomScene(t, in.texture.data(), in.frame.data(), FRAME_WIDTH);
  });
}
// Each phase from just past the end of the one before.
constexpr double PAST = 0.00001;
void rotozoom(benchmark::State& s, SimdPath p) { scenePhase(s, p, 0, SCENE_FILTERED_END_TIME); }
void channelRotozoom(benchmark::State& s, SimdPath p)
{
  scenePhase(s, p, SCENE_FILTERED_END_TIME + PAST, SCENE_CHANNEL_END_TIME);
}
void warpedRotozoom(benchmark::State& s, SimdPath p)
{
  scenePhase(s, p, SCENE_CHANNEL_END_TIME + PAST, ROTOZOOM_SCENE_END_TIME);
}

// The texture renderers called directly at the yardstick's geometry.
constexpr int YARD_ANGLE = 300;  // 30 degrees in tenths
constexpr int YARD_ZOOM = 179;   // 0.7 texels per pixel, in 1/256
template <class Draw> void atYardstick(benchmark::State& state, SimdPath path, Draw draw)
{
  if (!usePath(state, path)) return;
  Inputs& in = inputs();
  resetCenter();
  const int32_t stepU = (cosTable[YARD_ANGLE] * YARD_ZOOM) >> 8, stepV = (sinTable[YARD_ANGLE] * YARD_ZOOM) >> 8;
  int32_t k = 0;
  for (auto _ : state) {
    // The origin moves a little each frame, as the scene's does.
    draw(in, stepU, stepV, 0xD50000 + (k & 63) * 0x1234, 0xD40000 + (k & 63) * 0x4321);
    ++k;
    benchmark::DoNotOptimize(in.frame.data());
    benchmark::ClobberMemory();
  }
  countPixels(state, FRAME_PIXELS);
}
void rotozoomAtPixman(benchmark::State& s, SimdPath p)
{
  atYardstick(s, p, [](Inputs& in, int32_t su, int32_t sv, int32_t ou, int32_t ov) {
    renderers.rotozoom(in.texture.data(), in.frame.data(), FRAME_WIDTH, su, sv, ou, ov);
  });
}
void channelAtPixman(benchmark::State& s, SimdPath p)
{
  atYardstick(s, p, [](Inputs& in, int32_t, int32_t, int32_t ou, int32_t ov) {
    renderers.channelRotozoom(in.texture.data(), in.frame.data(), FRAME_WIDTH, YARD_ANGLE, YARD_ZOOM, YARD_ANGLE + 3,
                              YARD_ZOOM + 2, YARD_ANGLE + 6, YARD_ZOOM + 4, ou, ov);
  });
}
void warpedAtPixman(benchmark::State& s, SimdPath p)
{
  atYardstick(s, p, [](Inputs& in, int32_t su, int32_t sv, int32_t ou, int32_t ov) {
    renderers.warpedRotozoom(in.texture.data(), in.frame.data(), FRAME_WIDTH, su, sv, ou, ov, 5000, 1800, 256);
  });
}

// The credits' copy: the visible rows of the picture into the frame, per frame pixel.
void creditsCopy(benchmark::State& state)
{
  Inputs& in = inputs();
  const ptc::AreaObject destination(ptc::areaCreate(0, -300, FRAME_WIDTH, 386));
  for (auto _ : state) {
    ptc::surfaceCopyArea(in.credits.get(), in.frameSurface.get(), ptc::surfaceArea(in.credits.get()),
                         destination.get());
    benchmark::ClobberMemory();
  }
  countPixels(state, FRAME_PIXELS);
}
// The whole credits frame (clear, clips, copy) over the scroll.
void creditsFrame(benchmark::State& state)
{
  Inputs& in = inputs();
  int64_t k = 0;
  for (auto _ : state) {
    drawCredits(timeAt(0, 2.26, k++), in.credits.get(), in.frameSurface.get(), in.creditsTop);
    benchmark::ClobberMemory();
  }
  countPixels(state, FRAME_PIXELS);
}

// Per pixel of the 86 x 47 logo.
void overlay(benchmark::State& state, SimdPath path)
{
  if (!usePath(state, path)) return;
  Inputs& in = inputs();
  uint32_t* dest = in.frame.data() + LOGO_TOP * FRAME_WIDTH + LOGO_LEFT;
  for (auto _ : state) {
    renderers.overlay(dest, in.logo.data(), FRAME_WIDTH, LOGO_WIDTH);
    benchmark::ClobberMemory();
  }
  countPixels(state, LOGO_WIDTH * LOGO_HEIGHT);
}

// A frame of the whole demo, its effects in proportion to their running
// time at 60 frames per second, the small logo over every frame after the
// logo zoom; realtime_factor is 1/60 s over the mean frame time. The steps
// draw into the locked frame surface, as in the main loop.
void demoFrame(benchmark::State& state, SimdPath path)
{
  if (!usePath(state, path)) return;
  Inputs& in = inputs();
  double total = 0;
  for (const SequenceEffect& e : SEQUENCE) total += effectSeconds(e);
  auto* pixels = static_cast<uint32_t*>(ptc::surfaceLock(in.frameSurface.get()));
  const int pitch = ptc::surfacePitch(in.frameSurface.get()) / 4;
  const EffectCanvas canvas{
      pixels, pitch, in.frameSurface.get(), in.texture.data(), in.bigLogo.data(), in.credits.get(), &in.creditsTop};
  constexpr int SAMPLES = 997;
  int64_t k = 0;
  for (auto _ : state) {
    double at = total * static_cast<double>(k++ % SAMPLES) / SAMPLES;
    int e = 0;
    while (e < EFFECT_COUNT - 1 && at >= effectSeconds(SEQUENCE[e])) at -= effectSeconds(SEQUENCE[e++]);
    // The scene's centre as the logo zoom leaves it, the times coming round again.
    if (e == 2) resetCenter();
    SEQUENCE[e].step(at / effectSeconds(SEQUENCE[e]) * SEQUENCE[e].end, canvas);
    if (e > 0) renderers.overlay(pixels + LOGO_TOP * pitch + LOGO_LEFT, in.logo.data(), pitch, LOGO_WIDTH);
    benchmark::ClobberMemory();
  }
  ptc::surfaceUnlock(in.frameSurface.get());
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
  countPixels(state, FRAME_PIXELS);
}

void registerAll()
{
  benchmark::RegisterBenchmark("pixman_bilinear", pixmanBilinear);
  // clang-format off
  const std::pair<const char*, void (*)(benchmark::State&, SimdPath)> works[] = {
      {"rotozoom", rotozoom}, {"channel_rotozoom", channelRotozoom}, {"warped_rotozoom", warpedRotozoom},
      {"rotozoom_at_pixman", rotozoomAtPixman}, {"channel_rotozoom_at_pixman", channelAtPixman},
      {"warped_rotozoom_at_pixman", warpedAtPixman},
      {"logo_zoom", logoZoom}, {"glow_field", glowField}, {"logo_overlay", overlay}, {"demo_frame", demoFrame}};
  // clang-format on
  for (const auto& [name, fn] : works) {
    for (SimdPath p : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
      const auto work = fn;
      benchmark::RegisterBenchmark((std::string(name) + "/" + simdPathName(p)).c_str(),
                                   [work, p](benchmark::State& s) { work(s, p); });
    }
  }
  benchmark::RegisterBenchmark("credits_copy", creditsCopy);
  benchmark::RegisterBenchmark("credits_frame", creditsFrame);
}

// Keeps the median (or the only run) of each benchmark's ns_per_pixel.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  std::vector<std::pair<std::string, double>> perPixel;
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& r : runs) {
      const bool keep = r.run_type == Run::RT_Iteration ? r.repetitions <= 1 : r.aggregate_name == "median";
      const auto it = r.counters.find("ns_per_pixel");
      if (keep && !r.error_occurred && it != r.counters.end())
        perPixel.emplace_back(r.run_name.function_name, it->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  registerAll();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double pixman = 0;
  for (const auto& [name, ns] : reporter.perPixel)
    if (name == "pixman_bilinear") pixman = ns;
  if (pixman > 0) {
    std::printf("\n%-32s %10s %8s\n", "work", "ns/pixel", "/pixman");
    for (const auto& [name, ns] : reporter.perPixel) std::printf("%-32s %10.3f %8.3f\n", name.c_str(), ns, ns / pixman);
  }
  benchmark::Shutdown();
  return 0;
}
