// The process entry on Windows: the viewer's own options (--aspect, --scaling,
// --help, -h or /?, --version) are taken out of the command line, and WinMain
// gets the other words of it after the program's name, with the show command
// of the start-up information, as the C runtime hands them to a GUI program's
// WinMain. The usage, the version and a bad option's error are message boxes,
// shown before anything else is opened: no window, no sound device, no
// settings read.
#include <string>

#include "platform/ptc_console.h"
#include "platform/win32.h"
#include "shell/program_options.h"

namespace {

constexpr const char* BOX_TITLE = "KVEX 2000";

constexpr UsagePlaces PLACES = {
    "data\\ in the current folder, else the one beside kvex2000.exe.",
    "the registry, HKEY_CURRENT_USER\\Software\\Velmoria\\KVEX.",
};

// The command line after the program's name and the blanks that follow it.
LPSTR argumentsOf(LPSTR line)
{
  if (*line == '"') {
    ++line;
    while (*line != '\0' && *line != '"') ++line;
    if (*line == '"') ++line;
  } else {
    while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

int showCommand()
{
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : SW_SHOWDEFAULT;
}

void showBox(const std::string& text, UINT icon)
{
  MessageBoxA(nullptr, text.c_str(), BOX_TITLE, MB_OK | icon | MB_SETFOREGROUND);
}

}  // namespace

int main()
{
  const ProgramOptions options = readProgramOptions(splitCommandLine(argumentsOf(GetCommandLineA())), true);
  switch (options.action) {
  case ProgramOptions::Action::help: showBox(usageText(PLACES), MB_ICONINFORMATION); return 0;
  case ProgramOptions::Action::version: showBox(versionText(), MB_ICONINFORMATION); return 0;
  case ProgramOptions::Action::error: showBox(options.error, MB_ICONERROR); return 2;
  case ProgramOptions::Action::run: break;
  }
  ptc::setPresentation(options.presentation);
  std::string commandLine = options.commandLine;
  return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), showCommand());
}
