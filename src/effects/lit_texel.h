// The light step of the warped rotozoom: a weight-16 blend sum in spread
// layout (filterTexelSum16) scaled per channel by factors in 1/256, with
// saturated red and green bleeding toward white instead of clipping alone.
#pragma once

#include <cstdint>

#include "tables/fixed.h"

// Wave angle steps per frame row: one full turn over the 200 rows.
inline constexpr int32_t WARP_STEPS_PER_ROW = 18;

// Channel factor of a row, (light * (((cos * depth) >> 24) + 256)) >> 8:
// 128..383 at light 256.
inline int32_t channelFactor(int light, int32_t cosine, int32_t depth)
{
  return asr(wrapMul(light, asr(wrapMul(cosine, depth), 24) + 256), 8);
}

// With s the sum and kR, kG, kB the factors (unsigned arithmetic throughout):
//   r = ((s >> 16) * kR) & 0xFFFF0000     red; the green sum / 64 rides along
//   g = (((s >> 14) & 0xFF) * kG) & 0xFFFF00
//   b = (((s >> 4) & 0xFF) * kB) >> 8
// Red above 255 adds its excess to green (less 0xFFFF, so green's bit 0 is
// set) and to blue (less 0xFF); green above 255 adds to blue; blue clips.
// Bits 24..31 of the result are always 0.
inline uint32_t lightSum16(uint32_t s, uint32_t kR, uint32_t kG, uint32_t kB)
{
  uint32_t r = ((s >> 16) * kR) & 0xFFFF0000u;
  uint32_t g = (((s >> 14) & 0xFFu) * kG) & 0x00FFFF00u;
  uint32_t b = (((s >> 4) & 0xFFu) * kB) >> 8;
  if (r & 0xFF000000u) {  // red above 255
    g = g + (r >> 8) - 0xFFFFu;
    b = b + (r >> 16) - 0xFFu;
    r = 0xFF0000u;
  }
  if (g & 0xFFFF0000u) {  // green above 255
    b = b + (g >> 8) - 0xFFu;
    g = 0xFF00u;
  }
  if (b & 0xFFFFFF00u) b = 0xFFu;
  return b | g | r;
}
