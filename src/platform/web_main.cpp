// The process entry on the web page: the page calls main with the switches as
// arguments once the data is in place and the start screen was clicked;
// WinMain gets them joined with blanks, as on Linux. Between frames the
// program waits inside consoleUpdate, so the page stays alive throughout.
//
// Hooks for the page's tests: the clock held at a value, the demo clock and
// the running effect.
#include <emscripten.h>

#include <string>
#include <vector>

#include "platform/ptc.h"
#include "platform/win32_core.h"
#include "shell/clock.h"
#include "shell/main_loop.h"

namespace {

double heldSeconds = 0.0;
double heldClock() { return heldSeconds; }

EM_JS(void, kvexRunEnded, (int status), {
  if (Module.kvexRunEnded) Module.kvexRunEnded(status);
});

}  // namespace

extern "C" {

// Every timer reads seconds from here on; call before the run starts.
EMSCRIPTEN_KEEPALIVE void kvexHoldClock(double seconds)
{
  heldSeconds = seconds;
  ptc::timerClockSource(heldClock);
}

EMSCRIPTEN_KEEPALIVE void kvexReleaseClock() { ptc::timerClockSource(nullptr); }

// The demo clock as the next frame reads it.
EMSCRIPTEN_KEEPALIVE double kvexDemoTime() { return demoTime(); }

}  // extern "C"

int main(int argc, char** argv)
{
  const std::string joined = win32::joinCommandLine(argc, argv);
  std::vector<char> commandLine(joined.begin(), joined.end());
  commandLine.push_back('\0');
  static char instance;  // a handle distinct from null; nothing is loaded from it
  const int status = WinMain(reinterpret_cast<HINSTANCE>(&instance), nullptr, commandLine.data(), SW_SHOWDEFAULT);
  kvexRunEnded(status);
  return status;
}
