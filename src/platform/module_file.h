// Reading a module file for libopenmpt: the whole file into memory, with a
// bound far above any tracker module, so that a huge or endless file (a FIFO,
// a device) is refused rather than read without end.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include <libopenmpt/libopenmpt.h>

#include "platform/files.h"

inline constexpr std::size_t MAX_MODULE_BYTES = std::size_t{64} << 20;

// The bytes of a file as the platform names it, up to MAX_MODULE_BYTES; false
// when it does not open or read, is empty or is larger.
inline bool readModuleBytes(const std::string& path, std::vector<char>& data)
{
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  data.clear();
  char buffer[65536];
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    data.insert(data.end(), buffer, buffer + file.gcount());
    if (data.size() > MAX_MODULE_BYTES) return false;
  }
  return !file.bad() && !data.empty();
}

// A module from its bytes, null when they are not one.
inline openmpt_module* moduleFromBytes(const std::vector<char>& data)
{
  int error = 0;
  return openmpt_module_create_from_memory2(data.data(), data.size(), openmpt_log_func_silent, nullptr,
                                            openmpt_error_func_ignore, nullptr, &error, nullptr, nullptr);
}

// The module of a demo file name, or null when the file does not open, is
// empty, too large or not a module.
inline openmpt_module* readModuleFile(const char* fileName)
{
  std::vector<char> data;
  return readModuleBytes(nativePath(fileName), data) ? moduleFromBytes(data) : nullptr;
}
