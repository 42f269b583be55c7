#include "platform/picture_fit.h"

#include <cstring>

namespace ptc {

namespace {

constexpr uint32_t RED_BLUE = 0xff00ffu;
constexpr uint32_t GREEN = 0xff00u;

// (a (256 - w) + b w + 128) / 256 per channel; red and blue share one multiply,
// their 16-bit sums never reach the other's bits.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w)
{
  const uint32_t keep = 256u - w;
  const uint32_t redBlue = (((a & RED_BLUE) * keep + (b & RED_BLUE) * w + 0x800080u) >> 8) & RED_BLUE;
  const uint32_t green = (((a & GREEN) * keep + (b & GREEN) * w + 0x8000u) >> 8) & GREEN;
  return redBlue | green;
}

// blend for whole rows, byte by byte: the same sums, which never pass 16 bits,
// in a loop that the compiler vectorises (the fourth byte, 0, blends to 0).
void blendRows(const uint8_t* upper, const uint8_t* lower, uint8_t* out, size_t bytes, uint32_t w)
{
  const auto take = static_cast<uint16_t>(w), keep = static_cast<uint16_t>(256u - w);
  for (size_t i = 0; i < bytes; ++i) {
    const auto sum = static_cast<uint16_t>(static_cast<unsigned>(upper[i] * keep + lower[i] * take) + 128u);
    out[i] = static_cast<uint8_t>(sum >> 8);
  }
}

// Output pixel i's two source pixels along an axis of size sourceSize enlarged
// by factor, and the weight of the second, for an output of outSize pixels.
void buildTaps(std::vector<PictureTap>& taps, int sourceSize, int factor, int outSize)
{
  const int64_t enlarged = int64_t{sourceSize} * factor;
  taps.resize(static_cast<size_t>(outSize));
  for (int i = 0; i < outSize; ++i) {
    // (i + 1/2) E / W - 1/2 in 1/256 of an enlarged pixel: ((2i + 1) E - W) 256 / 2W, rounded; the left edge clamps.
    const int64_t scaled = ((2 * int64_t{i} + 1) * enlarged - outSize) * 256;
    const int64_t at = scaled < 0 ? 0 : (scaled + outSize) / (2 * int64_t{outSize});
    int64_t pixel = at >> 8;
    auto weight = static_cast<uint32_t>(at & 255);
    if (pixel >= enlarged - 1) {  // the right edge clamps
      pixel = enlarged - 1;
      weight = 0;
    }
    const auto first = static_cast<int32_t>(pixel / factor), second = static_cast<int32_t>((pixel + 1) / factor);
    taps[static_cast<size_t>(i)] = {first, weight == 0 ? first : second, first == second ? 0u : weight};
  }
}

}  // namespace

bool preparePictureFit(PictureFit& fit, int width, int height, int kx, int ky, int outWidth, int outHeight)
{
  if (width < 1 || height < 1 || kx < 1 || ky < 1 || outWidth < 1 || outHeight < 1) {
    fit = PictureFit{};
    return false;
  }
  if (fit.width == width && fit.height == height && fit.kx == kx && fit.ky == ky && fit.outWidth == outWidth &&
      fit.outHeight == outHeight) {
    return true;
  }
  fit = PictureFit{};
  buildTaps(fit.columns, width, kx, outWidth);
  buildTaps(fit.rows, height, ky, outHeight);
  fit.across.resize(static_cast<size_t>(outWidth) * static_cast<size_t>(height));
  fit.width = width;
  fit.height = height;
  fit.kx = kx;
  fit.ky = ky;
  fit.outWidth = outWidth;
  fit.outHeight = outHeight;
  return true;
}

void fitPicture(PictureFit& fit, const uint32_t* source, std::ptrdiff_t pitch, uint32_t* destination)
{
  fitPicture(fit, source, pitch, destination, fit.outWidth);
}

void fitPicture(PictureFit& fit, const uint32_t* source, std::ptrdiff_t pitch, uint32_t* destination,
                std::ptrdiff_t destinationPitch)
{
  if (fit.outWidth < 1 || fit.outHeight < 1) {
    return;
  }
  const auto outWidth = static_cast<size_t>(fit.outWidth);
  // Across: every source row to the output's width.
  for (int y = 0; y < fit.height; ++y) {
    const uint32_t* in = source + y * pitch;
    uint32_t* out = fit.across.data() + static_cast<size_t>(y) * outWidth;
    for (const PictureTap& tap : fit.columns) {
      const uint32_t a = in[tap.first];
      *out++ = tap.weight == 0 ? a : blend(a, in[tap.second], tap.weight);
    }
  }
  // Down: each output row a copy of one row across, or the blend of two.
  uint32_t* out = destination;
  for (const PictureTap& tap : fit.rows) {
    const uint32_t* upper = fit.across.data() + static_cast<size_t>(tap.first) * outWidth;
    if (tap.weight == 0) {
      std::memcpy(out, upper, outWidth * sizeof(uint32_t));
    } else {
      const uint32_t* lower = fit.across.data() + static_cast<size_t>(tap.second) * outWidth;
      blendRows(reinterpret_cast<const uint8_t*>(upper), reinterpret_cast<const uint8_t*>(lower),
                reinterpret_cast<uint8_t*>(out), outWidth * sizeof(uint32_t), tap.weight);
    }
    out += destinationPitch;
  }
}

}  // namespace ptc
