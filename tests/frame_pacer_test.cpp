// Frames paced by the clock where the renderer does not wait for the screen:
// the rate held at the refresh, late frames not made up for, and a renderer
// that says it waits trusted until its frames come too fast.
#include <gtest/gtest.h>

#include <vector>

#include "platform/frame_pacer.h"

namespace {

// Frames that take `work` seconds to draw, presented and paced for `seconds`:
// how many were shown.
int framesShown(FramePacer& pacer, double work, double seconds)
{
  double now = 0;
  int frames = 0;
  while (now < seconds) {
    now += work;
    now += pacer.afterPresent(now);
    ++frames;
  }
  return frames;
}

TEST(FramePacer, ARendererThatDoesNotWaitIsHeldToTheRefreshRate)
{
  const struct {
    double refresh, work;
    int frames;  // in 10 s
  } cases[] = {
      {60, 0.0001, 600},                    // a fast machine without a GPU driver: 60 fps, not thousands
      {0, 0.0001, 600},                     // the rate unknown: 60 Hz
      {75, 0.002, 750},  {60, 0.010, 600},  // drawing takes most of a refresh: still the refresh
      {60, 0.025, 400},                     // slower than the screen: as fast as it draws, no waits
  };
  for (const auto& c : cases) {
    FramePacer pacer(c.refresh, false);
    EXPECT_TRUE(pacer.pacing());
    EXPECT_NEAR(framesShown(pacer, c.work, 10.0), c.frames, 2) << c.refresh << " Hz, " << c.work << " s a frame";
  }
}

TEST(FramePacer, ALateFrameIsNotMadeUpForByFramesInARow)
{
  FramePacer pacer(60, false);
  double now = 0;
  pacer.afterPresent(now);
  now += 0.5;  // half a second lost (a window being moved)
  EXPECT_EQ(pacer.afterPresent(now), 0);
  now += 0.001;
  EXPECT_NEAR(pacer.afterPresent(now), 1.0 / 60 - 0.001, 1e-9) << "the next frame waits its turn again";
}

TEST(FramePacer, ARendererThatWaitsIsTrustedUntilItsFramesComeTooFast)
{
  FramePacer synced(60, true);
  EXPECT_EQ(framesShown(synced, 1.0 / 60, 10.0), 600);
  EXPECT_FALSE(synced.pacing());

  FramePacer claims(60, true);
  double now = 0;
  for (int i = 0; i < FramePacer::FAST_FRAMES_TO_PACE; ++i) EXPECT_EQ(claims.afterPresent(now += 0.0001), 0) << i;
  EXPECT_FALSE(claims.pacing());
  EXPECT_GT(claims.afterPresent(now += 0.0001), 0);
  EXPECT_TRUE(claims.pacing());
  // One fast frame among waiting ones is no reason.
  FramePacer mostly(60, true);
  now = 0;
  for (int i = 0; i < 200; ++i) mostly.afterPresent(now += i % 20 == 0 ? 0.0001 : 1.0 / 60);
  EXPECT_FALSE(mostly.pacing());
}

}  // namespace
