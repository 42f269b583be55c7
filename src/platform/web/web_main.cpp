// The process entry on the web page: the page calls main with the switches as
// arguments once the data is in place and the start screen was clicked;
// WinMain gets them joined with blanks, as on Linux. Between frames the
// program waits inside consoleUpdate, so the page stays alive throughout.
#include <emscripten.h>

#include <string>
#include <vector>

#include "platform/win32_core.h"

namespace {

EM_JS(void, kvexRunEnded, (int status), {
  if (Module.kvexRunEnded) Module.kvexRunEnded(status);
});

}  // namespace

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
