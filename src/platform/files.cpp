// The demo's file names ("data\amg1.tga") into names the platform opens.
// This is the one place that knows the platform's path separator.
#include "platform/files.h"

#include <cstring>

namespace {

#ifdef _WIN32
constexpr char SEPARATOR = '\\';
#else
constexpr char SEPARATOR = '/';
#endif

// The folder that "data\..." names resolve into; empty: the current directory.
std::string& dataDirectory()
{
  static std::string directory;
  return directory;
}

constexpr const char DATA_PREFIX[] = "data\\";
constexpr size_t DATA_PREFIX_LENGTH = sizeof DATA_PREFIX - 1;

}  // namespace

std::string nativePath(const char* name)
{
  if (!name) return {};
  std::string path;
  const std::string& directory = dataDirectory();
  if (!directory.empty() && std::strncmp(name, DATA_PREFIX, DATA_PREFIX_LENGTH) == 0) {
    path = directory;
    path += SEPARATOR;
    path += name + DATA_PREFIX_LENGTH;
  } else {
    path = name;
  }
#ifndef _WIN32
  for (char& c : path)
    if (c == '\\') c = SEPARATOR;
#endif
  return path;
}

void setDataDirectory(const std::string& directory)
{
  std::string d = directory;
  while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
  dataDirectory() = d;
}
