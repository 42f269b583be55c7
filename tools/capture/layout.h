// The frames of a capture's output: their size, and how the demo's 320x200
// frame fills them, from the options. The scaler draws them, the frame
// writer holds them, the encoding tells ffmpeg their size.
#pragma once

#include "capture/capture_options.h"

struct Layout {
  int width, height;
  bool sharp;  // the 4:3 picture sharp-scaled and centred (the presets)
  int scale;   // else nearest neighbour at this whole factor (--scale)
};

Layout layoutFor(const CaptureOptions& options);
