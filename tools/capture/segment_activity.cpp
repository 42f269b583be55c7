/*
 * Sums, segment by segment, how far each frame's colour channels move from the frame before, as
 * the figures busiestFirst sorts by.
 */
#include "capture/segment_activity.h"

void SegmentActivity::add(const capture::Frame& f)
{
  const auto width = static_cast<std::size_t>(f.width), height = static_cast<std::size_t>(f.height);
  const auto segment = static_cast<std::size_t>(frames_ / segmentFrames_);
  ++frames_;
  if (sums_.size() <= segment) sums_.resize(segment + 1, 0);
  const bool first = before_.size() != width * height;
  if (first) before_.assign(width * height, 0);
  uint64_t change = 0;
  for (std::size_t y = 0; y < height; ++y) {
    const uint32_t* row = f.pixels + y * static_cast<std::size_t>(f.pitch);
    uint32_t* was = before_.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      const uint32_t a = row[x], b = was[x];
      // The low three bytes only: 0x102030 after 0x0F2233 adds 1 + 2 + 3 = 6.
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t p = (a >> shift) & 0xFFu, q = (b >> shift) & 0xFFu;
        change += p > q ? p - q : q - p;
      }
      was[x] = a;
    }
  }
  // A first frame, or one of another size, was compared with zeros, so its sum is dropped.
  if (!first) sums_[segment] += change;
}
