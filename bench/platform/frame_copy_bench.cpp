// The yardstick: one 320 x 200 frame of 32-bit pixels copied with memcpy.
// Kernel figures are read against this one, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_frame.h"

namespace {

void BM_frameMemcpy(benchmark::State& state)
{
  std::vector<uint32_t> src(FRAME_PIXELS, 0x123456u), dst(FRAME_PIXELS);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), FRAME_PIXELS * sizeof(uint32_t));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  reportPixels(state, FRAME_PIXELS);
}
BENCHMARK(BM_frameMemcpy);

}  // namespace
