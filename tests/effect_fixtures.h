// Shared inputs of the effect tests: the lookup tables, synthetic texel maps
// and frames, and a frame checksum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "image/texel.h"
#include "tables/tables.h"

namespace fixtures {

// Builds the tables once per test program (invDistTable on the heap).
void buildTablesOnce();

// Maps of exactly the demo's sizes, so that a read past them trips the
// address sanitizer.
constexpr int TEXTURE_SIDE = 512;
constexpr int BIG_LOGO_WIDTH = 418;
constexpr int BIG_LOGO_HEIGHT = 266;

// A texture with structure in every channel: rings, diagonal stripes and a
// grid, so that rotation, zoom and channel splits show in a contact sheet.
std::vector<SpreadTexel> patternTexture();
// A big logo: a bright frame, letters of blocks and a gradient; columns 418..511
// hold a poison value that no frame may show.
std::vector<SpreadTexel> patternBigLogo();
inline constexpr uint32_t POISON_PIXEL = 0x00FF00FF;
// Texel holding its own position: red = col & 0xFF, green = row & 0xFF,
// blue = 0x80 | (col >> 8) | (row >> 8) << 1 (never 0, so never black).
constexpr uint32_t positionPixel(uint32_t col, uint32_t row)
{
  return ((col & 0xFFu) << 16) | ((row & 0xFFu) << 8) | 0x80u | (col >> 8) | ((row >> 8) << 1);
}
// Columns width..511 hold the poison value.
std::vector<SpreadTexel> positionMap(int width, int height);
// Pseudo-random texels (fixed seed).
std::vector<SpreadTexel> noiseMap(int height, uint32_t seed);

// A 320 x 200 frame in a buffer of the given pitch, filled with a sentinel.
struct Frame {
  explicit Frame(int pitch = FRAME_WIDTH, uint32_t fill = 0xDEADBEEF);
  uint32_t* data() { return pixels.data(); }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y * pitch + x)]; }
  int pitch;
  std::vector<uint32_t> pixels;
};

// Pictures: 0x00RRGGBB pixels, top row first.
struct Picture {
  int width, height;
  std::vector<uint32_t> pixels;
};
// An uncompressed 24-bit TGA file of the picture, rows from the bottom up.
void writeTga(const std::string& path, const Picture& picture);
// The four pictures of the demo, of the right names and sizes, made from the
// patterns above: amg1 (texture), biglogo, logo (with transparent, half-tone
// and opaque keys) and credits2 (bars of text-like blocks). Returns dir.
std::string writeDemoPictures(const std::string& dir);
// A fresh empty directory under the system's temporary one.
std::string freshDirectory(const std::string& name);

// FNV-1a over the 320 x 200 pixels of a frame.
uint64_t frameHash(const uint32_t* frame, int pitch);

}  // namespace fixtures
