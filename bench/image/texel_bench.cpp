// The blend kernels sampling a 512 x 512 map into a 320 x 200 frame.
//
// Positions walk the map as a rotozoom does: a 16.16 step per pixel and per
// row that is not a multiple of a quarter texel, so the sixteen (fx, fy)
// cases come in a mix. Fixed cases measure one kernel alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench_frame.h"
#include "image/texel.h"
#include "tables/fixed.h"

namespace {

std::vector<SpreadTexel> randomMap()
{
  std::vector<SpreadTexel> map(size_t{TEXEL_MAP_STRIDE} * 512);
  std::mt19937 rng(42);
  for (SpreadTexel& t : map) t = spreadPixel(uint32_t(rng()));
  return map;
}

// Per pixel: u += du, v += dv; per row: u, v += (-dv, du), a turned and scaled grid.
constexpr int32_t STEP_U = 0x0000D3A1;  // about 0.83 texel
constexpr int32_t STEP_V = 0x00004F27;  // about 0.31 texel

// Renders one frame with Kernel(map, col, row, fx, fy); case_ >= 0 fixes (fx, fy) = (case_ >> 2, case_ & 3).
template <uint32_t (*Kernel)(const SpreadTexel*, uint32_t, uint32_t, uint32_t, uint32_t)>
void renderFrame(const SpreadTexel* map, uint32_t* frame, int fixedCase)
{
  int32_t rowU = 0, rowV = 0;
  for (int y = 0; y < FRAME_HEIGHT; ++y) {
    int32_t u = rowU, v = rowV;
    uint32_t* out = frame + size_t(y) * FRAME_WIDTH;
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const uint32_t col = uint32_t(fixedWhole(u)) & TEXEL_COL_MASK;
      const uint32_t row = uint32_t(fixedWhole(v)) & TEXEL_COL_MASK;
      const uint32_t fx = fixedCase < 0 ? fixedQuarter(u) : uint32_t(fixedCase) >> 2;
      const uint32_t fy = fixedCase < 0 ? fixedQuarter(v) : uint32_t(fixedCase) & 3u;
      out[x] = Kernel(map, col, row, fx, fy);
      u = wrapAdd(u, STEP_U);
      v = wrapAdd(v, STEP_V);
    }
    rowU = wrapSub(rowU, STEP_V);
    rowV = wrapAdd(rowV, STEP_U);
  }
}

template <uint32_t (*Kernel)(const SpreadTexel*, uint32_t, uint32_t, uint32_t, uint32_t)>
void BM_kernel(benchmark::State& state)
{
  const std::vector<SpreadTexel> map = randomMap();
  std::vector<uint32_t> frame(FRAME_PIXELS);
  const int fixedCase = int(state.range(0));
  for (auto _ : state) {
    renderFrame<Kernel>(map.data(), frame.data(), fixedCase);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  reportPixels(state, FRAME_PIXELS);
}

// -1: the mix of a walk; 0x0 copy, 0x4 quarter, 0xA eighth sum, 0x5 sixteenth sum (odd form).
void kernelCases(benchmark::internal::Benchmark* b)
{
  b->ArgName("case");
  for (int c : {-1, 0x0, 0x4, 0xA, 0x5}) b->Arg(c);
}

BENCHMARK_TEMPLATE(BM_kernel, filterTexel)->Name("BM_filterTexel")->Apply(kernelCases);
BENCHMARK_TEMPLATE(BM_kernel, filterTexelSum16)->Name("BM_filterTexelSum16")->Apply(kernelCases);

// The walk alone: positions and stores with no kernel, the cost every renderer pays anyway.
uint32_t noKernel(const SpreadTexel*, uint32_t col, uint32_t row, uint32_t fx, uint32_t fy)
{
  return col ^ row ^ fx ^ fy;
}
BENCHMARK_TEMPLATE(BM_kernel, noKernel)->Name("BM_walkOnly")->Arg(-1);

}  // namespace
