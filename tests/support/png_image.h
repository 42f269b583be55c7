// PNG files read back whole: the tools' frames and sheets, the desktop's
// icons. libpng's simplified reader, pixels built from bytes (the same on any
// byte order).
//
//   PngImage        width, height and the pixels, top row first
//   readPng         0xAARRGGBB
//   readOpaquePng   0x00RRGGBB of a picture that has to be opaque
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct PngImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// An empty image (0 x 0, no pixels) when the file cannot be read as a PNG.
PngImage readPng(const std::string& path);
// Also empty when any pixel is not fully opaque.
PngImage readOpaquePng(const std::string& path);

}  // namespace support
