// The renderer table: plain or vectorised renderers, chosen once at start-up.
//
//   renderers          the table the effect scripts and tools draw through
//   SimdPath           scalar (the plain renderers), sse2, avx2
//   simdPathSupported  whether this CPU (and this build) can run a path
//   useSimdPath        fills the table for one path (tests and benchmarks)
//   chooseSimdPath     the start-up choice: KVEX_SIMD if it names a path this
//                      CPU runs, else the best path it runs
//
// Every path draws the same pixels, bit for bit; the plain renderers are the
// reference and the fallback.
#pragma once

#include "effects/effects.h"

enum class SimdPath { scalar, sse2, avx2 };

struct Renderers {
  decltype(&renderLogoZoom) logoZoom;
  decltype(&renderRotozoom) rotozoom;
  decltype(&renderChannelRotozoom) channelRotozoom;
  decltype(&renderWarpedRotozoom) warpedRotozoom;
  decltype(&renderGlowBlobs) glowBlobs;
  decltype(&overlayLogo) overlay;
  SimdPath path;
};

// The plain renderers until start-up fills it with chooseSimdPath(getenv("KVEX_SIMD")).
extern Renderers renderers;

bool simdPathSupported(SimdPath path);
void useSimdPath(SimdPath path);  // path must be supported
SimdPath chooseSimdPath(const char* request);
const char* simdPathName(SimdPath path);

// overlayLogo through the table, for loops that keep a pointer to it.
void overlayLogoStep(uint32_t* dest, const uint32_t* logo, int framePitch, int logoPitch);
