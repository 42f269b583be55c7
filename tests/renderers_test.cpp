// The texture renderers, the glow blobs and the overlay against slow,
// obvious references and the sample values of their descriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "effect_fixtures.h"
#include "effects/effects.h"
#include "effects/lit_texel.h"
#include "image/texel.h"
#include "tables/tables.h"

using fixtures::Frame;

namespace {

// 64-bit products, reduced to the 32-bit word at the end.
constexpr int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The shared screen-to-texture mapping; y * step is a 32-bit product, as the
// renderers form it by adding the step once per row.
struct Mapping {
  int32_t stepU, stepV, originU, originV;
  int32_t u(int x, int y) const
  {
    const int64_t stretched = int64_t{6} * (low32(int64_t{y} * stepV) / 5);
    return low32(originU + int64_t{x - centerX} * stepU - (stretched - int64_t{centerY} * stepV));
  }
  int32_t v(int x, int y) const
  {
    const int64_t stretched = int64_t{6} * (low32(int64_t{y} * stepU) / 5);
    return low32(originV + int64_t{x - centerX} * stepV + (stretched - int64_t{centerY} * stepU));
  }
};

uint32_t wholeMod512(int32_t c) { return static_cast<uint32_t>(static_cast<int64_t>(std::floor(c / 65536.0))) & 511u; }
uint32_t quarter(int32_t c) { return static_cast<uint32_t>(static_cast<int64_t>(std::floor(c / 16384.0))) & 3u; }

struct CenterScope {
  CenterScope(int32_t x, int32_t y) : oldX(centerX), oldY(centerY) { setCenter(x, y); }
  ~CenterScope() { setCenter(oldX, oldY); }
  int32_t oldX, oldY;
};

class Renderers : public ::testing::Test {
protected:
  static void SetUpTestSuite() { fixtures::buildTablesOnce(); }
};

struct RotoCase {
  int32_t stepU, stepV, originU, originV, cx, cy;
  int pitch;
};
const RotoCase ROTO_CASES[] = {
    {65536, 0, 0, 0, 160, 120, 320},
    {0, 0, 0x1234567, 0x7654321, 160, 120, 320},
    {-40000, 30000, -5, INT32_MAX, 160, 120, 336},
    {12345, -67890, INT32_MIN, 0x40000, 0, 0, 320},
    {196608, -131072, 0x00D50000, 0x00D40000, 37, 201, 320},
    {-65536 * 40, 65536 * 25, -0x10000, -0x4000, 159, 119, 400},
};

TEST_F(Renderers, RotozoomMatchesReference)
{
  const std::vector<SpreadTexel> map = fixtures::noiseMap(512, 7);
  for (const RotoCase& c : ROTO_CASES) {
    CenterScope center(c.cx, c.cy);
    Frame f(c.pitch);
    renderRotozoom(map.data(), f.data(), f.pitch, c.stepU, c.stepV, c.originU, c.originV);
    const Mapping m{c.stepU, c.stepV, c.originU, c.originV};
    int wrong = 0;
    for (int y = 0; y < FRAME_HEIGHT; ++y)
      for (int x = 0; x < FRAME_WIDTH; ++x) {
        const int32_t u = m.u(x, y), v = m.v(x, y);
        wrong += f.at(x, y) != filterTexel(map.data(), wholeMod512(u), wholeMod512(v), quarter(u), quarter(v));
      }
    EXPECT_EQ(wrong, 0) << "steps " << c.stepU << ", " << c.stepV << " centre " << c.cx << ", " << c.cy;
    // Nothing past the 320 columns of a row is written.
    for (int y = 0; y < FRAME_HEIGHT; ++y)
      for (int x = FRAME_WIDTH; x < c.pitch; ++x)
        ASSERT_EQ(f.pixels[static_cast<size_t>(y * c.pitch + x)], 0xDEADBEEFu);
  }
}

TEST_F(Renderers, RotozoomSamples)
{
  const std::vector<SpreadTexel> map = fixtures::noiseMap(512, 11);
  const uint32_t* m = map.data();
  // Zero steps: every pixel is the filtered colour at the origin (col 3, row 5, fx 2, fy 1).
  {
    Frame f;
    renderRotozoom(m, f.data(), f.pitch, 0, 0, 0x38000, 0x54000);
    const uint32_t expected = filterTexel(m, 3, 5, 2, 1);
    for (int y = 0; y < FRAME_HEIGHT; ++y)
      for (int x = 0; x < FRAME_WIDTH; ++x) ASSERT_EQ(f.at(x, y), expected) << x << ", " << y;
  }
  // Pixel (centerX, 100) shows the origin exactly, whatever the steps.
  for (const RotoCase& c : ROTO_CASES) {
    Frame f;
    renderRotozoom(m, f.data(), f.pitch, c.stepU, c.stepV, 0x01238000, 0x0456C000);
    EXPECT_EQ(f.at(160, 100), filterTexel(m, 0x123, 0x56, 2, 3)) << c.stepU << ", " << c.stepV;
  }
  // A coordinate of -1/4 texel reads the cell of column 511 with fraction 3.
  {
    Frame f;
    renderRotozoom(m, f.data(), f.pitch, 0, 0, -0x4000, 0);
    EXPECT_EQ(f.at(0, 0), filterTexel(m, 511, 0, 3, 0));
  }
}

struct ChannelCase {
  int angle[3], zoom[3];
  int32_t originU, originV, cx, cy;
};

TEST_F(Renderers, ChannelRotozoomMatchesReference)
{
  const ChannelCase cases[] = {
      {{0, 0, 0}, {256, 256, 256}, 0x00D50000, 0x00D40000, 160, 120},
      {{100, 130, 160}, {300, 280, 260}, 0x123456, -0x654321, 160, 120},
      {{3599, 1800, 900}, {0, -512, 4000}, INT32_MIN, INT32_MAX, 0, 0},
      {{2700, 450, 1234}, {100000, 7, 256}, 0x7FFF0000, 0x10000, 300, 10},
  };
  const std::vector<SpreadTexel> map = fixtures::noiseMap(512, 3);
  for (const ChannelCase& c : cases) {
    CenterScope center(c.cx, c.cy);
    Frame f(330);
    renderChannelRotozoom(map.data(), f.data(), f.pitch, c.angle[0], c.zoom[0], c.angle[1], c.zoom[1], c.angle[2],
                          c.zoom[2], c.originU, c.originV);
    Mapping layer[3];
    for (int i = 0; i < 3; ++i)
      layer[i] = {low32(int64_t{cosTable[c.angle[i]]} * c.zoom[i]) >> 8,
                  low32(int64_t{sinTable[c.angle[i]]} * c.zoom[i]) >> 8, c.originU, c.originV};
    int wrong = 0;
    for (int y = 0; y < FRAME_HEIGHT; ++y)
      for (int x = 0; x < FRAME_WIDTH; ++x) {
        uint32_t channel[3];
        for (int i = 0; i < 3; ++i) {
          const SpreadTexel t = map[wholeMod512(layer[i].v(x, y)) * 512 + wholeMod512(layer[i].u(x, y))];
          channel[i] = (t >> (20 - 10 * i)) & 0xFFu;
        }
        wrong += f.at(x, y) != ((channel[0] << 16) | (channel[1] << 8) | channel[2]);
      }
    EXPECT_EQ(wrong, 0) << "angles " << c.angle[0] << ", " << c.angle[1] << ", " << c.angle[2];
  }
}

TEST_F(Renderers, ChannelRotozoomSamples)
{
  // Guard bits never reach the output: texels with every bit set give white.
  const std::vector<SpreadTexel> full(512 * 512, 0xFFFFFFFFu);
  Frame f;
  renderChannelRotozoom(full.data(), f.data(), f.pitch, 10, 300, 20, 310, 30, 320, 0, 0);
  for (uint32_t p : f.pixels) ASSERT_EQ(p, 0x00FFFFFFu);
  // A zoom of 0 paints its channel with the texel at the origin everywhere.
  const std::vector<SpreadTexel> map = fixtures::noiseMap(512, 5);
  renderChannelRotozoom(map.data(), f.data(), f.pitch, 0, 256, 450, 0, 900, 256, 0x00050000, 0x00090000);
  const uint32_t green = map[9 * 512 + 5] & 0x3FC00u;
  for (int y = 0; y < FRAME_HEIGHT; ++y)
    for (int x = 0; x < FRAME_WIDTH; ++x) ASSERT_EQ((f.at(x, y) >> 8) & 0xFF, green >> 10) << x << ", " << y;
}

// Per-row factors of the warped rotozoom, formed as described: depth A from
// the pulse, waves from the warp table, 18 angle steps per row.
struct WarpRow {
  int32_t kR, kG, kB;
};
WarpRow warpRow(int y, int warpPhase, int swellPhase, int light)
{
  const int w0 = warpPhase % 3600;
  const int64_t a = pulseTable[swellPhase % 3600] >> 1;
  const int w = warpTable[w0] + 18 * y;
  auto k = [&](int angle) { return static_cast<int32_t>((light * (((cosTable[angle % 3600] * a) >> 24) + 256)) >> 8); };
  return {k(w), k(w + w0), k(w + 2 * w0)};
}

struct WarpCase {
  int32_t stepU, stepV, originU, originV;
  int warpPhase, swellPhase, light;
  int32_t cx, cy;
};

TEST_F(Renderers, WarpedRotozoomMatchesReference)
{
  const WarpCase cases[] = {
      {60000, 9000, 0x00D50000, 0x00D40000, 0, 0, 256, 160, 120},
      {60000, 9000, 0x00D50000, 0x00D40000, 0, 0, 100, 160, 120},
      {-30000, 45000, 0x123456, 0x654321, 7200, 1800, 256, 160, 120},
      {70000, -20000, -0x1000, INT32_MAX, 1234, 900, 200, 80, 60},
      {100000, 100000, 0, 0, 14400, 2880, 128, 0, 0},
  };
  const std::vector<SpreadTexel> map = fixtures::noiseMap(512, 13);
  for (const WarpCase& c : cases) {
    CenterScope center(c.cx, c.cy);
    Frame f;
    renderWarpedRotozoom(map.data(), f.data(), f.pitch, c.stepU, c.stepV, c.originU, c.originV, c.warpPhase,
                         c.swellPhase, c.light);
    const Mapping m{c.stepU, c.stepV, c.originU, c.originV};
    int64_t driftU = 0, driftV = 0;
    int wrong = 0;
    for (int y = 0; y < FRAME_HEIGHT; ++y) {
      const WarpRow k = warpRow(y, c.warpPhase, c.swellPhase, c.light);
      for (int x = 0; x < FRAME_WIDTH; ++x) {
        const int32_t u = low32(m.u(x, y) + driftU), v = low32(m.v(x, y) + driftV);
        const uint32_t s = filterTexelSum16(map.data(), wholeMod512(u), wholeMod512(v), quarter(u), quarter(v));
        wrong += f.at(x, y) !=
                 lightSum16(s, static_cast<uint32_t>(k.kR), static_cast<uint32_t>(k.kG), static_cast<uint32_t>(k.kB));
      }
      driftU += (k.kB - k.kG - k.kR + 256) * 256;
      driftV += (k.kG - k.kB - k.kR + 256) * 256;
    }
    EXPECT_EQ(wrong, 0) << "warp " << c.warpPhase << " swell " << c.swellPhase << " light " << c.light;
  }
}

TEST_F(Renderers, WarpedRotozoomSamples)
{
  const std::vector<SpreadTexel> map = fixtures::noiseMap(512, 17);
  Frame f;
  // Light 0 is black whatever the rest.
  renderWarpedRotozoom(map.data(), f.data(), f.pitch, 50000, -7000, 0x1230000, 0x4560000, 999, 1800, 0);
  for (uint32_t p : f.pixels) ASSERT_EQ(p, 0u);
  // No swell and full light: the plain blend, sum / 16 per channel, no drift;
  // a texel at fx = fy = 0 keeps its own colour.
  renderWarpedRotozoom(map.data(), f.data(), f.pitch, 65536, 0, 0x00400000, 0x00300000, 0, 7200, 256);
  const Mapping m{65536, 0, 0x00400000, 0x00300000};
  for (int y = 0; y < FRAME_HEIGHT; ++y)
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const int32_t u = m.u(x, y), v = m.v(x, y);
      const uint32_t s = filterTexelSum16(map.data(), wholeMod512(u), wholeMod512(v), quarter(u), quarter(v));
      const uint32_t plain = (((s >> 24) & 0xFF) << 16) | (((s >> 14) & 0xFF) << 8) | ((s >> 4) & 0xFF);
      ASSERT_EQ(f.at(x, y), plain) << x << ", " << y;
    }
  EXPECT_EQ(f.at(160, 100), packTexel(map[0x30 * 512 + 0x40]));
}

