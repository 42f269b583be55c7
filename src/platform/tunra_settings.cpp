// Reading and writing the sound settings file.
#include "platform/tunra_settings.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace tunra {

namespace {

constexpr size_t MAX_FILE_BYTES = 4096;  // a settings file is a few lines; more is not ours
constexpr const char* FILE_NAME = "sound.conf";

bool parseInt(const std::string& text, int low, int high, int* value) {
  // Nine digits reach at most 999999999, so n cannot overflow an int. Signs and inner spaces fail
  // the digit test below.
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  *value = n;
  return true;
}

// Dropping the carriage return lets files with Windows line ends parse.
std::string trim(const std::string& s) {
  const size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

// Makes every folder on the way to the file's folder.
bool makeFolders(const std::string& path) {
  // The search starts at 1 to skip the root slash. For /home/u/.config/sound.conf it makes /home,
  // /home/u and /home/u/.config; the last part has no slash after it and is left alone. Folders
  // that already exist are fine.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so the loop goes on from what was taken; a signal
    // before any byte was written just repeats the call.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

SoundSettings standardSettings() { return SoundSettings{}; }

SoundSettings highQualitySettings() {
  SoundSettings s;
  s.sampleRate = 48000;
  s.interpolation = 8;
  return s;
}

SoundSettings silentSettings() {
  SoundSettings s;
  s.soundOn = false;
  return s;
}

// Maps a registry key to a file: "Software\A\B" gives A/B/sound.conf under the user's
// configuration folder. An empty result means there is no usable path, and both readSettings and
// writeSettings refuse it.
std::string settingsPath(HKEY root, const char* key) {
  if (root != HKEY_CURRENT_USER || key == nullptr) return {};
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = key;; ++p) {
    // The terminating zero counts as a separator, so the last part is stored before the loop ends.
    // Doubled or trailing separators give empty parts, which are dropped.
    if (*p == '\\' || *p == '/' || *p == '\0') {
      // A dot part would let the key lead out of the configuration folder.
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
  // A key of nothing but "Software" or separators names no folder.
  if (parts.empty()) return {};

  std::string base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME, so the result never depends on the
  // current directory.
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

// Writes all four names that parseSettings insists on; a setting added to one must be added to the
// other.
std::string formatSettings(const SoundSettings& s) {
  std::ostringstream out;
  out << "# KVEX 2000 sound settings\n"
      << "sound=" << (s.soundOn ? "on" : "off") << "\n"
      << "rate=" << s.sampleRate << "\n"
      << "interpolation=" << s.interpolation << "\n"
      << "separation=" << s.stereoSeparation << "\n";
  return out.str();
}

// Works on a local copy, so the caller's settings stay untouched unless the whole text is good. An
// unknown name fails the file, and a repeated name takes its last value.
bool parseSettings(const std::string& text, SoundSettings* settings) {
  SoundSettings s;
  bool haveSound = false, haveRate = false, haveInterpolation = false, haveSeparation = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    const std::string name = trim(line.substr(0, equals)), value = trim(line.substr(equals + 1));
    if (name == "sound") {
      if (value != "on" && value != "off") return false;
      s.soundOn = value == "on";
      haveSound = true;
    } else if (name == "rate") {
      if (!parseInt(value, 8000, 192000, &s.sampleRate)) return false;
      haveRate = true;
    } else if (name == "interpolation") {
      if (!parseInt(value, 1, 8, &s.interpolation)) return false;
      // The range check alone would let 3, 5, 6 and 7 through.
      if (s.interpolation != 1 && s.interpolation != 2 && s.interpolation != 4 && s.interpolation != 8) return false;
      haveInterpolation = true;
    } else if (name == "separation") {
      if (!parseInt(value, 0, 200, &s.stereoSeparation)) return false;
      haveSeparation = true;
    } else {
      return false;
    }
  }
  // An empty file, or one lacking a single entry, is refused rather than filled up with defaults.
  if (!(haveSound && haveRate && haveInterpolation && haveSeparation)) return false;
  *settings = s;
  return true;
}

bool readSettings(const std::string& path, SoundSettings* settings) {
  if (path.empty() || settings == nullptr) return false;
  // Non-blocking, so that a FIFO in the file's place cannot hold the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  std::string text;
  // Folders and devices are turned away here, and an oversized file before any of it is read.
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= MAX_FILE_BYTES;
  if (ok) {
    // The spare byte exposes a file that grew after fstat: a read of 4097 bytes exceeds the limit
    // instead of passing as a full 4096.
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

// Writes a temporary file beside the target and renames it over, so a reader finds either the old
// settings or the complete new ones. The process id keeps two running programs off each other's
// temporary file.
bool writeSettings(const std::string& path, const SoundSettings& settings) {
  if (path.empty() || !makeFolders(path)) return false;
  const std::string temporary = path + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The data is flushed before the rename, lest a crash leave the final name on an incomplete
  // file.
  bool ok = writeAll(fd, formatSettings(settings)) && ::fsync(fd) == 0;
  // close stands first so that it runs even after a failed write; its own failure counts too.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  // After any failure the old settings file is still in place and just the temporary one is
  // removed.
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace tunra
