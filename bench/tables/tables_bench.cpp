// Building the lookup tables once, as start-up does.
#include <benchmark/benchmark.h>

#include <vector>

#include "tables/tables.h"

namespace {

void BM_buildTables(benchmark::State& state)
{
  // Allocated before the loop, so its cost stays out of the timing.
  std::vector<int32_t> storage(size_t{INV_DIST_SIDE} * INV_DIST_SIDE);
  invDistTable = storage.data();
  for (auto _ : state) {
    buildTables();
    benchmark::DoNotOptimize(invDistTable);
    benchmark::ClobberMemory();
  }
  // The vector frees its memory on return, so the longer-lived pointer must not keep its address.
  invDistTable = nullptr;
}
BENCHMARK(BM_buildTables)->Unit(benchmark::kMillisecond);

}  // namespace
