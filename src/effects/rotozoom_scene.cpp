// Effect 2, the rotozoom scene: four phases over the three texture renderers,
// driven by curve 6 (angle in degrees) and curve 7 (zoom in 1/256 texel).
//
//   t <= SCENE_FILTERED_END_TIME (4.5)   filtered rotozoom
//   t <= SCENE_CHANNEL_END_TIME (10)     channel-split rotozoom, green and blue lagging in time
//   t <= SCENE_WARPED_END_TIME (14)      warped lit rotozoom at full light
//   later                                the same fading to black, the centre sliding to the corner
#include <algorithm>
#include <cassert>
#include <cmath>

#include "effects/effects.h"
#include "effects/renderer_table.h"
#include "tables/curves.h"
#include "tables/fixed.h"
#include "tables/tables.h"

namespace {
constexpr double LAG_RATE = 0.5711986642890533;  // pi / 5.5: one half wave over the channel split's 5.5 units
// The texture point under the centre circles texel (213, 212) at radius 66.
constexpr int32_t DRIFT_RADIUS = 66;
constexpr int32_t DRIFT_CENTER_U = 0xD50000;
constexpr int32_t DRIFT_CENTER_V = 0xD40000;

int spinAngle(double x)
{
  const int32_t a = truncToInt((motionCurve(x, 6) + 360.0) * 10.0) % ANGLE_STEPS;
  assert(a >= 0);
  return a;
}
int zoomAt(double x) { return truncToInt(motionCurve(x, 7)); }
}  // namespace

// From the end time on the light is 0 and the centre (0, 0): every later
// frame is that black frame, drawn with the values of the end time, where the
// curves, angles and phases stay in the range of their integers.
bool drawRotozoomScene(double t, const SpreadTexel* textureMap, uint32_t* frame, int pitch)
{
  const bool done = t > ROTOZOOM_SCENE_END_TIME;
  t = std::clamp(t, 0.0, ROTOZOOM_SCENE_END_TIME);
  const int spin = spinAngle(t);
  const int zoom = zoomAt(t);
  const int32_t drift = truncToInt((t + 1.0) * 900.0) % ANGLE_STEPS;
  assert(drift >= 0);
  const int32_t originU = wrapAdd(wrapMul(cosTable[drift], DRIFT_RADIUS), DRIFT_CENTER_U);
  const int32_t originV = wrapAdd(wrapMul(sinTable[drift], DRIFT_RADIUS), DRIFT_CENTER_V);
  const int32_t stepU = asr(wrapMul(cosTable[spin], zoom), 8);
  const int32_t stepV = asr(wrapMul(sinTable[spin], zoom), 8);

  if (t <= SCENE_FILTERED_END_TIME) {
    renderers.rotozoom(textureMap, frame, pitch, stepU, stepV, originU, originV);
  } else if (t <= SCENE_CHANNEL_END_TIME) {
    const double lag = 0.06 * std::sin((t - SCENE_FILTERED_END_TIME) * LAG_RATE);
    renderers.channelRotozoom(textureMap, frame, pitch, spin, zoom, spinAngle(t - lag), zoomAt(t - lag),
                              spinAngle(t - 2.0 * lag), zoomAt(t - 2.0 * lag), originU, originV);
  } else {
    const int warpPhase = truncToInt((t - SCENE_CHANNEL_END_TIME) * 3600.0);
    const int swellPhase = truncToInt((t - SCENE_CHANNEL_END_TIME) * 720.0);
    int light = 256;
    if (t > SCENE_WARPED_END_TIME) {
      int32_t fade = truncToInt((ROTOZOOM_SCENE_END_TIME - t) * 256.0);
      if (fade < 0) fade = 0;
      setCenter(asr(fade * CENTER_HOME_X, 8), asr(fade * CENTER_HOME_Y, 8));
      light = fade;
    }
    renderers.warpedRotozoom(textureMap, frame, pitch, stepU, stepV, originU, originV, warpPhase, swellPhase, light);
  }
  return done;
}
