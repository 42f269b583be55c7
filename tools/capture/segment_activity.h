// How much the demo's picture changes in each segment of a video, from the
// frames as the demo draws them: over the segment's frames, the sum of each
// channel's difference from the frame before. x264 takes longest where the
// picture changes most (the rotozoomer's phases), so the segments still to
// start go busiest first, and no long one is left to the end while the
// other cores wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/capture/capture.h"

class SegmentActivity {
public:
  explicit SegmentActivity(uint64_t segmentFrames) : segmentFrames_(segmentFrames) {}

  // The next frame the demo drew.
  void add(const capture::Frame& f);

  // The segments from `from` on, of `count`, the busiest first (in order among equals).
  std::vector<std::size_t> busiestFirst(std::size_t from, std::size_t count) const;

private:
  uint64_t segmentFrames_;
  uint64_t frames_ = 0;
  std::vector<uint32_t> before_;  // the frame before, its rows one after another
  std::vector<uint64_t> sums_;    // of each segment
};