struct LightCase {
  uint32_t sum, kR, kG, kB, pixel;
};

TEST(LightSum16, SaturationTable)
{
  const LightCase cases[] = {
      {spreadPixel(0xFF0000) << 4, 383, 256, 256, 0xFF7D7F},  // red 381 spills, green 125, blue 126
      {spreadPixel(0x00FF00) << 4, 256, 383, 256, 0x00FF7E},  // green 381 spills into blue
      {spreadPixel(0x0000FF) << 4, 256, 256, 383, 0x0000FF},  // blue 381 clips
      {0xFF3FCFF0, 256, 256, 256, 0xFFFFFF},                  // white, vertical-only blend
      {0xFE3F8FE0, 256, 256, 256, 0xFEFEFE},                  // white, any other blend
      {spreadPixel(0x804020) << 4, 256, 256, 256, 0x804020},
      {spreadPixel(0x804020) << 4, 128, 128, 128, 0x402010},
      {spreadPixel(0x804020) << 4, 0, 0, 0, 0},
  };
  for (const LightCase& c : cases)
    EXPECT_EQ(lightSum16(c.sum, c.kR, c.kG, c.kB), c.pixel)
        << std::hex << c.sum << std::dec << " k " << c.kR << ", " << c.kG << ", " << c.kB;
  // Bits 24..31 stay clear for any sum and factors up to 1023.
  uint32_t x = 99;
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    const uint32_t s = x & 0xFFCFF3FCu;  // channel sums in spread layout, multiples of 4
    ASSERT_EQ(lightSum16(s, (x >> 3) & 1023, (x >> 9) & 1023, (x >> 17) & 1023) >> 24, 0u) << std::hex << x;
  }
}

