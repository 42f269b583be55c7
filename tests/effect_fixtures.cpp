#include "effect_fixtures.h"

#include <cmath>

namespace fixtures {

void buildTablesOnce()
{
  static std::vector<int32_t> storage;
  if (!storage.empty()) return;
  storage.resize(INV_DIST_BYTES / sizeof(int32_t));
  invDistTable = storage.data();
  buildTables();
}

std::vector<SpreadTexel> patternTexture()
{
  std::vector<SpreadTexel> map(TEXTURE_SIDE * TEXTURE_SIDE);
  for (int row = 0; row < TEXTURE_SIDE; ++row)
    for (int col = 0; col < TEXTURE_SIDE; ++col) {
      const int dx = col - 256, dy = row - 256;
      const uint32_t ring = static_cast<uint32_t>(std::lround(std::sqrt(dx * dx + dy * dy))) & 31u;
      const uint32_t red = ring < 16 ? 230 : 40;
      const uint32_t green = static_cast<uint32_t>(((col + row) >> 3) & 1 ? 200 : 60);
      const uint32_t blue = (col & 63) == 0 || (row & 63) == 0 ? 255 : static_cast<uint32_t>(col & 0xFF) / 2;
      map[static_cast<size_t>(row * TEXTURE_SIDE + col)] = spreadPixel((red << 16) | (green << 8) | blue);
    }
  return map;
}

std::vector<SpreadTexel> patternBigLogo()
{
  std::vector<SpreadTexel> map(BIG_LOGO_HEIGHT * TEXTURE_SIDE, spreadPixel(POISON_PIXEL));
  for (int row = 0; row < BIG_LOGO_HEIGHT; ++row)
    for (int col = 0; col < BIG_LOGO_WIDTH; ++col) {
      uint32_t pixel = (static_cast<uint32_t>(col * 255 / 417) << 16) | static_cast<uint32_t>(row * 255 / 265);
      const bool border = col < 8 || col >= 410 || row < 8 || row >= 258;
      const bool block = ((col / 24) % 2 == 1) && ((row / 40) % 2 == 1);
      if (border) pixel = 0xFFFFFF;
      else if (block) pixel = 0xF0C020;
      map[static_cast<size_t>(row * TEXTURE_SIDE + col)] = spreadPixel(pixel);
    }
  return map;
}

std::vector<SpreadTexel> positionMap(int width, int height)
{
  std::vector<SpreadTexel> map(static_cast<size_t>(height * TEXTURE_SIDE), spreadPixel(POISON_PIXEL));
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      map[static_cast<size_t>(row * TEXTURE_SIDE + col)] =
          spreadPixel(positionPixel(static_cast<uint32_t>(col), static_cast<uint32_t>(row)));
  return map;
}

std::vector<SpreadTexel> noiseMap(int height, uint32_t seed)
{
  std::vector<SpreadTexel> map(static_cast<size_t>(height * TEXTURE_SIDE));
  uint32_t x = seed;
  for (SpreadTexel& t : map) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    t = spreadPixel(x);
  }
  return map;
}

Frame::Frame(int pitch_, uint32_t fill) : pitch(pitch_), pixels(static_cast<size_t>(pitch_ * FRAME_HEIGHT), fill) {}

uint64_t frameHash(const uint32_t* frame, int pitch)
{
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < FRAME_HEIGHT; ++y)
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      uint32_t p = frame[y * pitch + x];
      for (int i = 0; i < 4; ++i, p >>= 8) h = (h ^ (p & 0xFFu)) * 1099511628211ull;
    }
  return h;
}

}  // namespace fixtures
