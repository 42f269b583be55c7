// The main loop: one pass per frame pumps the window's messages, runs the
// current effect's step (sequence.h) on the locked frame, lays the small logo
// over it, presents it and reads at most one key. The sequencer part moves
// through the four effects, records each one's time and restarts the clock
// at the next one's tempo.
#pragma once

#include <cstdint>

#include "image/texel.h"
#include "platform/ptc.h"
#include "platform/tunra.h"
#include "platform/win32.h"
#include "shell/sequence.h"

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
  int framePitch = 0;  // row strides in pixels
  ptc::Surface* logoSurface = nullptr;
  int logoPitch = 0;
  ptc::Surface* creditsSurface = nullptr;
  const SpreadTexel* textureMap = nullptr;
  const SpreadTexel* bigLogoMap = nullptr;
  TunraHandle musicPlayHandle = 0;
  bool loop = false;  // the `l` switch
};

// The steps runMainLoop calls, by effect index, and the overlay: the
// sequence's and the renderer table's unless a test puts in its own.
struct LoopSteps {
  EffectStep effect[EFFECT_COUNT];
  void (*overlay)(uint32_t* dest, const uint32_t* logo, int framePitch, int logoPitch);
};
extern const LoopSteps demoLoopSteps;
extern LoopSteps loopSteps;

enum class LoopEnd {
  orderly,  // sequence over or Escape read through the console; the unfinished effect's time is recorded
  quit,     // WM_QUIT met in the message pump; nothing recorded
};

// Runs frames until the sequence ends, Escape is read or WM_QUIT arrives.
LoopEnd runMainLoop(LoopState& state, const LoopResources& resources);
