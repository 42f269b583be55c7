/*
 * Turns one timer's seconds into effect time, at the tempo SEQUENCE gives for the effect held in
 * demoClock.
 */
#include "shell/clock.h"

#include <cassert>

#include "shell/sequence.h"

namespace {
struct TimerOwner {
  ptc::Timer* timer = ptc::timerCreate();
  ~TimerOwner() { ptc::timerDestroy(timer); }
};
// Must stay above demoClock, whose initialiser copies this timer pointer.
TimerOwner demoTimerOwner;
}  // namespace

DemoClock demoClock = {demoTimerOwner.timer, 0};

double demoTime()
{
  // At a tempo of 2000 a unit lasts 0.5 s, so 3 s read as 6.
  const double secondsPerUnit = 1000.0 / demoTempo();
  return ptc::timerTime(demoClock.timer) / secondsPerUnit;
}

uint32_t demoTempo() { return SEQUENCE[demoClock.effect].tempo; }

void startDemoClock()
{
  demoClock.effect = 0;
  ptc::timerStart(demoClock.timer);
}

void restartDemoClock(int effect)
{
  assert(effect >= 0 && effect < EFFECT_COUNT);
  demoClock.effect = effect;
  ptc::timerSet(demoClock.timer, 0.0);
}
