// Timers under a tick clock (the capture's frame clock): k ticks after a set,
// a timer reads exactly what it read k ticks after the first set, however far
// the clock has run; under a seconds clock it would read the difference of two
// rounded readings, which drifts by a few ulps as the run gets long.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/ptc.h"

namespace {

uint64_t ticks = 0;
uint64_t tickClock() { return ticks; }
double secondsClock() { return static_cast<double>(ticks) / 60.0; }

class TickTimer : public ::testing::Test {
protected:
  void SetUp() override
  {
    ticks = 0;
    ptc::timerClockSource(secondsClock);
    ptc::timerTickSource(tickClock, 60);
  }
  void TearDown() override
  {
    ptc::timerTickSource(nullptr, 1);
    ptc::timerClockSource(nullptr);
    ptc::timerDestroy(timer);
  }
  ptc::Timer* timer = ptc::timerCreate();
};

TEST_F(TickTimer, ReadsTheSameTimesAfterEverySetWhereverTheClockStands)
{
  // Where the sets fall: the start, an effect's end, an hour's worth of frames, far beyond.
  const uint64_t setAt[] = {0, 245, 13224, 13224 * 15 + 3, 216000, uint64_t(1) << 40};
  for (const uint64_t at : setAt) {
    ticks = at;
    ptc::timerSet(timer, 0.0);
    for (uint64_t k = 0; k < 2000; ++k) {
      ticks = at + k;
      ASSERT_EQ(ptc::timerTime(timer), static_cast<double>(k) / 60.0) << "set at " << at << ", " << k << " ticks on";
    }
  }
}

TEST_F(TickTimer, StartsAtZeroAndCountsOnFromAValueSet)
{
  ticks = 1000;
  ptc::timerStart(timer);
  EXPECT_EQ(ptc::timerTime(timer), 0.0);
  ticks = 1030;
  EXPECT_EQ(ptc::timerTime(timer), 0.5);
  ptc::timerSet(timer, 2.25);
  ticks = 1060;
  EXPECT_EQ(ptc::timerTime(timer), 2.75);
}

TEST_F(TickTimer, WithoutTheTickSourceTheSecondsClockRulesAgain)
{
  ptc::timerTickSource(nullptr, 1);
  ticks = 600;
  ptc::timerStart(timer);
  ticks = 660;
  EXPECT_DOUBLE_EQ(ptc::timerTime(timer), 1.0);
}

}  // namespace
