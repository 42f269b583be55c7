// Spread texels and the blend kernels: the known values of uniform maps, the
// round trip of packing, wrap-around at the map edges, and every kernel
// against a slow per-channel reference on random texels.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/texel.h"

namespace {

constexpr size_t MAP_TEXELS = size_t(TEXEL_MAP_STRIDE) * 512;

std::vector<SpreadTexel> uniformMap(uint32_t pixel) { return std::vector<SpreadTexel>(MAP_TEXELS, spreadPixel(pixel)); }

TEST(SpreadTexel, LayoutAndRoundTrip)
{
  const struct {
    uint32_t pixel;
    SpreadTexel texel;
    // clang-format off
  } cases[] = {
      {0x000000u, 0x00000000u}, {0xFFFFFFu, 0x0FF3FCFFu}, {0xFF0000u, 0x0FF00000u}, {0x00FF00u, 0x0003FC00u},
      {0x0000FFu, 0x000000FFu}, {0x010203u, 0x00100803u}, {0xFF123456u, 0x0120D056u}, {0x80808080u, 0x08020080u},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(spreadPixel(c.pixel), c.texel) << std::hex << c.pixel;
    EXPECT_EQ(packTexel(c.texel), c.pixel & 0xFFFFFFu) << std::hex << c.pixel;
  }
  // Every 24-bit colour, and the top byte ignored.
  for (uint32_t p = 0; p < (1u << 24); p += 7) {
    const uint32_t q = p | (p * 2654435761u & 0xFF000000u);
    const SpreadTexel t = spreadPixel(q);
    ASSERT_EQ(t & ~0x0FF3FCFFu, 0u) << std::hex << q;  // guard bits clear
    ASSERT_EQ(packTexel(t), p) << std::hex << q;
  }
}

// Known values of uniform maps in all 16 quarter positions: the one-axis
// cases are exact, the two-axis cases lose up to the two lowest bits of each term.
TEST(FilterTexel, UniformMaps)
{
  const struct {
    uint32_t colour, oneAxis, twoAxis;
  } cases[] = {
      {0xFFFFFFu, 0xFFFFFFu, 0xFEFEFEu},
      {0x030303u, 0x030303u, 0x020202u},
      {0x000000u, 0x000000u, 0x000000u},
  };
  for (const auto& c : cases) {
    const std::vector<SpreadTexel> map = uniformMap(c.colour);
    for (uint32_t fx = 0; fx < 4; ++fx)
      for (uint32_t fy = 0; fy < 4; ++fy) {
        const uint32_t expected = (fx == 0 || fy == 0) ? c.oneAxis : c.twoAxis;
        for (uint32_t col : {0u, 200u, 511u})
          EXPECT_EQ(filterTexel(map.data(), col, 511u - col, fx, fy), expected)
              << std::hex << c.colour << " fx " << fx << " fy " << fy << " col " << std::dec << col;
      }
  }
}

// The sums of weight 16 of uniform maps: vertical-only cases add whole texels,
// every other case masked terms.
TEST(FilterTexelSum16, UniformMaps)
{
  const struct {
    uint32_t colour, verticalOnly, other;
  } cases[] = {
      {0xFFFFFFu, 0xFF3FCFF0u, 0xFE3F8FE0u},
      {0x000000u, 0x00000000u, 0x00000000u},
  };
  for (const auto& c : cases) {
    const std::vector<SpreadTexel> map = uniformMap(c.colour);
    for (uint32_t fx = 0; fx < 4; ++fx)
      for (uint32_t fy = 0; fy < 4; ++fy)
        EXPECT_EQ(filterTexelSum16(map.data(), 511u, 0u, fx, fy), fx == 0 ? c.verticalOnly : c.other)
            << std::hex << c.colour << " fx " << fx << " fy " << fy;
  }
}

// The reference: the sixteen positions with their texel roles, worked out per
// channel in plain integers. Roles: near (weight 12, 6 or 9 texel), far, and
// for the four-texel forms the second near texel / row neighbour and the rest.
uint32_t channel(SpreadTexel t, int shift) { return (t >> shift) & 0xFFu; }
constexpr int SHIFTS[3] = {0, 10, 20};  // blue, green, red in spread layout

struct Cell {
  uint32_t tl, tr, bl, br;
};

// Per-channel sum of weight 16 for one channel value of each texel, exactly as
// each position rounds: vertical-only exact, the rest on terms floor(k c / 4).
uint32_t referenceSum16(uint32_t fx, uint32_t fy, Cell c)
{
  const auto q = [](uint32_t k, uint32_t v) { return k * v / 4; };  // floor(k v / 4)
  if (fx == 0) {
    switch (fy) {
    case 0: return 16 * c.tl;
    case 1: return 4 * (3 * c.tl + c.bl);
    case 2: return 8 * (c.tl + c.bl);
    default: return 4 * (c.tl + 3 * c.bl);
    }
  }
  if (fy == 0) {
    switch (fx) {
    case 1: return 16 * (q(3, c.tl) + q(1, c.tr));
    case 2: return 16 * (q(2, c.tl) + q(2, c.tr));
    default: return 16 * (q(1, c.tl) + q(3, c.tr));
    }
  }
  if (fy == 2) {
    switch (fx) {
    case 1: return 8 * (q(3, c.tl) + q(3, c.bl) + q(1, c.tr) + q(1, c.br));
    case 2: return 8 * (q(2, c.tl) + q(2, c.bl) + q(2, c.tr) + q(2, c.br));
    default: return 8 * (q(3, c.tr) + q(3, c.br) + q(1, c.tl) + q(1, c.bl));
    }
  }
  if (fx == 2) {  // even form: near row weight 6 each, far row 2 each
    const bool top = fy == 1;
    const uint32_t n1 = top ? c.tl : c.bl, n2 = top ? c.tr : c.br, f1 = top ? c.bl : c.tl, f2 = top ? c.br : c.tr;
    return 4 * (3 * (q(2, n1) + q(2, n2)) + q(2, f1) + q(2, f2));
  }
  // odd form: H weight 9, X its row neighbour, Y its column neighbour, D the diagonal
  const bool left = fx == 1, top = fy == 1;
  const uint32_t h = top ? (left ? c.tl : c.tr) : (left ? c.bl : c.br);
  const uint32_t x = top ? (left ? c.tr : c.tl) : (left ? c.br : c.bl);
  const uint32_t y = top ? (left ? c.bl : c.br) : (left ? c.tl : c.tr);
  const uint32_t d = top ? (left ? c.br : c.bl) : (left ? c.tr : c.tl);
  return 4 * (3 * (q(3, h) + q(1, x)) + q(3, y) + q(1, d));
}

// filterTexel per channel: the one-axis cases are exact means, the others the
// sum of weight 16 divided by 16.
uint32_t referenceFilter(uint32_t fx, uint32_t fy, Cell c)
{
  if (fx == 0 || fy == 0) {
    const uint32_t a = c.tl, b = fx == 0 ? c.bl : c.tr;
    const uint32_t f = fx == 0 ? fy : fx;
    return ((4 - f) * a + f * b) / 4;
  }
  return referenceSum16(fx, fy, c) / 16;
}

struct Texels {
  std::vector<SpreadTexel> map;
  explicit Texels(uint32_t seed) : map(MAP_TEXELS)
  {
    std::mt19937 rng(seed);
    // Mostly random colours, with a share of extreme channels (0, 1, 254, 255) where carries would show.
    const uint32_t extremes[] = {0, 1, 2, 3, 252, 253, 254, 255};
    for (SpreadTexel& t : map) {
      uint32_t p = rng() & 0xFFFFFFu;
      if (rng() % 4 == 0) p = extremes[rng() % 8] << 16 | extremes[rng() % 8] << 8 | extremes[rng() % 8];
      t = spreadPixel(p);
    }
  }
  Cell cell(uint32_t col, uint32_t row, int shift) const
  {
    // Neighbours found by plain modulo arithmetic on (col, row).
    const auto at = [&](uint32_t x, uint32_t y) { return channel(map[(y % 512) * 512 + x % 512], shift); };
    return {at(col, row), at(col + 1, row), at(col, row + 1), at(col + 1, row + 1)};
  }
};

// Every kernel, every position, random and extreme texels, all map edges:
// each channel equals its reference, so no channel carries into another.
TEST(Kernels, AgreeWithThePerChannelReference)
{
  const Texels texels(1234);
  std::mt19937 rng(99);
  std::vector<std::pair<uint32_t, uint32_t>> cells = {{0, 0}, {511, 0}, {0, 511}, {511, 511}, {511, 200}, {17, 511}};
  for (int i = 0; i < 4000; ++i) cells.push_back({rng() & 0x1FFu, rng() & 0x1FFu});
  for (auto [col, row] : cells)
    for (uint32_t fx = 0; fx < 4; ++fx)
      for (uint32_t fy = 0; fy < 4; ++fy) {
        uint32_t pixel = 0, sum = 0;
        for (int ch = 0; ch < 3; ++ch) {
          const Cell c = texels.cell(col, row, SHIFTS[ch]);
          pixel |= referenceFilter(fx, fy, c) << (8 * ch);
          sum += referenceSum16(fx, fy, c) << SHIFTS[ch];
        }
        ASSERT_EQ(filterTexel(texels.map.data(), col, row, fx, fy), pixel)
            << "col " << col << " row " << row << " fx " << fx << " fy " << fy;
        ASSERT_EQ(filterTexelSum16(texels.map.data(), col, row, fx, fy), sum)
            << "col " << col << " row " << row << " fx " << fx << " fy " << fy;
      }
}

// Column 511 blends with column 0 of its row, row 511 with row 0.
TEST(Kernels, NeighboursWrapAtTheMapEdges)
{
  std::vector<SpreadTexel> map(MAP_TEXELS, 0u);
  const auto put = [&](uint32_t col, uint32_t row, uint32_t pixel) { map[(row << 9) | col] = spreadPixel(pixel); };
  put(511, 5, 0x204060u);
  put(0, 5, 0x60A0E0u);
  put(7, 511, 0x102030u);
  put(7, 0, 0x305070u);
  put(511, 511, 0xFFFFFFu);
  const struct {
    uint32_t col, row, fx, fy, expected;
    // clang-format off
  } cases[] = {
      {511, 5, 2, 0, 0x4070A0u},  // half of column 511 and column 0
      {511, 5, 1, 0, 0x305880u},  // (3 x 511 + 0) / 4
      {511, 5, 3, 0, 0x5088C0u},
      {7, 511, 0, 2, 0x203850u},  // half of row 511 and row 0
      {7, 511, 0, 3, 0x284460u},
      {511, 511, 0, 0, 0xFFFFFFu},
      {511, 511, 2, 2, 0x3F3F3Fu},  // a quarter of white: weight-2 terms of white are 127 each, sum / 2
      {510, 511, 2, 2, 0x3F3F3Fu},
      {511, 510, 2, 2, 0x3F3F3Fu},
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(filterTexel(map.data(), c.col, c.row, c.fx, c.fy), c.expected)
        << "col " << c.col << " row " << c.row << " fx " << c.fx << " fy " << c.fy;
}

}  // namespace
