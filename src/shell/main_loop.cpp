#include "shell/main_loop.h"

#include <cstddef>

#include "effects/effects.h"
#include "effects/renderer_table.h"
#include "shell/clock.h"

const LoopSteps demoLoopSteps = {{SEQUENCE[0].step, SEQUENCE[1].step, SEQUENCE[2].step, SEQUENCE[3].step},
                                 overlayLogoStep};
LoopSteps loopSteps = demoLoopSteps;

namespace {

constexpr int FULL_VOLUME = 64;

// Pumps every waiting message of the window; false when WM_QUIT was met.
bool pumpMessages(HWND window)
{
  MSG message;
  while (PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

// Runs effect i's step on the locked frame at the clock's effect time; an
// index outside the sequence draws nothing. effectDone is false while the
// step runs (the change of effect clears it), so setting it on done is the
// step's flag.
void runEffect(LoopState& state, const LoopResources& resources, int i, uint32_t* frame)
{
  if (i < 0 || i >= EFFECT_COUNT) {
    return;
  }
  const EffectCanvas canvas{frame,
                            resources.framePitch,
                            resources.frameSurface,
                            resources.textureMap,
                            resources.bigLogoMap,
                            resources.creditsSurface,
                            &state.creditsTop};
  const StepResult r = loopSteps.effect[i](demoTime(), canvas);
  if (r.volume >= 0) {
    TUNRAsetMusicVolume(resources.musicPlayHandle, r.volume);
  }
  if (r.done) {
    state.effectDone = true;
  }
}

// Draws the frame: the effect, then the logo while it is visible. A surface
// that does not lock skips its part of the drawing for this frame.
void drawFrame(LoopState& state, const LoopResources& resources, int i)
{
  auto* frame = static_cast<uint32_t*>(ptc::surfaceLock(resources.frameSurface));
  if (frame == nullptr) {
    return;
  }
  uint32_t* overlayDest =
      frame + static_cast<std::ptrdiff_t>(LOGO_TOP) * resources.framePitch + static_cast<std::ptrdiff_t>(LOGO_LEFT);
  runEffect(state, resources, i, frame);
  if (state.logoVisible) {
    const auto* logo = static_cast<const uint32_t*>(ptc::surfaceLock(resources.logoSurface));
    if (logo != nullptr) {
      loopSteps.overlay(overlayDest, logo, resources.framePitch, resources.logoPitch);
      ptc::surfaceUnlock(resources.logoSurface);
    }
  }
  ptc::surfaceUnlock(resources.frameSurface);
}

// Takes at most one key from the console.
void readKey(LoopState& state, ptc::Console* console)
{
  if (ptc::consoleKeyPressed(console) != 1) {
    return;
  }
  ptc::Key* key = ptc::consoleReadKey(console);
  if (key == nullptr) {
    return;
  }
  switch (ptc::keyCode(key)) {
  case ptc::KEY_ESCAPE:
    state.demoRunning = false;  // the rest of this frame still runs
    break;
  case ptc::KEY_SPACE: state.effectDone = true; break;
  case ptc::KEY_S: state.logoVisible = !state.logoVisible; break;
  default: break;
  }
  ptc::keyDestroy(key);
}

void recordTime(LoopState& state, int i)
{
  const double seconds = ptc::timerTime(demoClock.timer);
  state.effectSeconds[i] = seconds;
  state.effectTotalSeconds[i] += seconds;
}

// The change of effect after effect i has finished; the new tempo and the
// restarted clock count from the next frame on. After the last effect
// without the loop the clock restarts at the tempo it had.
void nextEffect(LoopState& state, const LoopResources& resources, int i)
{
  recordTime(state, i);
  state.effectIndex = static_cast<int8_t>(i + 1);
  if (i < EFFECT_COUNT - 1) {
    if (i == 0) {
      state.logoVisible = true;
    }
  } else if (resources.loop) {
    state.logoVisible = false;
    state.effectIndex = 0;
    // Undo the credits' fade and start the song again.
    TUNRAsetPosition(resources.musicPlayHandle, 0);
    TUNRAsetMusicVolume(resources.musicPlayHandle, FULL_VOLUME);
  } else {
    state.demoRunning = false;
  }
  restartDemoClock(state.effectIndex < EFFECT_COUNT ? state.effectIndex : i);
  state.effectDone = false;
}

}  // namespace

LoopEnd runMainLoop(LoopState& state, const LoopResources& resources)
{
  while (state.demoRunning) {
    if (!pumpMessages(resources.window)) {
      return LoopEnd::quit;
    }
    const int i = state.effectIndex;
    const bool known = i >= 0 && i < EFFECT_COUNT;
    drawFrame(state, resources, i);
    ptc::surfaceCopy(resources.frameSurface, resources.console);
    ptc::consoleUpdate(resources.console);
    if (known) {
      ++state.frameCount[i];
    }
    readKey(state, resources.console);
    if (state.effectDone && known) {
      nextEffect(state, resources, i);
    }
  }
  if (state.effectIndex >= 0 && state.effectIndex < EFFECT_COUNT) {
    recordTime(state, state.effectIndex);
  }
  return LoopEnd::orderly;
}
