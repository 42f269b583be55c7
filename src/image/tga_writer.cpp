// Picture writer (see tga_writer.h).
#include "image/tga_writer.h"

#include <cassert>
#include <cstdio>

#include "platform/files.h"

namespace {

constexpr size_t HEADER_SIZE = 18;
constexpr uint8_t IMAGE_TYPE_TRUE_COLOUR = 2;
constexpr uint8_t BITS_PER_PIXEL = 24;

// Low byte first: a width of 640 (0x0280) is stored as 0x80, then 0x02.
void putLe16(std::vector<uint8_t>& out, size_t at, int value)
{
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

std::vector<uint8_t> encodeTga(int width, int height, const std::vector<uint32_t>& pixels)
{
  assert(width > 0 && width <= 0xFFFF && height > 0 && height <= 0xFFFF);
  const auto w = static_cast<size_t>(width);
  const auto h = static_cast<size_t>(height);
  assert(pixels.size() == w * h);

  // The zero fill supplies every header byte not set below, including the zero identification
  // length and colour map type, so pixels start right at byte 18, where the loader seeks.
  std::vector<uint8_t> out(HEADER_SIZE + w * h * 3, 0);
  out[2] = IMAGE_TYPE_TRUE_COLOUR;
  putLe16(out, 12, width);
  putLe16(out, 14, height);
  out[16] = BITS_PER_PIXEL;
  out[17] = 0;  // no alpha bits, origin bottom-left

  size_t at = HEADER_SIZE;
  // The test reads row before the decrement, so the unsigned index runs from h - 1 down to 0 and
  // ends without wrapping.
  for (size_t row = h; row-- > 0;) {
    const uint32_t* src = pixels.data() + row * w;
    for (size_t x = 0; x < w; ++x) {
      // Blue goes first; bits 24-31 of the pixel are dropped.
      out[at++] = static_cast<uint8_t>(src[x] & 0xFF);
      out[at++] = static_cast<uint8_t>((src[x] >> 8) & 0xFF);
      out[at++] = static_cast<uint8_t>((src[x] >> 16) & 0xFF);
    }
  }
  return out;
}

bool writeTga(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels, std::string* why)
{
  const std::vector<uint8_t> bytes = encodeTga(width, height, pixels);
  // With an item size of 1, fwrite returns the bytes written, so a short write compares unequal
  // and reports failure.
  return writeWholeFile(
      path, false, [&](std::FILE* file) { return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(); },
      why);
}