// Logo zoom: the mapping with the 418 x 266 bounds, cells 0..416 x 0..264.
struct LogoCase {
  int32_t scale, logoX, logoY;
};

TEST_F(Renderers, LogoZoomMatchesReference)
{
  // clang-format off
  const LogoCase cases[] = {
      {328704, 212, 138}, {7 * 1024, 212, 138}, {65536, 0, 0}, {65536, 417, 265}, {16384, 0, 0},
      {0, 100, 100},      {-65536, 212, 138},   {-1024, 5, 260}, {INT32_MIN, 1, 1}, {99999, -3000, 40000},
  };
  // clang-format on
  const std::vector<SpreadTexel> map = fixtures::positionMap(418, 266);
  for (const LogoCase& c : cases) {
    Frame f(352);
    renderLogoZoom(map.data(), f.data(), f.pitch, c.scale, c.logoX, c.logoY);
    int wrong = 0;
    for (int y = 0; y < FRAME_HEIGHT; ++y)
      for (int x = 0; x < FRAME_WIDTH; ++x) {
        const int32_t u = low32(int64_t{x - 160} * c.scale);
        const int32_t v = low32(int64_t{6} * (low32(int64_t{y} * c.scale) / 5) - int64_t{120} * c.scale);
        const int64_t col = c.logoX + static_cast<int64_t>(std::floor(u / 65536.0));
        const int64_t row = c.logoY + static_cast<int64_t>(std::floor(v / 65536.0));
        const uint32_t expected = col < 0 || col > 416 || row < 0 || row > 264
                                      ? 0u
                                      : filterTexel(map.data(), static_cast<uint32_t>(col), static_cast<uint32_t>(row),
                                                    quarter(u), quarter(v));
        wrong += f.at(x, y) != expected;
      }
    EXPECT_EQ(wrong, 0) << "scale " << c.scale << " focus " << c.logoX << ", " << c.logoY;
  }
}

