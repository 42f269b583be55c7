// kvex-capture's estimate of the time a job still takes: the frames still to
// draw in the running pass at its speed, every pass to come at what its
// frames cost against the running one's, and the finishing.
#include <gtest/gtest.h>

#include <cmath>

#include "capture/progress.h"

namespace {

TEST(CaptureProgress, TheTimeLeftCountsEveryPassStillToComeAndTheFinishing)
{
  const struct {
    const char* what;
    JobLeft job;
    double left;
  } cases[] = {
      {"one pass, half drawn: the other half at its speed", {{1.0}, 0, 100, 100, 200, 10, 0}, 10},
      {"the finishing on top", {{1.0}, 0, 100, 100, 200, 10, 3}, 13},
      {"the last frame drawn: only the finishing", {{1.0}, 0, 200, 0, 200, 20, 3}, 3},
      // First of two, at 0.05 s a frame: a frame of the second costs twice as much.
      {"first of two: the whole second pass to come", {{0.5, 1.0}, 0, 100, 100, 200, 5, 0}, 100 * 0.05 + 200 * 0.1},
      {"second of two: its own speed for itself", {{0.5, 1.0}, 1, 50, 150, 200, 5, 2}, 150 * 0.1 + 2},
      {"first of three, passes of equal cost", {{1.0, 1.0, 1.0}, 0, 10, 10, 20, 1, 0}, 1 + 2 * 2},
      {"second of three", {{0.25, 0.5, 1.0}, 1, 10, 10, 20, 1, 0}, 1 + 20 * 0.2},
  };
  for (const auto& c : cases) EXPECT_NEAR(jobSecondsLeft(c.job), c.left, 1e-9) << c.what;
}

TEST(CaptureProgress, NoEstimateWithoutASpeedOrAnEnd)
{
  const struct {
    const char* what;
    JobLeft job;
  } cases[] = {
      {"no frame drawn yet", {{1.0}, 0, 0, 100, 100, 1, 0}},
      {"no time spent", {{1.0}, 0, 10, 100, 110, 0, 0}},
      {"a loop with no end", {{1.0}, 0, 10, HUGE_VAL, HUGE_VAL, 1, 0}},
      {"a pass the costs do not name", {{1.0}, 1, 10, 10, 20, 1, 0}},
  };
  for (const auto& c : cases) EXPECT_FALSE(std::isfinite(jobSecondsLeft(c.job))) << c.what;
}

}  // namespace
