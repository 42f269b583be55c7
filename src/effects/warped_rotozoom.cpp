// The warped lit rotozoom: the filtered rotozoom with per-row red, green and
// blue factors from three cosine waves, the same factors bending the start of
// every following row, and an overall light level.
#include <cassert>

#include "effects/effects.h"
#include "tables/fixed.h"
#include "tables/tables.h"

namespace {
constexpr int32_t WARP_STEPS_PER_ROW = 18;  // one full turn over the 200 rows
constexpr uint32_t RED_OVER = 0xFF000000;    // red product above 255
constexpr uint32_t GREEN_OVER = 0xFFFF0000;  // green product above 255
constexpr uint32_t BLUE_OVER = 0xFFFFFF00;

// Channel factor (light * (((cos * depth) >> 24) + 256)) >> 8: 128..383 at light 256.
inline int32_t channelFactor(int light, int32_t cosine, int32_t depth)
{
  return asr(wrapMul(light, asr(wrapMul(cosine, depth), 24) + 256), 8);
}
}  // namespace

// Per pixel, from the weight-16 blend sum u in spread layout (unsigned):
//   r = ((u >> 16) * kR) & 0xFFFF0000         red, with a trace of green
//   g = (((u >> 14) & 0xFF) * kG) & 0xFFFF00
//   b = (((u >> 4) & 0xFF) * kB) >> 8
// then red above 255 spills into green (less 0xFFFF) and blue (less 0xFF),
// green above 255 into blue, and blue saturates: pixel = b | g | r.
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
      uint32_t r = ((s >> 16) * fr) & 0xFFFF0000u;
      uint32_t g = (((s >> 14) & 0xFFu) * fg) & 0x00FFFF00u;
      uint32_t b = (((s >> 4) & 0xFFu) * fb) >> 8;
      if (r & RED_OVER) {
        g = g + (r >> 8) - 0xFFFFu;
        b = b + (r >> 16) - 0xFFu;
        r = 0xFF0000u;
      }
      if (g & GREEN_OVER) {
        b = b + (g >> 8) - 0xFFu;
        g = 0xFF00u;
      }
      if (b & BLUE_OVER) b = 0xFFu;
      frame[x] = b | g | r;
      u = wrapAdd(u, stepU);
      v = wrapAdd(v, stepV);
    }
  }
}
