// The process entry on Linux: the viewer's own options (--aspect, --scaling,
// --help, --version) are taken from the arguments, and WinMain gets the other
// words after the program's name joined with blanks, as Windows hands a GUI
// program its command line. --help and --version open nothing: no window, no
// sound device; what they print must reach stdout, or the exit status is 1.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ptc_console.h"
#include "platform/standard_streams.h"
#include "platform/win32_core.h"
#include "shell/program_options.h"

namespace {

constexpr UsagePlaces PLACES = {
    "data/ in the current folder, else the one beside the program,\n"
    "  else the installed one (PREFIX/share/kvex2000/data).",
    "$XDG_CONFIG_HOME/Velmoria/KVEX/sound.conf\n"
    "  ($XDG_CONFIG_HOME is ~/.config unless set).",
};

}  // namespace

int main(int argc, char** argv)
{
  keepStandardDescriptors();
  checkStandardOutputAtExit("kvex2000");
  const ProgramOptions options = readProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  switch (options.action) {
  case ProgramOptions::Action::help: std::fputs(usageText(PLACES).c_str(), stdout); return 0;
  case ProgramOptions::Action::version: std::puts(versionText().c_str()); return 0;
  case ProgramOptions::Action::error: std::fprintf(stderr, "%s\n", options.error.c_str()); return 2;
  case ProgramOptions::Action::run: break;
  }
  ptc::setPresentation(options.presentation);
  win32::installSignalHandlers();
  std::vector<char> commandLine(options.commandLine.begin(), options.commandLine.end());
  commandLine.push_back('\0');
  static char instance;  // a handle distinct from null; nothing is loaded from it
  return WinMain(reinterpret_cast<HINSTANCE>(&instance), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
