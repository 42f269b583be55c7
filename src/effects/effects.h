// The four effects and the logo overlay: draw functions of the effect time
// and their parameters alone, so that a frame can be drawn for any time
// without a running clock. The draw functions return the effect's finished
// flag; the shell's effect steps read the clock and call them.
#pragma once

#include <cstdint>

#include "image/texel.h"
#include "platform/ptc.h"

// Screen point that the texture renderers rotate and scale about, kept from
// frame to frame (center.cpp holds it and is its only writer). The logo
// zoom's script puts it home every frame; the rotozoom scene's first three
// phases rely on that, its last phase lowers it. A frame drawn from a fresh
// start begins with resetCenter().
extern const int32_t& centerX;
extern const int32_t& centerY;
inline constexpr int32_t CENTER_HOME_X = 160;  // the frame's middle: column 160, row 100 (120 stretched units)
inline constexpr int32_t CENTER_HOME_Y = 120;
void setCenter(int32_t x, int32_t y);
void resetCenter();  // the centre home

// Frame size of every effect.
inline constexpr int FRAME_WIDTH = 320;
inline constexpr int FRAME_HEIGHT = 200;

// Renderers: free functions over a texel map, the frame pointer (pixel 0, 0)
// and its row stride in pixels, with 16.16 fixed-point parameters. Each writes
// all 320 x 200 pixels once, rows from the top, and reads centerX, centerY.
// Whole-texel bounds of a logo cell: its right and lower neighbours
// (col + 1, row + 1) must still lie inside the 418 x 266 logo.
inline constexpr int32_t LOGO_LAST_CELL_COL = 416;
inline constexpr int32_t LOGO_LAST_CELL_ROW = 264;
void renderLogoZoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t logoScale, int32_t logoX,
                    int32_t logoY);
void renderRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t stepU, int32_t stepV,
                    int32_t originU, int32_t originV);
void renderChannelRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int angle0, int zoom0, int angle1,
                           int zoom1, int angle2, int zoom2, int32_t originU, int32_t originV);
void renderWarpedRotozoom(const SpreadTexel* texels, uint32_t* frame, int pitch, int32_t stepU, int32_t stepV,
                          int32_t originU, int32_t originV, int warpPhase, int swellPhase, int light);

// The glow field's pixel loop: four blobs with centres in pixels and signed
// weights, 64,000 pixels written back to back.
struct GlowBlob {
  int32_t x, y, weight;
};
void renderGlowBlobs(uint32_t* pixels, const GlowBlob blobs[4]);
// The blobs of the glow field at effect time t; a time outside 0 .. 7 gives
// those of the nearer end.
void glowBlobsAt(double t, GlowBlob blobs[4]);

// The effects' ends in effect time: each draw function reports its end in
// its first frame past them. The draw functions take any effect time t >= 0;
// every integer they derive from it stays inside its range, however large t is.

// Effect 0: flight into the big logo; done when t > LOGO_ZOOM_END_TIME. From
// t = 4 on the frame is black.
inline constexpr double LOGO_ZOOM_END_TIME = 0.49;
bool drawLogoZoom(double t, const SpreadTexel* bigLogoMap, uint32_t* frame, int pitch);

// Effect 1: glow field; writes 64,000 pixels back to back. Returns true and
// draws nothing when t > GLOW_FIELD_END_TIME.
inline constexpr double GLOW_FIELD_END_TIME = 7.0;
bool drawGlowField(double t, uint32_t* pixels);

// Effect 2: the four-phase rotozoom scene; done when t > ROTOZOOM_SCENE_END_TIME,
// and from then on black with the centre at (0, 0). Its phases, each up to
// and including its end time: the filtered rotozoom, the channel split, the
// warped lit rotozoom at full light, then the same fading to black while the
// centre slides to the corner.
inline constexpr double SCENE_FILTERED_END_TIME = 4.5;
inline constexpr double SCENE_CHANNEL_END_TIME = 10.0;
inline constexpr double SCENE_WARPED_END_TIME = 14.0;
inline constexpr double ROTOZOOM_SCENE_END_TIME = 15.0;
bool drawRotozoomScene(double t, const SpreadTexel* textureMap, uint32_t* frame, int pitch);

// Effect 3: credits scroll on the console's surface operations; keeps its clip
// top in creditsTop. `volume` is the music volume this frame sets, -1 for none.
// The scroll position is trunc(t * CREDITS_ROWS_PER_UNIT); done when it
// passes CREDITS_SCROLL_END, that is from CREDITS_END_TIME on, and from then
// on black, creditsTop unchanged.
inline constexpr double CREDITS_ROWS_PER_UNIT = 400.0;
inline constexpr int CREDITS_SCROLL_END = 900;
inline constexpr double CREDITS_END_TIME = (CREDITS_SCROLL_END + 1) / CREDITS_ROWS_PER_UNIT;
struct CreditsFrame {
  bool done;
  int volume;
};
CreditsFrame drawCredits(double t, ptc::Surface* credits, ptc::Surface* frame, int& creditsTop);

// The small logo over the corner: dest is frame pixel (234, 153), logo pixel (0, 0).
inline constexpr int LOGO_WIDTH = 86;
inline constexpr int LOGO_HEIGHT = 47;
inline constexpr int LOGO_LEFT = 234;
inline constexpr int LOGO_TOP = 153;
// The logo's key is its green byte: transparent (the frame pixel stays),
// half-tone (each channel v of the frame pixel becomes (v >> 1) + 128, all
// three at once), anything else opaque (the logo pixel). Every pixel written
// has its top byte cleared.
inline constexpr int LOGO_KEY_SHIFT = 8;
inline constexpr uint32_t LOGO_KEY_TRANSPARENT = 0;
inline constexpr uint32_t LOGO_KEY_HALF_TONE = 0xA8;
inline constexpr uint32_t LOGO_RGB_MASK = 0x00FFFFFF;
inline constexpr uint32_t LOGO_HALF_MASK = 0x007F7F7F;
inline constexpr uint32_t LOGO_HALF_ADD = 0x00808080;
void overlayLogo(uint32_t* dest, const uint32_t* logo, int framePitch, int logoPitch);
