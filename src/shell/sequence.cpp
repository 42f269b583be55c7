// The sequence's steps: each hands the effect time and its canvas to its
// effect's draw function.
#include "shell/sequence.h"

StepResult logoZoomStep(double t, const EffectCanvas& c)
{
  return {drawLogoZoom(t, c.bigLogoMap, c.pixels, c.pitch), -1};
}

// The glow field writes its 64,000 pixels back to back.
StepResult glowFieldStep(double t, const EffectCanvas& c) { return {drawGlowField(t, c.pixels), -1}; }

StepResult rotozoomSceneStep(double t, const EffectCanvas& c)
{
  return {drawRotozoomScene(t, c.textureMap, c.pixels, c.pitch), -1};
}

StepResult creditsStep(double t, const EffectCanvas& c)
{
  const CreditsFrame f = drawCredits(t, c.creditsSurface, c.frameSurface, *c.creditsTop);
  return {f.done, f.volume};
}
