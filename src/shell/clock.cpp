/*
 * Turns timer seconds into effect time through the shared tempo: at 120, 10 seconds become 10 /
 * 8.33 = 1.2.
 */
#include "shell/clock.h"

namespace {
struct TimerOwner {
  ptc::Timer* timer = ptc::timerCreate();
  ~TimerOwner() { ptc::timerDestroy(timer); }
};
TimerOwner demoTimerOwner;
}  // namespace

ptc::Timer* demoTimer = demoTimerOwner.timer;
uint32_t tempo = 120;

double demoTime()
{
  const double secondsPerUnit = 1000.0 / tempo;
  return ptc::timerTime(demoTimer) / secondsPerUnit;
}
