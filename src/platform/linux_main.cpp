// The process entry on Linux: WinMain gets the arguments after the program's
// name joined with blanks, as Windows hands a GUI program its command line.
#include <string>
#include <vector>

#include "platform/win32_core.h"

int main(int argc, char** argv) {
  win32::installSignalHandlers();
  const std::string joined = win32::joinCommandLine(argc, argv);
  std::vector<char> commandLine(joined.begin(), joined.end());
  commandLine.push_back('\0');
  static char instance;  // a handle distinct from null; nothing is loaded from it
  return WinMain(reinterpret_cast<HINSTANCE>(&instance), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
