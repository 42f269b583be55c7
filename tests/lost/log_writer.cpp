// Writes the run log over and over, alternating between two runs' figures, the
// way the shell writes it at the end of a run. Runs until it is killed, or
// writes one log of the given run and stops.
// usage: log_writer PATH [a|b]
#include <cstdio>
#include <cstring>

#include "platform/ptc.h"
#include "shell/run_log.h"

namespace {

LoopState run(bool second)
{
  LoopState state;
  for (int i = 0; i < EFFECT_COUNT; ++i) {
    state.frameCount[i] = second ? 1000u + unsigned(i) : 600u * unsigned(i + 1);
    state.effectSeconds[i] = state.effectTotalSeconds[i] = 10.0 + i;
  }
  return state;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) return 2;
  const ptc::ConsoleObject console(ptc::consoleCreate());
  const ptc::FormatObject format(ptc::formatCreate(32, 0xff0000, 0xff00, 0xff, 0));
  ptc::consoleOpen(console.get(), nullptr, 320, 200, format.get(), 0);
  if (argc == 3) return writeRunLog(argv[1], console.get(), run(std::strcmp(argv[2], "b") == 0)) ? 0 : 1;
  const LoopState runs[] = {run(false), run(true)};
  for (unsigned i = 0;; ++i)
    if (!writeRunLog(argv[1], console.get(), runs[i % 2])) return 1;
}
