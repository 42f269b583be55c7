// The filtered rotozoom: the 512 x 512 texture rotated and scaled about
// (centerX, centerY), tiled without end and filtered to a quarter texel.
#include "effects/effects.h"
#include "effects/renderer_setup.h"
#include "tables/fixed.h"

// Screen pixel (x, y) shows the texture at
//   U = originU + (x - centerX) * stepU - (6y/5 - centerY) * stepV
//   V = originV + (x - centerX) * stepV + (6y/5 - centerY) * stepU
// with 6y/5 * step formed as 6 * trunc(y * step / 5) (rows: textureRows).
// Coordinates wrap; only bits 14..24 reach the picture.
void renderRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t stepU, int32_t stepV,
                    int32_t originU, int32_t originV)
{
  TextureRows rows = textureRows(stepU, stepV, originU, originV);
  for (int y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    const RowStart start = nextRow(rows);
    int32_t u = start.u, v = start.v;
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const uint32_t col = static_cast<uint32_t>(fixedWhole(u)) & TEXEL_COL_MASK;
      const uint32_t row = static_cast<uint32_t>(fixedWhole(v)) & TEXEL_COL_MASK;
      frame[x] = filterTexel(texels, col, row, fixedQuarter(u), fixedQuarter(v));
      u = wrapAdd(u, stepU);
      v = wrapAdd(v, stepV);
    }
  }
}
