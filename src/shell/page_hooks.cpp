// What the web page's tests read and set of the running demo, called from the
// page's script (the web program exports them): the clock held at a value and
// the demo clock as the next frame reads it.
#include "platform/ptc.h"
#include "shell/clock.h"

namespace {
double heldSeconds = 0.0;
double heldClock() { return heldSeconds; }
}  // namespace

extern "C" {

// Every timer reads seconds from here on; call before the run starts.
void kvexHoldClock(double seconds)
{
  heldSeconds = seconds;
  ptc::timerClockSource(heldClock);
}

void kvexReleaseClock() { ptc::timerClockSource(nullptr); }

double kvexDemoTime() { return demoTime(); }

}  // extern "C"
