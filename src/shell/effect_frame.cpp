/*
 * Draws a single frame at a time the caller supplies: the effect's step draws through a canvas on
 * the locked frame, then the logo goes over the result.
 */
#include "shell/effect_frame.h"

#include <cassert>

#include "effects/effects.h"
#include "effects/renderer_table.h"

EffectCanvas canvasOf(DemoData& data, ptc::Surface* frame, uint32_t* pixels, int* creditsTop)
{
  // The pitch comes in bytes, four to a pixel: 1280 bytes give a stride of 320.
  return {pixels,          ptc::surfacePitch(frame) / 4, frame,     data.textureMap,
          data.bigLogoMap, data.creditsSurface.get(),    creditsTop};
}

StepResult drawEffectFrame(int effect, double t, bool logo, DemoData& data, ptc::Surface* frame)
{
  assert(effect >= 0 && effect < EFFECT_COUNT);
  resetCenter();
  // Local, so no credits position carries over between calls; the canvas points to it during the
  // step.
  int creditsTop = 1;
  ptc::surfaceClear(frame);
  auto* pixels = static_cast<uint32_t*>(ptc::surfaceLock(frame));
  const EffectCanvas canvas = canvasOf(data, frame, pixels, &creditsTop);
  const StepResult r = SEQUENCE[effect].step(t, canvas);
  if (logo) {
    const auto* logoPixels = static_cast<const uint32_t*>(ptc::surfaceLock(data.logoSurface.get()));
    renderers.overlay(pixels + LOGO_TOP * canvas.pitch + LOGO_LEFT, logoPixels, canvas.pitch, data.logoPitch);
    ptc::surfaceUnlock(data.logoSurface.get());
  }
  ptc::surfaceUnlock(frame);
  return r;
}
