// Effect 0, the logo zoom: a flight into the big logo. The script turns the
// clock into a scale and a focus texel; renderLogoZoom draws the scaled,
// filtered logo on black without repeating it.
#include <algorithm>

#include "effects/effects.h"
#include "effects/renderer_setup.h"
#include "effects/renderer_table.h"
#include "tables/curves.h"
#include "tables/fixed.h"

namespace {
// From here on the focus row is beyond the reach of every pixel (see drawLogoZoom).
constexpr double LOGO_ZOOM_BLACK_TIME = 4.0;
}  // namespace

// Screen pixel (x, y) shows logo texel
//   col = logoX + (x - centerX) * s,  row = logoY + (6y/5 - centerY) * s   (16.16)
// filtered to a quarter texel; positions outside the cells are black (rows:
// logoRows).
void renderLogoZoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t logoScale, int32_t logoX,
                    int32_t logoY)
{
  const int32_t s = logoScale;
  LogoRows rows = logoRows(s, logoY);
  for (int y = 0; y < FRAME_HEIGHT; ++y, frame += pitch) {
    const LogoRow r = nextLogoRow(rows);
    if (!r.inside) {
      for (int x = 0; x < FRAME_WIDTH; ++x) frame[x] = 0;
      continue;
    }
    int32_t u = rows.startU;
    for (int x = 0; x < FRAME_WIDTH; ++x) {
      const int32_t col = wrapAdd(logoX, fixedWhole(u));
      const uint32_t fx = fixedQuarter(u);
      frame[x] =
          logoCell(col, LOGO_LAST_CELL_COL) ? filterTexel(texels, static_cast<uint32_t>(col), r.row, fx, r.fy) : 0u;
      u = wrapAdd(u, s);
    }
  }
}

// The scale falls from 321/64 texels per pixel in steps of 1/64; the focus
// follows curves 9 (column) and 8 (row) at four times the effect time.
// From LOGO_ZOOM_BLACK_TIME on the focus row lies more than 32768 texels below
// the logo, farther than any pixel reaches at any scale, so every frame is
// black: later times draw that frame, and the curves and the scale stay in
// the range of their integers.
bool drawLogoZoom(double t, const SpreadTexel* bigLogoMap, uint32_t* frame, int pitch)
{
  const bool done = t > LOGO_ZOOM_END_TIME;
  t = std::clamp(t, 0.0, LOGO_ZOOM_BLACK_TIME);
  resetCenter();
  const double b = 4.0 * t;
  const int32_t logoY = truncToInt(motionCurve(b, 8));
  const int32_t logoX = truncToInt(motionCurve(b, 9));
  const int32_t logoScale = wrapShl(truncToInt((1.0 - (t + t)) * 320.0 + 1.0), 10);
  renderers.logoZoom(bigLogoMap, frame, pitch, logoScale, logoX, logoY);
  return done;
}
