#include "shell/run_log.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/window.h"

namespace {

bool writeLines(std::FILE* file, const ptc::Console* console, const LoopState& state)
{
  bool ok = std::fprintf(file, "%%%% Logfile of %s\n", DEMO_TITLE) >= 0;
  ok = ok && std::fprintf(file, "%%%% Console: %ux%u with %u bpp\n", static_cast<unsigned>(ptc::consoleWidth(console)),
                          static_cast<unsigned>(ptc::consoleHeight(console)),
                          static_cast<unsigned>(ptc::formatBits(ptc::consoleFormat(console)))) >= 0;
  for (int i = 0; i < EFFECT_COUNT && ok; ++i) {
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
  const std::string partName = std::string(path) + ".part";
  std::FILE* file = std::fopen(partName.c_str(), "w");  // text mode: the system's line ends
  if (file == nullptr) {
    return false;
  }
  const bool written = writeLines(file, console, state);
  const bool closed = std::fclose(file) == 0;
  std::error_code error;
  if (written && closed) {
    std::filesystem::rename(partName, path, error);
    if (!error) {
      return true;
    }
  }
  std::filesystem::remove(partName, error);
  return false;
}
