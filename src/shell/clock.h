// The demo clock: the one timer and the tempo that scales its seconds into
// effect time, so that each effect sees its own time from 0 at its own pace.
// Start-up starts it, the sequencer restarts it at every change of effect;
// nothing else sets it.
//
//   demoClock         the timer and the effect whose tempo it runs at
//   demoTime          the effect time now
//   demoTempo         the tempo in force
//   startDemoClock    at start-up: the first effect's tempo, the timer from 0
//   restartDemoClock  at a change of effect: its tempo, the timer back to 0
#pragma once

#include <cstdint>

#include "platform/ptc.h"

struct DemoClock {
  ptc::Timer* timer;  // created during static initialisation, released at exit
  int effect;         // the sequence's effect whose tempo the clock runs at
};
extern DemoClock demoClock;

// timerTime(timer) / (1000.0 / tempo), the quotient formed first.
double demoTime();
// The running effect's tempo: demo clock units per 1000 seconds.
uint32_t demoTempo();
// Every run of WinMain starts here, so that a second run in one process
// (kvex-capture's passes, tests) finds the clock as the first did.
void startDemoClock();
// The new tempo counts from the next frame on, with the restarted timer.
void restartDemoClock(int effect);
