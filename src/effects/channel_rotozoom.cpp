// The channel-split rotozoom: three nearest-texel rotozooms of one texture,
// red from the first, green from the second, blue from the third.
#include "effects/effects.h"
#include "effects/renderer_setup.h"
#include "tables/fixed.h"

namespace {
inline uint32_t nearestIndex(int32_t u, int32_t v)
{
  return ((static_cast<uint32_t>(fixedWhole(v)) << TEXEL_ROW_SHIFT) & TEXEL_INDEX_MASK) |
         (static_cast<uint32_t>(fixedWhole(u)) & TEXEL_COL_MASK);
}
}  // namespace

// Layer i: stepU = (cos(angle_i) * zoom_i) >> 8, stepV = (sin(angle_i) * zoom_i) >> 8,
// zoom in 1/256 texel per pixel, then the mapping of renderRotozoom without
// filtering (channelLayers). pixel = red field of T0 | green field of T1 | blue field of T2.
void renderChannelRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int angle0, int zoom0, int angle1,
                           int zoom1, int angle2, int zoom2, int32_t originU, int32_t originV)
{
  ChannelLayers layers = channelLayers(angle0, zoom0, angle1, zoom1, angle2, zoom2, originU, originV);
  TextureRows& a = layers.layer[0];
  TextureRows& b = layers.layer[1];
  TextureRows& c = layers.layer[2];
  for (int y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    const RowStart s0 = nextRow(a), s1 = nextRow(b), s2 = nextRow(c);
    int32_t u0 = s0.u, v0 = s0.v, u1 = s1.u, v1 = s1.v, u2 = s2.u, v2 = s2.v;
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const uint32_t t0 = texels[nearestIndex(u0, v0)];
      const uint32_t t1 = texels[nearestIndex(u1, v1)];
      const uint32_t t2 = texels[nearestIndex(u2, v2)];
      frame[x] = packChannels<0>(t0, t1, t2);
      u0 = wrapAdd(u0, a.stepU), v0 = wrapAdd(v0, a.stepV);
      u1 = wrapAdd(u1, b.stepU), v1 = wrapAdd(v1, b.stepV);
      u2 = wrapAdd(u2, c.stepU), v2 = wrapAdd(v2, c.stepV);
    }
  }
}
