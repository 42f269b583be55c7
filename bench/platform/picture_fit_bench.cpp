// The GDI console's scaler (picture_fit.h) per frame at the full-screen sizes
// it meets, against a memcpy of the picture it writes (the copy GDI then makes
// one to one). Figures are per output pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_frame.h"
#include "platform/picture_fit.h"

namespace {

std::vector<uint32_t> frame()
{
  std::vector<uint32_t> pixels(FRAME_PIXELS);
  uint32_t seed = 12345;
  for (uint32_t& p : pixels) p = (seed = seed * 1664525u + 1013904223u) >> 8;
  return pixels;
}

// Arguments: kx, ky, output width, output height.
void BM_pictureFit(benchmark::State& state)
{
  const std::vector<uint32_t> source = frame();
  const auto kx = static_cast<int>(state.range(0)), ky = static_cast<int>(state.range(1));
  const auto width = static_cast<int>(state.range(2)), height = static_cast<int>(state.range(3));
  ptc::PictureFit fit;
  ptc::preparePictureFit(fit, FRAME_WIDTH, FRAME_HEIGHT, kx, ky, width, height);
  std::vector<uint32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (auto _ : state) {
    ptc::fitPicture(fit, source.data(), FRAME_WIDTH, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  reportPixels(state, out.size());
}
// Sharp at 1280x720 (4:3, square) and 3840x2160; smooth at the same; integer's whole multiples at 3840x2160.
BENCHMARK(BM_pictureFit)
    ->ArgNames({"kx", "ky", "w", "h"})
    ->Args({3, 4, 960, 720})
    ->Args({4, 4, 1152, 720})
    ->Args({9, 11, 2880, 2160})
    ->Args({1, 1, 960, 720})
    ->Args({1, 1, 2880, 2160})
    ->Args({9, 10, 2880, 2000});

void BM_pictureMemcpy(benchmark::State& state)
{
  const auto pixels = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
  std::vector<uint32_t> src(pixels, 0x123456u), dst(pixels);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), pixels * sizeof(uint32_t));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  reportPixels(state, pixels);
}
BENCHMARK(BM_pictureMemcpy)->ArgNames({"w", "h"})->Args({960, 720})->Args({2880, 2160});

}  // namespace