TEST_F(Renderers, LogoZoomSamples)
{
  const std::vector<SpreadTexel> map = fixtures::positionMap(418, 266);
  Frame f;
  struct Probe {
    LogoCase params;
    int x, y;
    uint32_t pixel;
  };
  // clang-format off
  const Probe probes[] = {
      {{328704, 212, 138}, 160, 100, fixtures::positionPixel(212, 138)},  // the centre point, unfiltered
      {{65536, 0, 0}, 160, 100, fixtures::positionPixel(0, 0)},
      {{65536, 0, 0}, 159, 100, 0},                                        // column -1
      {{65536, 417, 100}, 160, 100, 0},                                    // column 417 exists but is no cell
      {{65536, 416, 100}, 160, 100, fixtures::positionPixel(416, 100)},
      {{65536, 100, 265}, 160, 100, 0},
      {{65536, 100, 264}, 160, 100, fixtures::positionPixel(100, 264)},
      {{16384, 0, 0}, 159, 100, 0},                                        // a quarter texel left of column 0
      {{16384, 0, 10}, 161, 100, packQuarter(3 * map[10 * 512] + map[10 * 512 + 1])},
      {{0, 50, 60}, 0, 0, fixtures::positionPixel(50, 60)},                // scale 0: one texel everywhere
      {{0, 50, 60}, 319, 199, fixtures::positionPixel(50, 60)},
      {{-65536, 212, 138}, 170, 100, fixtures::positionPixel(202, 138)},  // half a turn
      {{-65536, 212, 138}, 150, 100, fixtures::positionPixel(222, 138)},
  };
  // clang-format on
  for (const Probe& p : probes) {
    renderLogoZoom(map.data(), f.data(), f.pitch, p.params.scale, p.params.logoX, p.params.logoY);
    EXPECT_EQ(f.at(p.x, p.y), p.pixel) << "scale " << p.params.scale << " focus " << p.params.logoX << ", "
                                       << p.params.logoY << " pixel " << p.x << ", " << p.y;
  }
  // At the first scale the logo covers about 83 x 44 pixels around (160, 100).
  renderLogoZoom(map.data(), f.data(), f.pitch, 328704, 212, 138);
  int left = 320, right = -1, top = 200, bottom = -1;
  for (int y = 0; y < FRAME_HEIGHT; ++y)
    for (int x = 0; x < FRAME_WIDTH; ++x)
      if (f.at(x, y) != 0)
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_NEAR(right - left + 1, 83, 1);
  EXPECT_NEAR(bottom - top + 1, 44, 1);
}

