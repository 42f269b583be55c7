// The sequencer with fake effect steps, a fake console and a fake clock that
// moves 20 ms per presented frame. The fake steps finish on the same demo
// time tests as the real effects, so the tempo changes show in their timing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "effects/effects.h"
#include "fakes/fake_platform.h"
#include "shell/clock.h"
#include "shell/demo_data.h"
#include "shell/main_loop.h"
#include "shell/window.h"

namespace {

using ptc::KEY_ESCAPE;
using ptc::KEY_S;
using ptc::KEY_SPACE;

struct StepCall {
  int effect;
  int frame;  // console updates before this frame
  uint32_t tempo;
  bool done;
};

struct Recorder {
  std::vector<StepCall> calls;
  std::vector<int> overlayFrames;
  uint32_t* frame = nullptr;
  uint32_t* overlayDest = nullptr;
  const uint32_t* overlayLogo = nullptr;
  std::function<void(const StepCall&)> afterStep;  // e.g. press a key in the frame an effect ends
  std::function<int(const StepCall&)> volume;      // the music volume a step reports, -1 for none
};
Recorder rec;

// Effect E's step: done past the effect's end, as the real steps are.
template <int E> StepResult fakeStep(double t, const EffectCanvas& canvas)
{
  rec.frame = canvas.pixels;
  rec.calls.push_back({E, fake::state.updates, demoTempo(), t > SEQUENCE[E].end});
  if (rec.afterStep) {
    rec.afterStep(rec.calls.back());
  }
  return {rec.calls.back().done, rec.volume ? rec.volume(rec.calls.back()) : -1};
}

void fakeOverlay(uint32_t* dest, const uint32_t* logo, int, int)
{
  rec.overlayFrames.push_back(fake::state.updates);
  rec.overlayDest = dest;
  rec.overlayLogo = logo;
}

class MainLoop : public ::testing::Test {
protected:
  void SetUp() override
  {
    fake::reset();
    rec = Recorder{};
    format.reset(ptc::formatCreate(32, 0xff0000, 0xff00, 0xff, 0));
    frameSurface.reset(ptc::surfaceCreate(320, 200, format.get()));
    logoSurface.reset(ptc::surfaceCreate(86, 47, format.get()));
    loopSteps = {{fakeStep<0>, fakeStep<1>, fakeStep<2>, fakeStep<3>}, fakeOverlay};
    resources.window = reinterpret_cast<HWND>(uintptr_t{0x51});
    resources.console = console.get();
    resources.frameSurface = frameSurface.get();
    resources.framePitch = ptc::surfacePitch(frameSurface.get()) / 4;
    resources.logoSurface = logoSurface.get();
    resources.logoPitch = ptc::surfacePitch(logoSurface.get()) / 4;
    resources.musicPlayHandle = 9;
    startDemoClock();
  }
  void TearDown() override
  {
    loopSteps = demoLoopSteps;
    ptc::timerClockSource(nullptr);
  }

  LoopEnd run(bool loop = false)
  {
    resources.loop = loop;
    return runMainLoop(loopState, resources);
  }

  // Frames of each run of effect e in order: {first frame, frame count}.
  std::vector<std::pair<int, int>> runsOf(int e) const
  {
    std::vector<std::pair<int, int>> runs;
    int previous = -1;
    for (const StepCall& c : rec.calls) {
      if (c.effect == e) {
        if (previous != e) {
          runs.push_back({c.frame, 0});
        }
        ++runs.back().second;
      }
      previous = c.effect;
    }
    return runs;
  }

  bool overlayIn(int frame) const
  {
    for (int f : rec.overlayFrames) {
      if (f == frame) return true;
    }
    return false;
  }

