// Reading a module file for libopenmpt: the whole file into memory. A name
// that is no regular file (a FIFO, a device, a folder) is refused at once,
// and a file beyond a bound far above any tracker module is refused too.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <libopenmpt/libopenmpt.h>

#include "platform/error_cause.h"
#include "platform/files.h"

inline constexpr std::size_t MAX_MODULE_BYTES = std::size_t{64} << 20;

// The bytes of a file as the platform names it, up to MAX_MODULE_BYTES; false
// when it does not open or read, is no regular file, is empty or is larger,
// with the reason in *why when given.
inline bool readModuleBytes(const std::string& path, std::vector<char>& data, std::string* why = nullptr)
{
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  const FileObject file(openRegularFile(path, &reason));
  if (!file) return false;
  data.clear();
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    data.insert(data.end(), buffer, buffer + n);
    if (data.size() > MAX_MODULE_BYTES) {
      reason = "larger than any module (" + std::to_string(MAX_MODULE_BYTES) + " bytes)";
      return false;
    }
  }
  if (std::ferror(file.get()) != 0) reason = "could not be read";
  else if (data.empty()) reason = "empty";
  return std::ferror(file.get()) == 0 && !data.empty();
}

// A module from its bytes, null when they are not one.
inline openmpt_module* moduleFromBytes(const std::vector<char>& data)
{
  int error = 0;
  return openmpt_module_create_from_memory2(data.data(), data.size(), openmpt_log_func_silent, nullptr,
                                            openmpt_error_func_ignore, nullptr, &error, nullptr, nullptr);
}

// The module of a demo file name, or null when the file does not open, is
// empty, too large or not a module; then the cause is noted for the report.
inline openmpt_module* readModuleFile(const char* fileName)
{
  std::vector<char> data;
  const std::string path = nativePath(fileName);
  std::string why;
  openmpt_module* module = readModuleBytes(path, data, &why) ? moduleFromBytes(data) : nullptr;
  if (module == nullptr) noteErrorCause(dataFileCause(path, why.empty() ? "not a module libopenmpt can play" : why));
  return module;
}
