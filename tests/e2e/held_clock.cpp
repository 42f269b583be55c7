// The demo program for the picture tests: the same entry, WinMain and
// backends as kvex2000, with one switch that the shipped program does not
// have. KVEX_CLOCK_FILE=PATH makes every timer read its clock from the number
// in that file (seconds), read afresh at each reading, so a test holds the
// demo still and moves it to the clock readings it wants: a timer set at
// file value A reads B - A while the file says B. A file that cannot be read
// keeps the last value (0 at first). The clock is in place before the entry
// runs.
#include <cstdio>
#include <cstdlib>

#include "platform/ptc.h"

namespace {

const char* clockFile = nullptr;
double lastReading = 0.0;

double heldClock()
{
  if (std::FILE* f = std::fopen(clockFile, "r")) {
    double seconds = 0.0;
    if (std::fscanf(f, "%lf", &seconds) == 1) lastReading = seconds;
    std::fclose(f);
  }
  return lastReading;
}

bool installHeldClock()
{
  clockFile = std::getenv("KVEX_CLOCK_FILE");
  if (clockFile != nullptr && *clockFile != '\0') ptc::timerClockSource(heldClock);
  return true;
}

[[maybe_unused]] const bool clockInstalled = installHeldClock();

}  // namespace
