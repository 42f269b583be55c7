// The light step of the warped rotozoom: a weight-16 blend sum in spread
// layout (filterTexelSum16) scaled per channel by factors in 1/256 (a row's
// channelFactor, effects/renderer_setup.h), with saturated red and green
// bleeding toward white instead of clipping alone.
#pragma once

#include <cstdint>

// With s the sum and kR, kG, kB the factors (unsigned arithmetic throughout):
//   r = ((s >> 16) * kR) & 0xFFFF0000     red; the green sum / 64 rides along
//   g = (((s >> 14) & 0xFF) * kG) & 0xFFFF00
//   b = (((s >> 4) & 0xFF) * kB) >> 8
// Red above 255 adds its excess to green (less 0xFFFF, so green's bit 0 is
// set) and to blue (less 0xFF); green above 255 adds to blue; blue clips.
// Bits 24..31 of the result are always 0.
//
// The row kernels have vector copies of this step (litPixels in
// effects/fast/rows_impl.inc: a short-multiply form for factors up to 2^12,
// and a full one with and without an unsigned minimum). Guarding them, in
// tests/fast_renderers_test.cpp: FastRenderersTest.WarpedRotozoomRandomParameters
// (every form: lights of the scene, lights whose factors pass 2^12, any light)
// and WarpedBlockOrder (the blocks, factors of every size); the whole frames of
// PreparedCopyFollowsItsMap and WholeEffectFrames catch the short form too.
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
