/*
 * Builds deterministic inputs for the effect tests, computing each texel, picture pixel and
 * checksum from integer coordinates or a seed. Texel maps are stored with 512 texels to a row
 * whatever their visible width, while a Picture is packed to its own width. The demo pictures go
 * from map to Picture to TGA file, or are painted straight into a Picture.
 */
#include "effect_fixtures.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fixtures {

void buildTablesOnce()
{
  // The vector doubles as the "already built" flag. It is static and never resized again, so the
  // global pointer into it stays valid until the program ends.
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
      // Distance from the texture's centre modulo 32, in bands 16 wide: distance 20 gives red 40,
      // distance 40 wraps to 8 and gives 230.
      const uint32_t ring = static_cast<uint32_t>(std::lround(std::sqrt(dx * dx + dy * dy))) & 31u;
      const uint32_t red = ring < 16 ? 230 : 40;
      const uint32_t green = static_cast<uint32_t>(((col + row) >> 3) & 1 ? 200 : 60);
      // Off the 64-texel grid lines blue is at most 127, so the lines at 255 stand out.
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
      // The border covers the ends of this ramp, so the red that shows runs from 4 at column 8 to
      // 250 at column 409.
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
  // Width must not exceed 512, or a row would spill into the next. Texel (300, 260) becomes red
  // 44, green 4, blue 0x83.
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
    // A xorshift step: the same seed repeats the same map, and seed 0 would stay 0 for every
    // texel.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    t = spreadPixel(x);
  }
  return map;
}

Frame::Frame(int pitch_, uint32_t fill) : pitch(pitch_), pixels(static_cast<size_t>(pitch_ * FRAME_HEIGHT), fill) {}

void writeTga(const std::string& path, const Picture& picture)
{
  // Bytes left at 0 mean no colour map and a bottom-left origin, which is why the rows below are
  // written last to first.
  std::vector<uint8_t> bytes(18, 0);
  bytes[2] = 2;  // uncompressed true colour
  // Sizes are stored low byte first: 686 becomes 0xAE, 0x02.
  bytes[12] = static_cast<uint8_t>(picture.width), bytes[13] = static_cast<uint8_t>(picture.width >> 8);
  bytes[14] = static_cast<uint8_t>(picture.height), bytes[15] = static_cast<uint8_t>(picture.height >> 8);
  bytes[16] = 24;
  for (int y = picture.height - 1; y >= 0; --y)
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t p = picture.pixels[static_cast<size_t>(y * picture.width + x)];
      bytes.push_back(static_cast<uint8_t>(p)), bytes.push_back(static_cast<uint8_t>(p >> 8));
      bytes.push_back(static_cast<uint8_t>(p >> 16));
    }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {
Picture pictureOfMap(const std::vector<SpreadTexel>& map, int width, int height)
{
  Picture p{width, height, {}};
  // Copying only the visible width leaves the poison columns out of the picture.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(packTexel(map[static_cast<size_t>(y * TEXTURE_SIDE + x)]));
  return p;
}
}  // namespace

// The directory must already exist, as opening a file does not create it.
std::string writeDemoPictures(const std::string& dir)
{
  writeTga(dir + "/amg1.tga", pictureOfMap(patternTexture(), TEXTURE_SIDE, TEXTURE_SIDE));
  writeTga(dir + "/biglogo.tga", pictureOfMap(patternBigLogo(), BIG_LOGO_WIDTH, BIG_LOGO_HEIGHT));
  Picture logo{LOGO_WIDTH, LOGO_HEIGHT, {}};
  for (int y = 0; y < LOGO_HEIGHT; ++y)
    for (int x = 0; x < LOGO_WIDTH; ++x) {
      const bool edge = x < 3 || x >= LOGO_WIDTH - 3 || y < 3 || y >= LOGO_HEIGHT - 3;
      // Division truncates towards zero, so x 3..5 also count as bar 0: the first bar spans 3..13,
      // the next 22..29.
      const bool letter = ((x - 6) / 8) % 2 == 0 && y >= 12 && y < 36;
      logo.pixels.push_back(edge ? 0x0000A800u : letter ? 0x00FF4020u : 0x00FF00FFu);  // half-tone, opaque, clear
    }
  writeTga(dir + "/logo.tga", logo);
  Picture credits{320, 686, {}};
  for (int y = 0; y < 686; ++y)
    for (int x = 0; x < 320; ++x) {
      const int line = y / 24, inLine = y % 24;
      const bool glyph = inLine >= 6 && inLine < 18 && x >= 40 + (line * 37) % 60 && x < 280 - (line * 23) % 80 &&
                         ((x / 6 + line) % 5 != 0) && ((x % 6) < 4);
      const uint32_t shade = static_cast<uint32_t>(128 + (y * 127) / 685);
      credits.pixels.push_back(y < 4 || y >= 682 ? 0x00FF0000u : glyph ? (shade << 16) | (shade << 8) | 255u : 0u);
    }
  writeTga(dir + "/credits2.tga", credits);
  return dir;
}

std::string freshDirectory(const std::string& name)
{
  // Test cases run as parallel processes: one directory per process.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()));
  // Clears what an earlier process with the same id left behind; a second call with the same name
  // also empties the first call's directory.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

uint64_t frameHash(const uint32_t* frame, int pitch)
{
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < FRAME_HEIGHT; ++y)
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      uint32_t p = frame[y * pitch + x];
      // Takes bytes lowest first by shifting, so the result does not depend on the machine's byte
      // order; columns past 320 are never hashed, so pitch does not affect it.
      for (int i = 0; i < 4; ++i, p >>= 8) h = (h ^ (p & 0xFFu)) * 1099511628211ull;
    }
  return h;
}

}  // namespace fixtures