  ptc::ConsoleObject console{ptc::consoleCreate()};
  ptc::FormatObject format;
  ptc::SurfaceObject frameSurface, logoSurface;
  LoopState loopState;
  LoopResources resources;
};

TEST_F(MainLoop, EachEffectCountsTheFrameInWhichItEndsAndTheNextStartsAfterIt)
{
  EXPECT_EQ(run(), LoopEnd::orderly);
  EXPECT_EQ(loopState.effectIndex, 4);
  EXPECT_FALSE(loopState.demoRunning);
  int nextFrame = 0;
  for (int e = 0; e < EFFECT_COUNT; ++e) {
    SCOPED_TRACE(e);
    const auto runs = runsOf(e);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, nextFrame);
    EXPECT_EQ(static_cast<uint32_t>(runs[0].second), loopState.frameCount[e]);
    nextFrame = runs[0].first + runs[0].second;
    // Only the last frame of the effect reports its end.
    EXPECT_TRUE(rec.calls[static_cast<size_t>(nextFrame - 1)].done);
    EXPECT_FALSE(rec.calls[static_cast<size_t>(nextFrame - 2)].done);
    for (int f = runs[0].first; f < nextFrame; ++f) {
      EXPECT_EQ(rec.calls[static_cast<size_t>(f)].tempo, SEQUENCE[e].tempo);
    }
    // The clock restarts with the effect: its time is its own frames at 20 ms.
    EXPECT_NEAR(loopState.effectSeconds[e], runs[0].second * 0.02, 1e-4);
    EXPECT_EQ(loopState.effectTotalSeconds[e], loopState.effectSeconds[e]);
  }
  // Frame k is drawn at k x 20 ms. demoTime > 0.49 at tempo 120 first holds at 4.10 s (frame 205),
  // > 7.0 at 123 at 56.92 s, > 15 at 118 at 127.12 s, trunc(t x 400) > 900 at 70 at 32.18 s.
  EXPECT_EQ(loopState.frameCount[0], 206u);
  EXPECT_EQ(loopState.frameCount[1], 2847u);
  EXPECT_EQ(loopState.frameCount[2], 6357u);
  EXPECT_EQ(loopState.frameCount[3], 1610u);
  EXPECT_EQ(fake::state.updates, nextFrame);
  EXPECT_EQ(fake::state.copies, nextFrame);
  EXPECT_EQ(demoTempo(), 70u);
  EXPECT_TRUE(fake::state.tunraCalls.empty());
}

TEST_F(MainLoop, EscapeInTheFrameInWhichAnEffectEndsStillChangesTheEffect)
{
  for (int e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    SetUp();
    loopState = LoopState{};
    rec.afterStep = [e](const StepCall& c) {
      if (c.effect == e && c.done) fake::pressKey(KEY_ESCAPE, c.frame);
    };
    EXPECT_EQ(run(), LoopEnd::orderly);
    EXPECT_EQ(loopState.effectIndex, e + 1);
    EXPECT_EQ(demoTempo(), SEQUENCE[e + 1].tempo);
    EXPECT_EQ(rec.calls.back().effect, e);
    EXPECT_EQ(loopState.frameCount[e + 1], 0u);
    EXPECT_GT(loopState.effectSeconds[e], 1.0);
    // The next effect drew nothing; its time is the moments since the clock restart.
    EXPECT_GT(loopState.effectSeconds[e + 1], 0.0);
    EXPECT_LT(loopState.effectSeconds[e + 1], 1e-3);
  }
}

TEST_F(MainLoop, SpaceEndsTheEffectInItsFrameAndOneKeyIsTakenPerFrame)
{
  fake::pressKey(KEY_SPACE, 10);
  fake::pressKey(KEY_SPACE, 10);  // waits for the next frame
  run();
  EXPECT_EQ(loopState.frameCount[0], 11u);
  EXPECT_EQ(loopState.frameCount[1], 1u);
  EXPECT_EQ(runsOf(2).at(0).first, 12);
  EXPECT_TRUE(fake::state.keys.empty());
}

