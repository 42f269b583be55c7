// Floating-point canvases for the generated pictures: colour images and
// coverage masks, the few operations the pictures are made of, and the
// conversion to 0x00RRGGBB pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Rgb {
  float r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb mix(Rgb a, Rgb b, float t) { return a * (1 - t) + b * t; }

// Colour picture, channels 0..1, rows from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> px;
  Image(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * static_cast<size_t>(h)) {}
  Rgb& at(int x, int y) { return px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// Coverage 0..1 per pixel; reads outside are 0.
struct Mask {
  int width = 0, height = 0;
  std::vector<float> v;
  Mask(int w, int h) : width(w), height(h), v(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f) {}
  float& at(int x, int y) { return v[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  float get(int x, int y) const
  {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return v[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

// Three passes of a box blur of the given radius: close to a Gaussian.
Mask blurMask(const Mask& mask, int radius);

// Channel value 0..1 to a byte, rounded and clamped.
uint8_t toByte(float value);
uint32_t packRgb(Rgb c);
std::vector<uint32_t> packImage(const Image& image);

// Smooth Hermite step from 0 at e0 to 1 at e1.
float smoothStep(float e0, float e1, float x);

// Integer hash to 0..1, for repeatable noise without a random generator.
float hashUnit(uint32_t x, uint32_t y, uint32_t seed);
