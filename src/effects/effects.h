// The four effects and the logo overlay as the main loop runs them.
//
// Each step reads the demo clock once and hands the time to a draw function,
// so that a frame can be drawn for any time without a running clock. The
// draw functions return the effect's finished flag.
#pragma once

#include <cstdint>

#include "image/texel.h"
#include "platform/ptc.h"
#include "platform/tunra.h"

// Screen point that the texture renderers rotate and scale about. The logo
// zoom sets 160, 120 every frame; the rotozoom scene's last phase lowers them.
extern int32_t centerX;
extern int32_t centerY;

// Frame size of every effect.
inline constexpr int FRAME_WIDTH = 320;
inline constexpr int FRAME_HEIGHT = 200;

// Effect 0: flight into the big logo; done when t > 0.49.
bool drawLogoZoom(double t, const SpreadTexel* bigLogoMap, uint32_t* frame, int pitch);
bool logoZoomStep(const SpreadTexel* bigLogoMap, uint32_t* frame, int pitch);

// Effect 1: glow field; writes 64,000 pixels back to back. Returns true and
// draws nothing when t > 7.0.
bool drawGlowField(double t, uint32_t* pixels);
bool renderGlowField(uint32_t* pixels);

// Effect 2: the four-phase rotozoom scene; done when t > 15.
bool drawRotozoomScene(double t, const SpreadTexel* textureMap, uint32_t* frame, int pitch);
bool rotozoomSceneStep(const SpreadTexel* textureMap, uint32_t* frame, int pitch);

// Effect 3: credits scroll on the console's surface operations; keeps its clip
// top in creditsTop. `volume` is the music volume this frame sets, -1 for none.
struct CreditsFrame {
  bool done;
  int volume;
};
CreditsFrame drawCredits(double t, ptc::Surface* credits, ptc::Surface* frame, int& creditsTop);
bool creditsStep(ptc::Surface* credits, ptc::Surface* frame, int& creditsTop, TunraHandle musicPlayHandle);

// The small logo over the corner: dest is frame pixel (234, 153), logo pixel (0, 0).
inline constexpr int LOGO_WIDTH = 86;
inline constexpr int LOGO_HEIGHT = 47;
inline constexpr int LOGO_LEFT = 234;
inline constexpr int LOGO_TOP = 153;
void overlayLogo(uint32_t* dest, const uint32_t* logo, int framePitch, int logoPitch);
