// The channel-split rotozoom: three nearest-texel rotozooms of one texture,
// red from the first, green from the second, blue from the third.
#include <cassert>

#include "effects/effects.h"
#include "tables/fixed.h"
#include "tables/tables.h"

namespace {
// Fields of a SpreadTexel, as packTexel moves them.
constexpr uint32_t RED_FIELD_SHIFTED = 0x3FC0000;  // red (bits 20-27) after >> 2
constexpr uint32_t GREEN_FIELD = 0x3FC00;          // green, bits 10-17
constexpr uint32_t BLUE_FIELD = 0xFF;

struct Layer {
  int32_t stepU, stepV;
  int32_t baseU, baseV;  // coordinates of the row start of row 0
  int32_t accU, accV;    // y * stepU, y * stepV
  int32_t u, v;
};

inline uint32_t nearestIndex(int32_t u, int32_t v)
{
  return ((static_cast<uint32_t>(fixedWhole(v)) << TEXEL_ROW_SHIFT) & TEXEL_INDEX_MASK) |
         (static_cast<uint32_t>(fixedWhole(u)) & TEXEL_COL_MASK);
}
}  // namespace

// Layer i: stepU = (cos(angle_i) * zoom_i) >> 8, stepV = (sin(angle_i) * zoom_i) >> 8,
// zoom in 1/256 texel per pixel, then the mapping of renderRotozoom without
// filtering. pixel = red field of T0 | green field of T1 | blue field of T2.
void renderChannelRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int angle0, int zoom0, int angle1,
                           int zoom1, int angle2, int zoom2, int32_t originU, int32_t originV)
{
  const int angles[3] = {angle0, angle1, angle2};
  const int zooms[3] = {zoom0, zoom1, zoom2};
  Layer layers[3];
  for (int i = 0; i < 3; ++i) {
    assert(angles[i] >= 0 && angles[i] < ANGLE_STEPS);
    Layer& l = layers[i];
    l.stepU = asr(wrapMul(cosTable[angles[i]], zooms[i]), 8);
    l.stepV = asr(wrapMul(sinTable[angles[i]], zooms[i]), 8);
    l.baseU = wrapAdd(wrapSub(originU, wrapMul(centerX, l.stepU)), wrapMul(centerY, l.stepV));
    l.baseV = wrapSub(wrapSub(originV, wrapMul(centerX, l.stepV)), wrapMul(centerY, l.stepU));
    l.accU = l.accV = 0;
  }
  Layer& a = layers[0];
  Layer& b = layers[1];
  Layer& c = layers[2];
  for (int y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    for (Layer& l : layers) {
      l.u = wrapSub(l.baseU, stretchRow(l.accV));
      l.v = wrapAdd(l.baseV, stretchRow(l.accU));
      l.accU = wrapAdd(l.accU, l.stepU);
      l.accV = wrapAdd(l.accV, l.stepV);
    }
    int32_t u0 = a.u, v0 = a.v, u1 = b.u, v1 = b.v, u2 = c.u, v2 = c.v;
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const uint32_t t0 = texels[nearestIndex(u0, v0)];
      const uint32_t t1 = texels[nearestIndex(u1, v1)];
      const uint32_t t2 = texels[nearestIndex(u2, v2)];
      frame[x] = ((((t0 >> 2) & RED_FIELD_SHIFTED) | (t1 & GREEN_FIELD)) >> 2) | (t2 & BLUE_FIELD);
      u0 = wrapAdd(u0, a.stepU), v0 = wrapAdd(v0, a.stepV);
      u1 = wrapAdd(u1, b.stepU), v1 = wrapAdd(v1, b.stepV);
      u2 = wrapAdd(u2, c.stepU), v2 = wrapAdd(v2, c.stepV);
    }
  }
}
