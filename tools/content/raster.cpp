// Canvas operations (see raster.h).
#include "content/raster.h"

#include <algorithm>
#include <cmath>

namespace {

// One horizontal or vertical box pass with a running sum; reads outside are 0.
Mask boxPass(const Mask& in, int radius, bool horizontal)
{
  Mask out(in.width, in.height);
  const float norm = 1.0f / static_cast<float>(2 * radius + 1);
  const int lines = horizontal ? in.height : in.width;
  const int length = horizontal ? in.width : in.height;
  auto read = [&](int line, int i) { return horizontal ? in.get(i, line) : in.get(line, i); };
  for (int line = 0; line < lines; ++line) {
    float sum = 0;
    // Primes the window with all but its right edge. With radius 1 the sum starts as samples -1
    // and 0; each step adds i + 1, stores a third of the sum, then drops i - 1.
    for (int i = -radius; i < radius; ++i) sum += read(line, i);
    for (int i = 0; i < length; ++i) {
      sum += read(line, i + radius);
      (horizontal ? out.at(i, line) : out.at(line, i)) = sum * norm;
      sum -= read(line, i - radius);
    }
  }
  return out;
}

}  // namespace

// Three box blurs in a row come close to a Gaussian and reach 3 * radius pixels outward; coverage
// near the border fades, as outside counts as 0.
Mask blurMask(const Mask& mask, int radius)
{
  Mask m = mask;
  for (int pass = 0; pass < 3; ++pass) m = boxPass(boxPass(m, radius, true), radius, false);
  return m;
}

uint8_t toByte(float value)
{
  // Adding 0.5 makes the cast round to nearest: 0.5 becomes 128.
  const float scaled = std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f;
  return static_cast<uint8_t>(scaled);
}

uint32_t packRgb(Rgb c)
{
  return (static_cast<uint32_t>(toByte(c.r)) << 16) | (static_cast<uint32_t>(toByte(c.g)) << 8) |
         static_cast<uint32_t>(toByte(c.b));
}

std::vector<uint32_t> packImage(const Image& image)
{
  std::vector<uint32_t> out(image.px.size());
  std::transform(image.px.begin(), image.px.end(), out.begin(), packRgb);
  return out;
}

float smoothStep(float e0, float e1, float x)
{
  // e0 and e1 must differ, or this divides by zero.
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

float hashUnit(uint32_t x, uint32_t y, uint32_t seed)
{
  uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // The top 24 bits fit a float exactly, so the result stays below 1.
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}
