// Spread texels and the quarter-texel blend kernels.
//
// A SpreadTexel keeps each colour channel in a 10-bit field with two guard
// bits above it: blue bits 0-7, green 10-17, red 20-27. One 32-bit add or a
// multiply by 2 or 3 then works on all three channels without carries between
// them. A TexelMap is a row-major array of them with a row stride of 512.
//
//   spreadPixel      0x00RRGGBB -> SpreadTexel
//   packTexel        SpreadTexel -> 0x00RRGGBB
//   packChannels     the pixel of weighted sums, each channel from a word of its own
//   filterTexel      bilinear mix on a quarter grid, packed to a pixel
//   filterTexelSum16 the same mix left as a sum of weight 16, in spread layout
//
// Neighbours wrap: the right neighbour of column 511 is column 0, the one
// below row 511 is row 0.
#pragma once

#include <cstdint>

using SpreadTexel = uint32_t;

inline constexpr int TEXEL_MAP_STRIDE = 512;
inline constexpr int TEXEL_ROW_SHIFT = 9;
inline constexpr uint32_t TEXEL_COL_MASK = 0x1FF;      // column within a row
inline constexpr uint32_t TEXEL_ROW_MASK = 0x3FE00;    // row, already shifted by 9
inline constexpr uint32_t TEXEL_INDEX_MASK = 0x3FFFF;  // whole index of a 512 x 512 map

// The channel fields of a SpreadTexel, 8 bits each below their guard bits.
inline constexpr uint32_t TEXEL_RED_FIELD = 0x0FF00000;    // bits 20-27
inline constexpr uint32_t TEXEL_GREEN_FIELD = 0x0003FC00;  // bits 10-17
inline constexpr uint32_t TEXEL_BLUE_FIELD = 0x000000FF;   // bits 0-7

// The three 10-bit fields less their two lowest bits: (k * T) & TERM_MASK is
// the product with each channel rounded down to a multiple of 4.
inline constexpr uint32_t TERM_MASK = (TEXEL_RED_FIELD | TEXEL_GREEN_FIELD | TEXEL_BLUE_FIELD) << 2;
static_assert(TERM_MASK == 0x3FCFF3FC);

// A pixel moves up into the fields: red by 4 bits, green by 2.
constexpr SpreadTexel spreadPixel(uint32_t pixel)
{
  return ((pixel << 4) & TEXEL_RED_FIELD) | ((pixel << 2) & TEXEL_GREEN_FIELD) | (pixel & TEXEL_BLUE_FIELD);
}

// Channel sums of total weight 2^N in spread layout, each divided by 2^N and
// moved to 0x00RRGGBB, red from word r, green from g, blue from b: red moves
// down 4 bits and green 2, in two shifts by 2 with red masked after the first.
template <int N> constexpr uint32_t packChannels(uint32_t r, uint32_t g, uint32_t b)
{
  const uint32_t redGreen = ((r >> 2) & (TEXEL_RED_FIELD << N >> 2)) | (g & TEXEL_GREEN_FIELD << N);
  return (redGreen >> 2 | (b & TEXEL_BLUE_FIELD << N)) >> N;
}

constexpr uint32_t packTexel(SpreadTexel t) { return packChannels<0>(t, t, t); }

// Packing steps of the normalised kernels: each divides the channel sums by
// the kernel's total weight (2, 4, 8 or 16 in spread layout) and moves them
// to 0x00RRGGBB.
constexpr uint32_t packHalf(uint32_t s) { return packChannels<1>(s, s, s); }
constexpr uint32_t packQuarter(uint32_t s) { return packChannels<2>(s, s, s); }
constexpr uint32_t packEighth(uint32_t s) { return packChannels<3>(s, s, s); }
constexpr uint32_t packSixteenth(uint32_t s) { return packChannels<4>(s, s, s); }

// Sums of masked terms. Weights of each sum total 16 (eighth sums 8).
constexpr uint32_t termSum8(SpreadTexel a3, SpreadTexel b3, SpreadTexel c1, SpreadTexel d1)
{
  return ((3u * a3) & TERM_MASK) + ((3u * b3) & TERM_MASK) + (c1 & TERM_MASK) + (d1 & TERM_MASK);
}
constexpr uint32_t termSum8Even(SpreadTexel a, SpreadTexel b, SpreadTexel c, SpreadTexel d)
{
  return ((2u * a) & TERM_MASK) + ((2u * b) & TERM_MASK) + ((2u * c) & TERM_MASK) + ((2u * d) & TERM_MASK);
}
// Odd form: H weight 9, X its row neighbour (masked, then tripled), Y its
// column neighbour (tripled, then masked), D the diagonal.
constexpr uint32_t termSum16Odd(SpreadTexel h, SpreadTexel x, SpreadTexel y, SpreadTexel d)
{
  return 3u * (((3u * h) & TERM_MASK) + (x & TERM_MASK)) + ((3u * y) & TERM_MASK) + (d & TERM_MASK);
}
// Even form: near row n1, n2 weight 6 each, far row f1, f2 weight 2 each.
constexpr uint32_t termSum16Even(SpreadTexel n1, SpreadTexel n2, SpreadTexel f1, SpreadTexel f2)
{
  return 3u * (((2u * n1) & TERM_MASK) + ((2u * n2) & TERM_MASK)) + ((2u * f1) & TERM_MASK) + ((2u * f2) & TERM_MASK);
}