TEST_F(MainLoop, KeysOtherThanEscapeSpaceAndSDoNothing)
{
  run();
  const LoopState plain = loopState;
  const std::vector<int> plainOverlay = rec.overlayFrames;

  SetUp();
  loopState = LoopState{};
  int frame = 1;
  for (int code : {115, 13, 65, 81, 0, 255, 26, 28, 31, 33, 82, 84, 1000}) {
    fake::pressKey(code, frame);
    frame += 150;  // across every effect
  }
  run();
  EXPECT_TRUE(fake::state.keys.empty());
  EXPECT_EQ(loopState.effectIndex, plain.effectIndex);
  for (int e = 0; e < EFFECT_COUNT; ++e) {
    EXPECT_EQ(loopState.frameCount[e], plain.frameCount[e]);
    EXPECT_EQ(loopState.effectSeconds[e], plain.effectSeconds[e]);
  }
  EXPECT_EQ(rec.overlayFrames, plainOverlay);
}

TEST_F(MainLoop, SDuringTheFirstLogoZoomShowsTheLogoAndItsEndSetsTheLogoOn)
{
  struct Case {
    std::vector<int> keyFrames;
    int overlayFrom, overlayTo;  // frames of effect 0 with the logo, to exclusive
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{10}, 11, 206},
      {{10, 20}, 11, 21},
      {{205}, 0, 0},  // pressed in the last frame: the end sets it on anyway
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyFrames.size());
    SetUp();
    loopState = LoopState{};
    for (int f : c.keyFrames) fake::pressKey(KEY_S, f);
    fake::pressKey(KEY_ESCAPE, 300);
    run();
    ASSERT_EQ(loopState.frameCount[0], 206u);
    for (int f = 0; f < 206; ++f) {
      EXPECT_EQ(overlayIn(f), f >= c.overlayFrom && f < c.overlayTo) << f;
    }
    for (int f = 206; f <= 300; ++f) {
      EXPECT_TRUE(overlayIn(f)) << f;
    }
  }
  // The overlay goes to frame pixel (234, 153) and reads the logo from its first pixel.
  EXPECT_EQ(rec.overlayDest, rec.frame + 153 * resources.framePitch + 234);
  EXPECT_EQ(rec.overlayLogo, static_cast<const uint32_t*>(ptc::surfaceLock(logoSurface.get())));
  ptc::surfaceUnlock(logoSurface.get());
}

TEST_F(MainLoop, LoopCountsFramesOverAllPassesAndKeepsTheLatestTime)
{
  fake::pressKey(KEY_SPACE, 10);  // a short first logo zoom
  rec.afterStep = [](const StepCall& c) {
    if (c.effect == 2 && c.frame > 11000) fake::pressKey(KEY_ESCAPE, c.frame);  // the second pass's scene
  };
  EXPECT_EQ(run(true), LoopEnd::orderly);
  const auto zooms = runsOf(0);
  ASSERT_EQ(zooms.size(), 2u);
  EXPECT_EQ(zooms[0].second, 11);
  EXPECT_EQ(zooms[1].second, 206);
  EXPECT_EQ(loopState.frameCount[0], 217u);
  EXPECT_NEAR(loopState.effectSeconds[0], 206 * 0.02, 1e-4);
  EXPECT_NEAR(loopState.effectTotalSeconds[0], 217 * 0.02, 1e-4);
  EXPECT_EQ(loopState.frameCount[1], 2u * 2847u);
  EXPECT_EQ(loopState.frameCount[3], 1610u);
  EXPECT_EQ(loopState.effectIndex, 2);
  // The second pass starts at tempo 120 without the logo, with the music rewound and at full volume.
  for (int f = zooms[1].first; f < zooms[1].first + zooms[1].second; ++f) {
    EXPECT_EQ(rec.calls[static_cast<size_t>(f)].tempo, 120u);
    EXPECT_FALSE(overlayIn(f)) << f;
  }
  EXPECT_EQ(fake::state.tunraCalls, (std::vector<std::string>{"setPosition 9 0", "setMusicVolume 9 64"}));
}

