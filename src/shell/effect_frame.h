// One frame of an effect for a given clock reading, from a fresh start: what
// kvex-render draws and the frame tests pin, without a running clock.
#pragma once

#include "shell/demo_data.h"

struct EffectFrameResult {
  bool done;   // the effect's finished flag for this frame
  int volume;  // music volume the frame sets (credits), -1 for none
};

// Effect 0 logo zoom, 1 glow field, 2 rotozoom scene, 3 credits scroll, drawn
// into frame (320 x 200) as its step draws it when the demo clock reads t,
// after a black frame, centre (160, 120) and a credits clip top of 1; the
// small logo laid over it when logo is set.
EffectFrameResult drawEffectFrame(int effect, double t, bool logo, DemoData& data, ptc::Surface* frame);
