// Reading and writing the sound settings file.
#include "platform/tunra_settings_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace tunra {

namespace {

constexpr size_t MAX_FILE_BYTES = 4096;  // a settings file is a few lines; more is not ours
constexpr const char* FILE_NAME = "sound.conf";

// Makes every folder on the way to the file's folder.
bool makeFolders(const std::string& path)
{
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string settingsPath(HKEY root, const char* key)
{
  if (root != HKEY_CURRENT_USER || key == nullptr) return {};
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = key;; ++p) {
    if (*p == '\\' || *p == '/' || *p == '\0') {
      if (part == "." || part == "..") return {};
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == '\0') break;
    } else {
      part += *p;
    }
  }
  // "Software\" is where every program's key lives on Windows; the folder
  // is named from what follows it.
  if (!parts.empty() && strcasecmp(parts.front().c_str(), "Software") == 0) parts.erase(parts.begin());
  if (parts.empty()) return {};

  std::string base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = std::string(home) + "/.config";
  }
  for (const auto& p : parts) base += "/" + p;
  return base + "/" + FILE_NAME;
}

bool readSettings(const std::string& path, SoundSettings* settings)
{
  if (path.empty() || settings == nullptr) return false;
  // Non-blocking, so that a FIFO in the file's place cannot hold the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  std::string text;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= MAX_FILE_BYTES;
  if (ok) {
    char buffer[MAX_FILE_BYTES + 1];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      if (text.size() > MAX_FILE_BYTES) {
        ok = false;
        break;
      }
    }
  }
  ::close(fd);
  return ok && parseSettings(text, settings);
}

bool writeSettings(const std::string& path, const SoundSettings& settings)
{
  if (path.empty() || !makeFolders(path)) return false;
  // On the disk before it replaces them: a power cut leaves the old settings or the new ones.
  const std::string text = formatSettings(settings);
  return writeWholeFile(path, false,
                        [&](std::FILE* file) { return std::fwrite(text.data(), 1, text.size(), file) == text.size(); });
}

}  // namespace tunra
