// The keys a console holds, read out in order, for the display tests.
#pragma once

#include <vector>

#include "platform/ptc.h"

inline std::vector<int> readConsoleKeys(ptc::Console* console)
{
  std::vector<int> codes;
  while (ptc::consoleKeyPressed(console) == 1) {
    ptc::Key* key = ptc::consoleReadKey(console);
    codes.push_back(ptc::keyCode(key));
    ptc::keyDestroy(key);
  }
  return codes;
}
