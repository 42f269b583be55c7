// The warped lit rotozoom: the filtered rotozoom with per-row red, green and
// blue factors from three cosine waves, the same factors bending the start of
// every following row, and an overall light level.
#include <cassert>

#include "effects/effects.h"
#include "effects/lit_texel.h"
#include "tables/fixed.h"
#include "tables/tables.h"

// Row y: wave angle w = warpTable[warpPhase mod 3600] + 18y; factors
//   k = (light * (((cos(w + n * w0) * depth) >> 24) + 256)) >> 8, n = 0, 1, 2 for red, green, blue,
// depth = pulseTable[swellPhase mod 3600] >> 1. The factors light the row
// (lightSum16) and drift the start of every following row.
void renderWarpedRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t stepU, int32_t stepV,
                          int32_t originU, int32_t originV, int warpPhase, int swellPhase, int light)
{
  assert(warpPhase >= 0 && swellPhase >= 0);
  const int32_t w0 = warpPhase % ANGLE_STEPS;
  const int32_t depth = asr(pulseTable[swellPhase % ANGLE_STEPS], 1);
  const int32_t baseU = wrapAdd(wrapSub(originU, wrapMul(centerX, stepU)), wrapMul(centerY, stepV));
  const int32_t baseV = wrapSub(wrapSub(originV, wrapMul(centerX, stepV)), wrapMul(centerY, stepU));
  int32_t driftU = 0, driftV = 0;
  int32_t accU = 0, accV = 0;  // y * stepU, y * stepV
  const int32_t wave0 = warpTable[w0];
  for (int32_t y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    const int32_t w = wave0 + WARP_STEPS_PER_ROW * y;
    const int32_t kR = channelFactor(light, cosTable[w % ANGLE_STEPS], depth);
    const int32_t kG = channelFactor(light, cosTable[(w + w0) % ANGLE_STEPS], depth);
    const int32_t kB = channelFactor(light, cosTable[(w + 2 * w0) % ANGLE_STEPS], depth);
    int32_t u = wrapAdd(wrapSub(baseU, stretchRow(accV)), driftU);
    int32_t v = wrapAdd(wrapAdd(baseV, stretchRow(accU)), driftV);
    accU = wrapAdd(accU, stepU);
    accV = wrapAdd(accV, stepV);
    driftU = wrapAdd(driftU, wrapMul(wrapAdd(wrapSub(wrapSub(kB, kG), kR), 256), 256));
    driftV = wrapAdd(driftV, wrapMul(wrapAdd(wrapSub(wrapSub(kG, kB), kR), 256), 256));
    const uint32_t fr = static_cast<uint32_t>(kR), fg = static_cast<uint32_t>(kG), fb = static_cast<uint32_t>(kB);
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const uint32_t col = static_cast<uint32_t>(fixedWhole(u)) & TEXEL_COL_MASK;
      const uint32_t row = static_cast<uint32_t>(fixedWhole(v)) & TEXEL_COL_MASK;
      const uint32_t s = filterTexelSum16(texels, col, row, fixedQuarter(u), fixedQuarter(v));
      frame[x] = lightSum16(s, fr, fg, fb);
      u = wrapAdd(u, stepU);
      v = wrapAdd(v, stepV);
    }
  }
}
