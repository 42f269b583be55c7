// The effect steps as the main loop runs them: each reads the demo clock once
// and hands the time to its effect's draw function; the credits step also
// hands the fade's volume to the music player.
#pragma once

#include <cstdint>

#include "image/texel.h"
#include "platform/ptc.h"
#include "platform/tunra.h"

// Effect 0, the logo zoom; true once it is done.
bool logoZoomStep(const SpreadTexel* bigLogoMap, uint32_t* frame, int pitch);
// Effect 1, the glow field, given the frame pointer: 64,000 pixels back to
// back; true, with nothing drawn, once it is done.
bool renderGlowField(uint32_t* pixels);
// Effect 2, the rotozoom scene.
bool rotozoomSceneStep(const SpreadTexel* textureMap, uint32_t* frame, int pitch);
// Effect 3, the credits scroll, keeping its clip top in creditsTop.
bool creditsStep(ptc::Surface* credits, ptc::Surface* frame, int& creditsTop, TunraHandle musicPlayHandle);
