// The demo's frame scaled into an output frame (a canvas of the layout's
// size, rows width pixels apart): nearest neighbour at a whole factor to the
// 4:3 shape, or sharp as the live display scales, between black bars.
// A scaler writes the same pixels of the canvas every frame and leaves the
// rest as it found it: the canvases start black, so the bars stay black.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/layout.h"
#include "platform/capture/capture.h"

class Scaler {
public:
  virtual ~Scaler() = default;
  virtual void scale(const capture::Frame& f, uint32_t* canvas) = 0;
};

std::unique_ptr<Scaler> scalerFor(const Layout& layout);
