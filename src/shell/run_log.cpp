/*
 * Formats the run's display mode and frame rates as text lines and hands that writer to
 * writeWholeFile, which supplies the open file and receives its success or failure.
 */
#include "shell/run_log.h"

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "shell/window.h"

namespace {

bool writeLines(std::FILE* file, const ptc::Console* console, const LoopState& state)
{
  // Each "%%%%" prints as "%%". Once a write fails, ok stays false and the later writes are
  // skipped.
  bool ok = std::fprintf(file, "%%%% Logfile of %s\n", DEMO_TITLE) >= 0;
  ok = ok && std::fprintf(file, "%%%% Console: %ux%u with %u bpp\n", static_cast<unsigned>(ptc::consoleWidth(console)),
                          static_cast<unsigned>(ptc::consoleHeight(console)),
                          static_cast<unsigned>(ptc::formatBits(ptc::consoleFormat(console)))) >= 0;
  for (int i = 0; i < EFFECT_COUNT && ok; ++i) {
    // Skipping here also keeps an effect without time out of the division below.
    if (state.effectSeconds[i] == 0.0) {
      continue;
    }
    // Without the loop switch the total is the latest pass.
    const double rate = static_cast<double>(state.frameCount[i]) / state.effectTotalSeconds[i];
    ok = std::fprintf(file, "%%%% Effect %d running at %.3f fps\n", i + 1, rate) >= 0;
  }
  return ok;
}

}  // namespace

bool writeRunLog(const char* path, const ptc::Console* console, const LoopState& state)
{
  // Text: the system's line ends.
  return writeWholeFile(path, true, [&](std::FILE* file) { return writeLines(file, console, state); });
}
