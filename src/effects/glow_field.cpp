// Effect 1, the glow field: four blobs on an ellipse whose glow falls off as
// one over the distance, each feeding red, green and blue in its own mix.
#include <algorithm>
#include <cassert>
#include <cmath>

#include "effects/effects.h"
#include "effects/renderer_setup.h"
#include "effects/renderer_table.h"
#include "tables/curves.h"
#include "tables/fixed.h"
#include "tables/tables.h"

namespace {
// Brightness curve of each blob.
constexpr int BRIGHTNESS_CURVE[4] = {4, 5, 5, 4};
}  // namespace

// P_i = invDistTable[|dy_i| * 512 + |dx_i|] * W_i, and per channel
//   red   = ((P0 + P1) >> 15) + ((P2 + P3) >> 19)
//   green = ((P1 + P2) >> 18) + (P3 >> 15) + (P0 >> 17)
//   blue  = ((P1 + P3) >> 17) + (P2 >> 15) + (P0 >> 19)
// each taken absolute and clamped to 255. Pairs are summed (wrapping) before
// the shift. Pixels go back to back, 320 to a row.
void renderGlowBlobs(uint32_t* pixels, const GlowBlob blobs[4])
{
  assert(glowBlobsFit(blobs));
  const int32_t w0 = blobs[0].weight, w1 = blobs[1].weight, w2 = blobs[2].weight, w3 = blobs[3].weight;
  for (int32_t y = 0; y < FRAME_HEIGHT; ++y) {
    const int32_t* row0 = glowTableRow(blobs[0], y);
    const int32_t* row1 = glowTableRow(blobs[1], y);
    const int32_t* row2 = glowTableRow(blobs[2], y);
    const int32_t* row3 = glowTableRow(blobs[3], y);
    int32_t dx0 = blobs[0].x, dx1 = blobs[1].x, dx2 = blobs[2].x, dx3 = blobs[3].x;
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const int32_t p0 = wrapMul(row0[magnitude(dx0)], w0);
      const int32_t p1 = wrapMul(row1[magnitude(dx1)], w1);
      const int32_t p2 = wrapMul(row2[magnitude(dx2)], w2);
      const int32_t p3 = wrapMul(row3[magnitude(dx3)], w3);
      const int32_t red = asr(wrapAdd(p0, p1), 15) + asr(wrapAdd(p2, p3), 19);
      const int32_t green = asr(wrapAdd(p1, p2), 18) + asr(p3, 15) + asr(p0, 17);
      const int32_t blue = asr(wrapAdd(p1, p3), 17) + asr(p2, 15) + asr(p0, 19);
      *pixels++ = (absClamp255(red) << 16) | (absClamp255(green) << 8) | absClamp255(blue);
      --dx0, --dx1, --dx2, --dx3;
    }
  }
}

// Blob i sits at angle T((curve i + 450) * 10) mod 3600 on an ellipse of radii
// 100 x 40 about (160, 100); its weight is ((sine >> 9) + 256) times its
// brightness curve, so it glows brighter in the lower half of its path.
// Times outside the effect's take the blobs of its nearer end: past 7.0 the
// curves leave the range of the angles and weights.
void glowBlobsAt(double t, GlowBlob blobs[4])
{
  t = std::clamp(t, 0.0, GLOW_FIELD_END_TIME);
  const double brightness[2] = {motionCurve(t, 4), motionCurve(t, 5)};
  for (int i = 0; i < 4; ++i) {
    const int32_t angle = truncToInt((motionCurve(t, i) + 450.0) * 10.0) % ANGLE_STEPS;
    assert(angle >= 0);
    blobs[i].x = asr(cosTable[angle] * 100, 16) + 160;
    blobs[i].y = asr(sinTable[angle] * 40, 16) + 100;
    blobs[i].weight = truncToInt((asr(sinTable[angle], 9) + 256) * brightness[BRIGHTNESS_CURVE[i] - 4]);
  }
}

bool drawGlowField(double t, uint32_t* pixels)
{
  if (t > GLOW_FIELD_END_TIME) return true;
  GlowBlob blobs[4];
  glowBlobsAt(t, blobs);
  renderers.glowBlobs(pixels, blobs);
  return false;
}