// Glow blobs against a per-pixel reference with 64-bit products reduced to 32 bits.
TEST_F(Renderers, GlowBlobsMatchReference)
{
  const GlowBlob cases[][4] = {
      {{162, 139, 15}, {158, 139, -11}, {159, 139, -11}, {163, 139, 15}},
      {{142, 139, 302}, {200, 70, 421}, {100, 120, 296}, {259, 60, 288}},
      {{150, 100, 2900}, {150, 101, 2900}, {60, 139, -2000}, {259, 139, 1}},  // sums past the 32-bit range
  };
  for (const auto& blobs : cases) {
    Frame f;
    renderGlowBlobs(f.data(), blobs);
    int wrong = 0;
    for (int y = 0; y < FRAME_HEIGHT; ++y)
      for (int x = 0; x < FRAME_WIDTH; ++x) {
        int32_t p[4];
        for (int i = 0; i < 4; ++i)
          p[i] =
              low32(int64_t{invDistTable[std::abs(blobs[i].y - y) * 512 + std::abs(blobs[i].x - x)]} * blobs[i].weight);
        auto sh = [](int64_t v, int n) { return static_cast<int32_t>(std::floor(static_cast<double>(v) / (1 << n))); };
        auto pair = [&](int a, int b) { return low32(int64_t{p[a]} + p[b]); };
        const int32_t ch[3] = {sh(pair(0, 1), 15) + sh(pair(2, 3), 19),
                               sh(pair(1, 2), 18) + sh(p[3], 15) + sh(p[0], 17),
                               sh(pair(1, 3), 17) + sh(p[2], 15) + sh(p[0], 19)};
        uint32_t pixel = 0;
        for (int32_t c : ch) pixel = (pixel << 8) | static_cast<uint32_t>(std::min(std::abs(c), 255));
        wrong += f.at(x, y) != pixel;
      }
    EXPECT_EQ(wrong, 0) << "blob 0 at " << blobs[0].x << ", " << blobs[0].y;
  }
}

