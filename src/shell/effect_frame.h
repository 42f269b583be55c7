// One frame of an effect for a given clock reading, from a fresh start: what
// kvex-render draws and the frame tests pin, without a running clock.
#pragma once

#include "shell/demo_data.h"
#include "shell/sequence.h"

// What a step draws with from the demo data: the frame (locked, pixels and
// pitch), its surface, the maps and the credits picture.
EffectCanvas canvasOf(DemoData& data, ptc::Surface* frame, uint32_t* pixels, int* creditsTop);

// Effect 0 logo zoom, 1 glow field, 2 rotozoom scene, 3 credits scroll
// (SEQUENCE), drawn into frame (320 x 200) as its step draws it when the
// demo clock reads t, after a black frame, the centre home and a credits
// clip top of 1; the small logo laid over it when logo is set.
StepResult drawEffectFrame(int effect, double t, bool logo, DemoData& data, ptc::Surface* frame);
