// Where the console shows its frame inside an output of a given size in
// pixels: one to one when the output is the frame's size, otherwise the
// largest 4:3 rectangle (the screen shape a 320x200 frame was drawn for, its
// pixels 5:6), centred, the rest black bars.
#pragma once

#include <cstdint>

namespace ptc {

struct PictureRect {
  int x, y, width, height;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

constexpr PictureRect pictureRect(int outputWidth, int outputHeight, int frameWidth, int frameHeight) {
  if (outputWidth <= 0 || outputHeight <= 0) return {0, 0, 0, 0};
  if (outputWidth == frameWidth && outputHeight == frameHeight) return {0, 0, frameWidth, frameHeight};
  const int64_t w = outputWidth, h = outputHeight;
  int64_t width = w, height = h;
  if (w * 3 > h * 4)
    width = (h * 8 + 3) / 6;  // h x 4/3, rounded to nearest
  else
    height = (w * 6 + 4) / 8;  // w x 3/4, rounded to nearest
  return {static_cast<int>((w - width) / 2), static_cast<int>((h - height) / 2), static_cast<int>(width),
          static_cast<int>(height)};
}

}  // namespace ptc