// The logo's green byte keys each pixel.
TEST(Overlay, KeyTable)
{
  struct Key {
    uint32_t logo, frame, result;
  };
  // clang-format off
  const Key keys[] = {
      {0x00FF00FF, 0x00123456, 0x00123456},  // green 0: transparent, not magenta
      {0x00000000, 0xFF123456, 0x00123456},  // transparent keeps only red, green, blue
      {0x0000A800, 0x00000000, 0x00808080},  // half-tone over black
      {0x0000A800, 0x00FFFFFF, 0x00FFFFFF},  // half-tone over white
      {0x00FFA8FF, 0xFF816243, 0x00C0B1A1},  // half-tone whatever red and blue
      {0x0000A900, 0x00FFFFFF, 0x0000A900},  // any other green is opaque
      {0xFF123456, 0x00ABCDEF, 0x00123456},
      {0x00000100, 0x00ABCDEF, 0x00000100},
  };
  // clang-format on
  for (const Key& k : keys) {
    Frame f(320, k.frame);
    std::vector<uint32_t> logo(LOGO_WIDTH * LOGO_HEIGHT, k.logo);
    overlayLogo(f.data() + LOGO_TOP * f.pitch + LOGO_LEFT, logo.data(), f.pitch, LOGO_WIDTH);
    EXPECT_EQ(f.at(250, 170), k.result) << std::hex << "logo " << k.logo << " frame " << k.frame;
  }
}

TEST(Overlay, CoversTheCornerOnly)
{
  constexpr int logoPitch = 96;
  std::vector<uint32_t> logo(logoPitch * LOGO_HEIGHT, 0x00FFFFFF);  // beyond column 85: never read as a pixel
  for (int y = 0; y < LOGO_HEIGHT; ++y)
    for (int x = 0; x < LOGO_WIDTH; ++x)
      logo[static_cast<size_t>(y * logoPitch + x)] =
          0x00000100u | (static_cast<uint32_t>(y) << 16) | static_cast<uint32_t>(x);
  Frame f(344, 0x00445566);
  overlayLogo(f.data() + LOGO_TOP * f.pitch + LOGO_LEFT, logo.data(), f.pitch, logoPitch);
  EXPECT_EQ(f.at(234, 153), 0x00000100u);
  EXPECT_EQ(f.at(319, 199), 0x002E0155u);  // logo pixel (85, 46)
  EXPECT_EQ(f.at(233, 199), 0x00445566u);
  EXPECT_EQ(f.at(319, 152), 0x00445566u);
  int touched = 0;
  for (size_t i = 0; i < f.pixels.size(); ++i) touched += f.pixels[i] != 0x00445566u;
  EXPECT_EQ(touched, LOGO_WIDTH * LOGO_HEIGHT);
}

}  // namespace
