/*
 * Decodes a PNG through libpng's two-step read into 8-bit RGBA bytes, then packs four bytes to a
 * pixel; readOpaquePng builds on that and clears the alpha byte.
 */
#include "support/png_image.h"

#include <png.h>

namespace support {

PngImage readPng(const std::string& path)
{
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
    png_image_free(&png);
    return {};
  }
  PngImage image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  image.pixels.reserve(bytes.size() / 4);
  // The hex bytes 10 20 30 FF become 0xFF102030.
  for (size_t i = 0; i + 3 < bytes.size(); i += 4)
    image.pixels.push_back(uint32_t{bytes[i + 3]} << 24 | uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 |
                           bytes[i + 2]);
  return image;
}

PngImage readOpaquePng(const std::string& path)
{
  PngImage image = readPng(path);
  for (uint32_t& p : image.pixels) {
    // One pixel below full alpha discards the whole picture.
    if (p >> 24 != 0xFFu) return {};
    p &= 0x00FFFFFFu;
  }
  return image;
}

}  // namespace support
