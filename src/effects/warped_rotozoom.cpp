// The warped lit rotozoom: the filtered rotozoom with per-row red, green and
// blue factors from three cosine waves, the same factors bending the start of
// every following row, and an overall light level.
#include "effects/effects.h"
#include "effects/lit_texel.h"
#include "effects/renderer_setup.h"
#include "tables/fixed.h"

// Row y: wave angle w = warpTable[warpPhase mod 3600] + 18y; factors
//   k = (light * (((cos(w + n * w0) * depth) >> 24) + 256)) >> 8, n = 0, 1, 2 for red, green, blue,
// depth = pulseTable[swellPhase mod 3600] >> 1. The factors light the row
// (lightSum16) and drift the start of every following row (warpedRows).
void renderWarpedRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t stepU, int32_t stepV,
                          int32_t originU, int32_t originV, int warpPhase, int swellPhase, int light)
{
  WarpedRows rows = warpedRows(stepU, stepV, originU, originV, warpPhase, swellPhase, light);
  for (int32_t y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    const WarpedRow r = nextWarpedRow(rows);
    int32_t u = r.u, v = r.v;
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const uint32_t col = static_cast<uint32_t>(fixedWhole(u)) & TEXEL_COL_MASK;
      const uint32_t row = static_cast<uint32_t>(fixedWhole(v)) & TEXEL_COL_MASK;
      const uint32_t s = filterTexelSum16(texels, col, row, fixedQuarter(u), fixedQuarter(v));
      frame[x] = lightSum16(s, r.kR, r.kG, r.kB);
      u = wrapAdd(u, stepU);
      v = wrapAdd(v, stepV);
    }
  }
}
