// How much the demo's picture changes in each segment of a video, from the
// frames as the demo draws them: over the segment's frames, the sum of each
// channel's difference from the frame before. x264 takes longest where the
// picture changes most (the rotozoomer's phases), so the segments still to
// start go busiest first, and no long one is left to the end while the
// other cores wait.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "platform/capture/capture.h"

// The segments from `from` on, of `count`, the costliest first (in order
// among equals; one past the end of `costs` costs nothing).
template <typename Cost>
std::vector<std::size_t> costliestFirst(const std::vector<Cost>& costs, std::size_t from, std::size_t count)
{
  std::vector<std::size_t> order(count > from ? count - from : 0);
  std::iota(order.begin(), order.end(), from);
  const auto cost = [&](std::size_t k) { return k < costs.size() ? costs[k] : Cost{}; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return cost(a) > cost(b); });
  return order;
}

class SegmentActivity {
public:
  explicit SegmentActivity(uint64_t segmentFrames) : segmentFrames_(segmentFrames) {}

  // The next frame the demo drew.
  void add(const capture::Frame& f);

  // The segments from `from` on, of `count`, the busiest first (in order among equals).
  std::vector<std::size_t> busiestFirst(std::size_t from, std::size_t count) const
  {
    return costliestFirst(sums_, from, count);
  }

private:
  uint64_t segmentFrames_;
  uint64_t frames_ = 0;
  std::vector<uint32_t> before_;  // the frame before, its rows one after another
  std::vector<uint64_t> sums_;    // of each segment
};
