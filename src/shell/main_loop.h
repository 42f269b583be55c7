// The main loop: one pass per frame pumps the window's messages, runs the
// current effect on the locked frame, lays the small logo over it, presents
// it and reads at most one key. The sequencer part moves through the four
// effects, records each one's time, sets the tempo and restarts the clock.
#pragma once

#include <cstdint>

#include "image/texel.h"
#include "platform/ptc.h"
#include "platform/tunra.h"
#include "platform/win32.h"

inline constexpr int EFFECT_COUNT = 4;
// Tempo of each effect while it runs, by index: demo clock units per 1000 seconds.
inline constexpr uint32_t EFFECT_TEMPO[EFFECT_COUNT] = {120, 123, 118, 70};

// Row stride of frameSurface in pixels, set at start-up.
extern int framePitch;

// State that WinMain keeps for the loop; the run log reads it afterwards.
struct LoopState {
  bool demoRunning = true;
  // clang-format off
  int8_t effectIndex = 0;  // 0..3; 4 once the last effect has ended
  bool effectDone = false;
  bool logoVisible = false;
  uint32_t frameCount[EFFECT_COUNT] = {};    // frames shown per effect, over all passes
  double effectSeconds[EFFECT_COUNT] = {};   // timer seconds of each effect's latest pass
  double effectTotalSeconds[EFFECT_COUNT] = {};  // timer seconds over all passes
  int creditsTop = 1;                         // the credits' clip top, kept between frames
  // clang-format on
};

// What the loop draws with, from the start-up and the demo data.
struct LoopResources {
  HWND window = nullptr;
  ptc::Console* console = nullptr;
  ptc::Surface* frameSurface = nullptr;
  ptc::Surface* logoSurface = nullptr;
  ptc::Surface* creditsSurface = nullptr;
  const SpreadTexel* textureMap = nullptr;
  const SpreadTexel* bigLogoMap = nullptr;
  TunraHandle musicPlayHandle = 0;
  bool loop = false;  // the `l` switch
};

// The effect steps the loop calls, one per effect index, and the overlay.
// Each step returns its effect's finished flag. Tests put their own in.
struct EffectSteps {
  bool (*logoZoom)(const SpreadTexel* bigLogoMap, uint32_t* frame, int pitch);
  bool (*glowField)(uint32_t* pixels);
  bool (*rotozoomScene)(const SpreadTexel* textureMap, uint32_t* frame, int pitch);
  bool (*credits)(ptc::Surface* credits, ptc::Surface* frame, int& creditsTop, TunraHandle musicPlayHandle);
  void (*overlay)(uint32_t* dest, const uint32_t* logo, int framePitch, int logoPitch);
};
extern const EffectSteps demoEffectSteps;
extern EffectSteps effectSteps;  // what runMainLoop calls; demoEffectSteps unless replaced

enum class LoopEnd {
  orderly,  // sequence over or Escape read through the console; the unfinished effect's time is recorded
  quit,     // WM_QUIT met in the message pump; nothing recorded
};

// Runs frames until the sequence ends, Escape is read or WM_QUIT arrives.
LoopEnd runMainLoop(LoopState& state, const LoopResources& resources);
