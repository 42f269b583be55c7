#include "shell/effect_frame.h"

#include "effects/effects.h"
#include "effects/renderer_table.h"

EffectFrameResult drawEffectFrame(int effect, double t, bool logo, DemoData& data, ptc::Surface* frame)
{
  centerX = 160, centerY = 120;
  int creditsTop = 1;
  ptc::surfaceClear(frame);
  auto* pixels = static_cast<uint32_t*>(ptc::surfaceLock(frame));
  const int pitch = ptc::surfacePitch(frame) / 4;
  EffectFrameResult r{false, -1};
  switch (effect) {
  case 0: r.done = drawLogoZoom(t, data.bigLogoMap, pixels, pitch); break;
  case 1: r.done = drawGlowField(t, pixels); break;
  case 2: r.done = drawRotozoomScene(t, data.textureMap, pixels, pitch); break;
  default: {
    const CreditsFrame f = drawCredits(t, data.creditsSurface.get(), frame, creditsTop);
    r = {f.done, f.volume};
  }
  }
  if (logo) {
    const auto* logoPixels = static_cast<const uint32_t*>(ptc::surfaceLock(data.logoSurface.get()));
    renderers.overlay(pixels + LOGO_TOP * pitch + LOGO_LEFT, logoPixels, pitch, logoPitch);
    ptc::surfaceUnlock(data.logoSurface.get());
  }
  ptc::surfaceUnlock(frame);
  return r;
}