// Indices of the four texels of the cell whose top-left texel is (col, row).
struct TexelCell {
  uint32_t tl, tr, bl, br;
};
constexpr TexelCell texelCell(uint32_t col, uint32_t row)
{
  const uint32_t top = row << TEXEL_ROW_SHIFT;
  const uint32_t below = (top + TEXEL_MAP_STRIDE) & TEXEL_ROW_MASK;
  const uint32_t right = (col + 1) & TEXEL_COL_MASK;
  return {top | col, top | right, below | col, below | right};
}

// Filtered colour at quarter position (fx, fy) in the cell at (col, row).
// Only texels of nonzero weight are read.
inline uint32_t filterTexel(const SpreadTexel* map, uint32_t col, uint32_t row, uint32_t fx, uint32_t fy)
{
  const TexelCell c = texelCell(col, row);
  switch ((fx << 2) | fy) {
  // clang-format off
  case 0x0: return packTexel(map[c.tl]);
  case 0x4: return packQuarter(3u * map[c.tl] + map[c.tr]);
  case 0x8: return packHalf(map[c.tl] + map[c.tr]);
  case 0xC: return packQuarter(3u * map[c.tr] + map[c.tl]);
  case 0x1: return packQuarter(3u * map[c.tl] + map[c.bl]);
  case 0x2: return packHalf(map[c.tl] + map[c.bl]);
  case 0x3: return packQuarter(3u * map[c.bl] + map[c.tl]);
  case 0x6: return packEighth(termSum8(map[c.tl], map[c.bl], map[c.tr], map[c.br]));
  case 0xA: return packEighth(termSum8Even(map[c.tl], map[c.bl], map[c.tr], map[c.br]));
  case 0xE: return packEighth(termSum8(map[c.tr], map[c.br], map[c.tl], map[c.bl]));
  case 0x5: return packSixteenth(termSum16Odd(map[c.tl], map[c.tr], map[c.bl], map[c.br]));
  case 0xD: return packSixteenth(termSum16Odd(map[c.tr], map[c.tl], map[c.br], map[c.bl]));
  case 0x7: return packSixteenth(termSum16Odd(map[c.bl], map[c.br], map[c.tl], map[c.tr]));
  case 0xF: return packSixteenth(termSum16Odd(map[c.br], map[c.bl], map[c.tr], map[c.tl]));
  case 0x9: return packSixteenth(termSum16Even(map[c.tl], map[c.tr], map[c.bl], map[c.br]));
  default:  return packSixteenth(termSum16Even(map[c.bl], map[c.br], map[c.tl], map[c.tr]));  // 0xB
  }
  // clang-format on
}

// The same mix as a weighted sum of total weight 16 in spread layout: blended
// channels in bits 24-31 (red), 14-21 (green), 4-11 (blue), fractions below.
// Vertical-only cases (fx = 0) add whole texels, every other case masked terms.
inline uint32_t filterTexelSum16(const SpreadTexel* map, uint32_t col, uint32_t row, uint32_t fx, uint32_t fy)
{
  const TexelCell c = texelCell(col, row);
  switch ((fx << 2) | fy) {
  // clang-format off
  case 0x0: return map[c.tl] << 4;
  case 0x1: return (3u * map[c.tl] + map[c.bl]) << 2;
  case 0x2: return (map[c.tl] + map[c.bl]) << 3;
  case 0x3: return (map[c.tl] + 3u * map[c.bl]) << 2;
  case 0x4: return (((3u * map[c.tl]) & TERM_MASK) + (map[c.tr] & TERM_MASK)) << 2;
  case 0x8: return (((2u * map[c.tl]) & TERM_MASK) + ((2u * map[c.tr]) & TERM_MASK)) << 2;
  case 0xC: return ((map[c.tl] & TERM_MASK) + ((3u * map[c.tr]) & TERM_MASK)) << 2;
  case 0x6: return termSum8(map[c.tl], map[c.bl], map[c.tr], map[c.br]) << 1;
  case 0xA: return termSum8Even(map[c.tl], map[c.bl], map[c.tr], map[c.br]) << 1;
  case 0xE: return termSum8(map[c.tr], map[c.br], map[c.tl], map[c.bl]) << 1;
  case 0x5: return termSum16Odd(map[c.tl], map[c.tr], map[c.bl], map[c.br]);
  case 0xD: return termSum16Odd(map[c.tr], map[c.tl], map[c.br], map[c.bl]);
  case 0x7: return termSum16Odd(map[c.bl], map[c.br], map[c.tl], map[c.tr]);
  case 0xF: return termSum16Odd(map[c.br], map[c.bl], map[c.tr], map[c.tl]);
  case 0x9: return termSum16Even(map[c.tl], map[c.tr], map[c.bl], map[c.br]);
  default:  return termSum16Even(map[c.bl], map[c.br], map[c.tl], map[c.tr]);  // 0xB
  }
  // clang-format on
}
