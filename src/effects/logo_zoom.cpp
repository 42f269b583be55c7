// Effect 0, the logo zoom: a flight into the big logo. The script turns the
// clock into a scale and a focus texel; renderLogoZoom draws the scaled,
// filtered logo on black without repeating it.
#include <cassert>

#include "effects/effects.h"
#include "effects/simd.h"
#include "shell/clock.h"
#include "tables/curves.h"
#include "tables/fixed.h"

int32_t centerX = 160;
int32_t centerY = 120;

// Screen pixel (x, y) shows logo texel
//   col = logoX + (x - centerX) * s,  row = logoY + (6y/5 - centerY) * s   (16.16)
// filtered to a quarter texel; positions outside the cells are black.
void renderLogoZoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t logoScale, int32_t logoX,
                    int32_t logoY)
{
  const int32_t s = logoScale;
  const int32_t x0 = wrapNeg(wrapMul(centerX, s));
  const int32_t y0 = wrapNeg(wrapMul(centerY, s));
  int32_t acc = 0;  // y * s
  for (int y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    const int32_t v = wrapAdd(stretchRow(acc), y0);
    acc = wrapAdd(acc, s);
    const int32_t row = wrapAdd(logoY, fixedWhole(v));
    const uint32_t fy = fixedQuarter(v);
    if (row < 0 || row > LOGO_LAST_CELL_ROW) {
      for (int x = 0; x < FRAME_WIDTH; ++x) frame[x] = 0;
      continue;
    }
    int32_t u = x0;
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const int32_t col = wrapAdd(logoX, fixedWhole(u));
      const uint32_t fx = fixedQuarter(u);
      frame[x] = (col < 0 || col > LOGO_LAST_CELL_COL)
                     ? 0u
                     : filterTexel(texels, static_cast<uint32_t>(col), static_cast<uint32_t>(row), fx, fy);
      u = wrapAdd(u, s);
    }
  }
}

// The scale falls from 321/64 texels per pixel in steps of 1/64; the focus
// follows curves 9 (column) and 8 (row) at four times the effect time.
bool drawLogoZoom(double t, const SpreadTexel* bigLogoMap, uint32_t* frame, int pitch)
{
  const bool done = t > 0.49;
  centerX = 160;
  centerY = 120;
  const double b = 4.0 * t;
  const int32_t logoY = truncToInt(motionCurve(b, 8));
  const int32_t logoX = truncToInt(motionCurve(b, 9));
  const int32_t logoScale = wrapShl(truncToInt((1.0 - (t + t)) * 320.0 + 1.0), 10);
  renderers.logoZoom(bigLogoMap, frame, pitch, logoScale, logoX, logoY);
  return done;
}

bool logoZoomStep(const SpreadTexel* bigLogoMap, uint32_t* frame, int pitch)
{
  return drawLogoZoom(demoTime(), bigLogoMap, frame, pitch);
}
