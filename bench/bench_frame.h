// What every benchmark here shares: the frame size and a per-pixel report.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

inline constexpr int FRAME_WIDTH = 320;
inline constexpr int FRAME_HEIGHT = 200;
inline constexpr size_t FRAME_PIXELS = size_t{FRAME_WIDTH} * FRAME_HEIGHT;

// Pixels per second, and the time of one pixel (ns_per_pixel, shown in seconds by the library).
inline void reportPixels(benchmark::State& state, size_t pixelsPerIteration)
{
  const double pixels = double(pixelsPerIteration);
  state.SetItemsProcessed(state.iterations() * int64_t(pixelsPerIteration));
  state.counters["pixel_time"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