TEST_F(MainLoop, SpaceInTheCreditsWithoutLoopEndsTheRunInOrder)
{
  rec.afterStep = [](const StepCall& c) {
    static int creditsFrames = 0;
    if (c.effect != 3) creditsFrames = 0;
    if (c.effect == 3 && ++creditsFrames == 5) fake::pressKey(KEY_SPACE, c.frame);
  };
  EXPECT_EQ(run(), LoopEnd::orderly);
  EXPECT_EQ(loopState.effectIndex, 4);
  EXPECT_EQ(loopState.frameCount[3], 5u);
  EXPECT_NEAR(loopState.effectSeconds[3], 5 * 0.02, 1e-4);
  for (double s : loopState.effectSeconds) EXPECT_GT(s, 0.0);
}

TEST_F(MainLoop, AVolumeAStepReportsIsSetInItsFrame)
{
  rec.volume = [](const StepCall& c) { return c.effect == 3 && c.frame % 500 == 0 ? c.frame % 64 : -1; };
  run();
  // The credits run from frame 9410 to 11019: the volumes of frames 9500 .. 11000.
  std::vector<std::string> expected;
  for (int f = 9500; f <= 11000; f += 500) expected.push_back("setMusicVolume 9 " + std::to_string(f % 64));
  EXPECT_EQ(fake::state.tunraCalls, expected);
}

TEST_F(MainLoop, QuitMessageLeavesAtOnceAndRecordsNothing)
{
  rec.afterStep = [](const StepCall& c) {
    if (c.effect == 1 && c.frame == 210) PostQuitMessage(0);
  };
  EXPECT_EQ(run(), LoopEnd::quit);
  EXPECT_EQ(rec.calls.back().frame, 210);
  EXPECT_EQ(loopState.frameCount[1], 5u);  // frames 206 to 210
  EXPECT_EQ(loopState.effectSeconds[1], 0.0);
  EXPECT_TRUE(loopState.demoRunning);
}

TEST_F(MainLoop, CloseRequestAndEscapeThroughTheWindowEndTheRunByTheQuitMessage)
{
  struct Case {
    UINT message;
    WPARAM key;
    bool ends;
  };
  const Case cases[] = {
      {WM_CLOSE, 0, true},
      {WM_KEYDOWN, VK_ESCAPE, true},
      {WM_KEYDOWN, 'A', false},
      {WM_KEYDOWN, VK_SPACE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + c.key);
    SetUp();
    loopState = LoopState{};
    resources.window = createWindowed(nullptr, SW_SHOW);
    const HWND window = resources.window;
    rec.afterStep = [&](const StepCall& s) {
      if (s.frame == 3) PostMessageA(window, c.message, c.key, 0);
    };
    fake::pressKey(KEY_ESCAPE, 20);
    const LoopEnd end = run();
    EXPECT_EQ(end, c.ends ? LoopEnd::quit : LoopEnd::orderly);
    EXPECT_EQ(rec.calls.back().frame, c.ends ? 3 : 20);
    EXPECT_EQ(fake::state.tunraCalls, c.ends ? std::vector<std::string>{"close"} : std::vector<std::string>{});
    EXPECT_EQ(fake::state.defWindowProcCalls, 0);
  }
}

TEST_F(MainLoop, ASurfaceThatDoesNotLockSkipsItsDrawingButTheFrameIsStillShown)
{
  // surfaceLock gives null for a missing surface.
  struct Case {
    bool frameLocks, logoLocks;
    size_t stepCalls, overlays;
  };
  const Case cases[] = {{false, true, 0, 0}, {true, false, 21, 0}, {true, true, 21, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stepCalls + c.overlays);
    SetUp();
    loopState = LoopState{};
    if (!c.frameLocks) resources.frameSurface = nullptr;
    if (!c.logoLocks) resources.logoSurface = nullptr;
    fake::pressKey(KEY_SPACE, 9);  // the logo is on from frame 10
    fake::pressKey(KEY_ESCAPE, 20);
    EXPECT_EQ(run(), LoopEnd::orderly);
    EXPECT_EQ(rec.calls.size(), c.stepCalls);
    EXPECT_EQ(rec.overlayFrames.size(), c.overlays);
    EXPECT_EQ(fake::state.updates, 21);
    EXPECT_EQ(loopState.frameCount[0] + loopState.frameCount[1], 21u);
  }
}

}  // namespace
