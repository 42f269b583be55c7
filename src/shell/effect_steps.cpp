/*
 * Feeds the demo clock's current reading to the draw functions and passes their finished flags
 * back to the caller.
 */
#include "shell/effect_steps.h"

#include "effects/effects.h"
#include "shell/clock.h"

bool logoZoomStep(const SpreadTexel* bigLogoMap, uint32_t* frame, int pitch)
{
  return drawLogoZoom(demoTime(), bigLogoMap, frame, pitch);
}

bool renderGlowField(uint32_t* pixels) { return drawGlowField(demoTime(), pixels); }

bool rotozoomSceneStep(const SpreadTexel* textureMap, uint32_t* frame, int pitch)
{
  return drawRotozoomScene(demoTime(), textureMap, frame, pitch);
}

bool creditsStep(ptc::Surface* credits, ptc::Surface* frame, int& creditsTop, TunraHandle musicPlayHandle)
{
  const CreditsFrame f = drawCredits(demoTime(), credits, frame, creditsTop);
  // A negative volume means this frame sets none; 0 is a real level and is passed on.
  if (f.volume >= 0) TUNRAsetMusicVolume(musicPlayHandle, f.volume);
  return f.done;
}
