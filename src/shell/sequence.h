// The demo's sequence: its four effects in the order they run, each with its
// name, the tempo of the demo clock while it runs, the effect time at which
// it ends and the step that draws its frames. The main loop runs it,
// kvex-render draws and times its frames, kvex-capture tells its progress by
// it; nothing else spells an effect's tempo, end or draw call.
//
//   SEQUENCE       the rows, by effect index 0..EFFECT_COUNT - 1
//   EffectCanvas   what a step draws into and with, for one frame
//   StepResult     what a step reports: done, and the music volume it sets
//   effectSeconds  the seconds of the demo clock that an effect lasts
#pragma once

#include <cstdint>

#include "effects/effects.h"
#include "image/texel.h"
#include "platform/ptc.h"

// The frame a step draws and what it draws it from. The credits work on the
// frame surface through the console's operations; the others write the
// locked pixels.
struct EffectCanvas {
  uint32_t* pixels;            // the locked frame, pixel (0, 0)
  int pitch;                   // its row stride in pixels
  ptc::Surface* frameSurface;  // the same frame, locked
  const SpreadTexel* textureMap;
  const SpreadTexel* bigLogoMap;
  ptc::Surface* creditsSurface;
  int* creditsTop;  // the credits' clip top, kept from frame to frame
};

struct StepResult {
  bool done;   // the effect's finished flag for this frame
  int volume;  // the music volume the frame sets (the credits' fade), -1 for none
};

// Draws the frame at effect time t (any finite t >= 0).
using EffectStep = StepResult (*)(double t, const EffectCanvas& canvas);

StepResult logoZoomStep(double t, const EffectCanvas& canvas);
StepResult glowFieldStep(double t, const EffectCanvas& canvas);
StepResult rotozoomSceneStep(double t, const EffectCanvas& canvas);
StepResult creditsStep(double t, const EffectCanvas& canvas);

struct SequenceEffect {
  const char* name;
  uint32_t tempo;  // demo clock units per 1000 seconds while the effect runs
  // The effect time at which it ends: its step reports it done in the first
  // frame past it (the credits: at it, where the scroll position first
  // passes its end).
  double end;
  EffectStep step;
};

inline constexpr int EFFECT_COUNT = 4;
inline constexpr SequenceEffect SEQUENCE[EFFECT_COUNT] = {
    {"logo zoom", 120, LOGO_ZOOM_END_TIME, logoZoomStep},
    {"glow field", 123, GLOW_FIELD_END_TIME, glowFieldStep},
    {"rotozoom scene", 118, ROTOZOOM_SCENE_END_TIME, rotozoomSceneStep},
    {"credits scroll", 70, CREDITS_END_TIME, creditsStep},
};

// The clock's seconds from an effect's start to its end: end / (tempo / 1000).
inline double effectSeconds(const SequenceEffect& e) { return e.end * 1000.0 / e.tempo; }
