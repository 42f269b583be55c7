// Reading a module file for libopenmpt: the whole file into memory, with a
// bound far above any tracker module, so that a huge or endless file (a FIFO,
// a device) is refused rather than read without end.
#pragma once

#include <cstddef>
#include <fstream>
#include <vector>

#include <libopenmpt/libopenmpt.h>

#include "platform/files.h"

inline constexpr std::size_t MAX_MODULE_BYTES = std::size_t{64} << 20;

// The module, or null when the file does not open, is empty, too large or not a module.
inline openmpt_module* readModuleFile(const char* fileName)
{
  std::ifstream file(nativePath(fileName), std::ios::binary);
  if (!file) return nullptr;
  std::vector<char> data;
  char buffer[65536];
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    data.insert(data.end(), buffer, buffer + file.gcount());
    if (data.size() > MAX_MODULE_BYTES) return nullptr;
  }
  if (file.bad() || data.empty()) return nullptr;
  int error = 0;
  return openmpt_module_create_from_memory2(data.data(), data.size(), openmpt_log_func_silent, nullptr,
                                            openmpt_error_func_ignore, nullptr, &error, nullptr, nullptr);
}
