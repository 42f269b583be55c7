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
// texel, red, green and blue, plane k from k * PLANE_BYTES, and three bytes
// of padding so that a 32-bit read of the last byte stays inside. Each
// nearest-texel layer wants one channel: drawn a layer at a time over the
// frame, its reads stay within one 256 KB plane, half the L2 cache, where
// reads of the map spread over its whole 1 MB.
//
// A plane is laid out in tiles of 8 x 8 texels, one 64-byte cache line each,
// so that a line serves the texels around a read in both directions, not 64
// texels of one row: a zoomed-out layer steps several texels per pixel
// along and across its rows, and with rows of bytes nearly every read would
// fetch a line of its own. Tile (tc, tr) is line tr * 64 + (tc ^ tr): the
// tiles of a neighbourhood then fall on different cache sets, where plain
// row-major tiles would stack each column of them on one set.
inline constexpr uint32_t PLANE_BYTES = 512 * 512;
inline constexpr uint32_t COLOUR_COPY_BYTES = 3 * PLANE_BYTES + 3;

// Offset of texel (col, row), both 0..511, within a plane.
constexpr uint32_t planeOffset(uint32_t col, uint32_t row)
{
  const uint32_t tileCol = col >> 3, tileRow = row >> 3;
  return tileRow << 12 | (tileCol ^ tileRow) << 6 | (row & 7u) << 3 | (col & 7u);
}

// The padded copy of a 512 x 512 texture map: 513 rows of 513 texels, the
// last column and row repeating the first, so that the right and lower
// neighbours of every cell are the next word and PADDED_STRIDE words on, with
// no test for cells that wrap; read by the filtered renderers.
inline constexpr uint32_t PADDED_STRIDE = 513;
inline constexpr uint32_t PADDED_WORDS = PADDED_STRIDE * PADDED_STRIDE;

struct TextureCopies {
  const uint8_t* planes;       // COLOUR_COPY_BYTES
  const SpreadTexel* padded;   // PADDED_WORDS
};

void prepareTexture(const SpreadTexel* map);
void releaseTexture(const SpreadTexel* map);
const TextureCopies* textureCopiesOf(const SpreadTexel* map);
