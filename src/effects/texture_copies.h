// Private copies of a 512 x 512 texture map laid out for the vectorised
// texture renderers, made once the map is loaded:
//
//   prepareTexture   makes the copies of a map (one map at a time: preparing
//                    another replaces them, preparing null leaves none)
//   releaseTexture   drops them; call it before the map is freed
//   textureCopiesOf  the copies of a map, null for any map not prepared
//
// The map must not change while prepared. Without memory for the copies, or
// in a build without vector renderers, no map is prepared and the renderers
// read the maps as they are.
#pragma once

#include <cstdint>

#include "image/texel.h"

// The colour copy of a 512 x 512 texture map: three planes of one byte per
// texel, red, green and blue, plane k from k * PLANE_BYTES. Each
// nearest-texel layer wants one channel: drawn a layer at a time over the
// frame, its reads stay within one 256 KB plane, half the L2 cache, where
// reads of the map spread over its whole 1 MB.
//
// A plane is laid out in tiles of 8 x 8 texels, one 64-byte cache line each,
// so that a line serves the texels around a read in both directions, not 64
// texels of one row: a zoomed-out layer steps several texels per pixel
// along and across its rows, and with rows of bytes nearly every read would
// fetch a line of its own. The bits of a texel's offset:
//
//   bit   17-15  14-12  11  10   9   8   7   6   5-3   2-0
//         row    col    row col row col row col  row   col
//         8-6    8-6    5   5   4   4   3   3    2-0   2-0
//
// Bits 6-11, the L1 cache set of the tile, interleave the low bits of tile
// column and row, so that the 8 x 8 tiles around any tile fall on 64
// different sets. The renderers walk columns and rows kept in these bit
// places (planeColumn, planeRow below): a step is one add with the gaps
// between the bits set, and one mask.
inline constexpr uint32_t PLANE_BYTES = 512 * 512;
// Two bytes before the planes and three after, so that a 32-bit read can put
// any plane byte at bits 0-7, 8-15 or 16-23 and stay inside.
inline constexpr uint32_t PLANE_LEAD = 2;
inline constexpr uint32_t COLOUR_COPY_BYTES = PLANE_LEAD + 3 * PLANE_BYTES + 3;

// A 16.16 coordinate with its whole part (mod 512) spread to the bits of a
// plane offset: column bits 0-2, 3, 4, 5, 6-8 at bits 16-18, 22, 24, 26, 28-30
// (offset bit + 16), row bits at 16-18, 20, 22, 24, 28-30 (offset bit + 13).
// The bits between (PLANE_*_GAPS) are 0; set to 1 they carry an add across.
// The row kernels call both, so both are always inlined: an out-of-line copy
// emitted by a kernel file would be code for its instruction set that the
// linker may give baseline callers too (see effects/fast/rows.h).
inline constexpr uint32_t PLANE_COLUMN_BITS = 0x7547FFFFu, PLANE_COLUMN_GAPS = 0x0AB80000u;
inline constexpr uint32_t PLANE_ROW_BITS = 0x7157FFFFu, PLANE_ROW_GAPS = 0x0EA80000u;
[[gnu::always_inline]] constexpr uint32_t planeColumn(uint32_t u)
{
  return (u & 0x7FFFFu) | (u & 1u << 19) << 3 | (u & 1u << 20) << 4 | (u & 1u << 21) << 5 | (u & 7u << 22) << 6;
}
[[gnu::always_inline]] constexpr uint32_t planeRow(uint32_t v)
{
  return (v & 0x7FFFFu) | (v & 1u << 19) << 1 | (v & 1u << 20) << 2 | (v & 1u << 21) << 3 | (v & 7u << 22) << 6;
}
// The plane offset of spread coordinates.
constexpr uint32_t planeOffsetAt(uint32_t column, uint32_t row) { return column >> 16 | (row >> 13 & ~7u); }
// Offset of texel (col, row), both 0..511, within a plane.
constexpr uint32_t planeOffset(uint32_t col, uint32_t row)
{
  return planeOffsetAt(planeColumn(col << 16), planeRow(row << 16));
}

// The padded copy of a 512 x 512 texture map: 513 rows of 513 texels, the
// last column and row repeating the first, so that the right and lower
// neighbours of every cell are the next word and PADDED_STRIDE words on, with
// no test for cells that wrap; read by the filtered renderers.
inline constexpr uint32_t PADDED_STRIDE = 513;
inline constexpr uint32_t PADDED_WORDS = PADDED_STRIDE * PADDED_STRIDE;

struct TextureCopies {
  const uint8_t* planes;      // COLOUR_COPY_BYTES
  const SpreadTexel* padded;  // PADDED_WORDS
};

void prepareTexture(const SpreadTexel* map);
void releaseTexture(const SpreadTexel* map);
const TextureCopies* textureCopiesOf(const SpreadTexel* map);
