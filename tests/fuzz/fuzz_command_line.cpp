// Fuzzes the command line: any bytes, any length, as the arguments of the
// program, through main()'s joining of the arguments and the whole of WinMain's
// start-up, a few frames of the main loop and the orderly shutdown, on the
// capture backends (no display, no sound device).
//
// NUL bytes split the input into arguments, as the arguments of a process
// arrive. Whatever the line, the demo must start, draw, stop on Escape and
// return 0 with no error, and write a whole log exactly when the line holds
// an f.
//
// The line changes nothing of what the start-up loads, so what costs the same
// on every run is made cheaper: the two texel maps are read from their files
// on the first run and copied from what that made on later runs, and the song
// is a small module (a seed of the module fuzzer) beside the demo's pictures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "image/loader.h"
#include "platform/capture/capture.h"
#include "platform/win32.h"
#include "platform/win32_core.h"
#include "shell/clock.h"
#include "shell/demo_data.h"

namespace {

constexpr uint64_t FRAMES = 2;
constexpr const char* LOG_NAME = "kvex2000.log";
constexpr const char* LOG_TITLE = "%% Logfile of KVEX 2000 by Tamrel";
constexpr const char* PICTURES[] = {"amg1.tga", "biglogo.tga", "logo.tga", "credits2.tga"};

// A working folder with a data folder in it, where the log goes: the demo's
// pictures linked, the small song linked as its module. The demo runs in it;
// between runs the fuzzer is back in its own folder, where it reads its
// corpus by relative names.
struct WorkFolder {
  std::string path;
  WorkFolder()
  {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/kvex_fuzz_work_" + std::to_string(::getpid());
    check(::mkdir(path.c_str(), 0755) == 0);
    check(::mkdir((path + "/data").c_str(), 0755) == 0);
    for (const char* name : PICTURES)
      check(::symlink((std::string(KVEX_DATA_DIR) + "/" + name).c_str(), (path + "/data/" + name).c_str()) == 0);
    check(::symlink(KVEX_FUZZ_SONG, (path + "/data/sleeping.mod").c_str()) == 0);
  }
  ~WorkFolder()
  {
    for (const char* name : PICTURES) ::unlink((path + "/data/" + name).c_str());
    ::unlink((path + "/data/sleeping.mod").c_str());
    ::rmdir((path + "/data").c_str());
    ::unlink((path + "/" + LOG_NAME).c_str());
    ::rmdir(path.c_str());
  }
};

bool fileExists(const std::string& name)
{
  struct stat info;
  return ::stat(name.c_str(), &info) == 0;
}

struct InFolder {
  int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  explicit InFolder(const std::string& path) { check(home >= 0 && ::chdir(path.c_str()) == 0); }
  ~InFolder()
  {
    check(::fchdir(home) == 0);
    ::close(home);
  }
};

// The texel maps come from the same two files whatever the line: the first
// run loads each with loadTexelMap, later runs get a copy of the surface and
// the texels it made.
struct LoadedMap {
  std::string path;
  std::vector<uint32_t> pixels;  // the surface, rows back to back
  std::vector<SpreadTexel> texels;
};

bool loadTexelMapOnce(ptc::Surface* surface, SpreadTexel* texels, const char* path)
{
  static std::vector<LoadedMap> maps;
  const int h = ptc::surfaceHeight(surface);
  const size_t w = size_t(ptc::surfaceWidth(surface));
  LoadedMap* found = nullptr;
  for (LoadedMap& m : maps)
    if (m.path == path) found = &m;
  if (!found) {
    if (loadTexelMap(surface, texels, path)) return true;
    maps.push_back({path, {}, {}});
    found = &maps.back();
  }
  auto* p = static_cast<uint32_t*>(ptc::surfaceLock(surface));
  if (!p) return true;
  const size_t stride = size_t(ptc::surfacePitch(surface) / 4);
  const bool keep = found->pixels.empty();
  for (int y = 0; y < h; ++y) {
    uint32_t* row = p + size_t(y) * stride;
    SpreadTexel* texelRow = texels + size_t(y) * TEXEL_MAP_STRIDE;
    if (keep) {
      found->pixels.insert(found->pixels.end(), row, row + w);
      found->texels.insert(found->texels.end(), texelRow, texelRow + w);
    } else {
      std::memcpy(row, found->pixels.data() + size_t(y) * w, w * 4);
      std::memcpy(texelRow, found->texels.data() + size_t(y) * w, w * 4);
    }
  }
  ptc::surfaceUnlock(surface);
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const WorkFolder work;
  setDemoTexelMapLoader(loadTexelMapOnce);

  // argv[0] is the program; the input gives the rest.
  std::vector<std::string> words{"kvex2000"};
  words.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) words.emplace_back();
    else words.back() += static_cast<char>(data[i]);
  }
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  const std::string joined = win32::joinCommandLine(static_cast<int>(argv.size()), argv.data());
  std::vector<char> commandLine(joined.begin(), joined.end());
  commandLine.push_back('\0');

  win32::resetState();  // WinMain runs once per process in the demo; here once per input
  uint64_t frames = 0;
  capture::beginVideo(60, [&](const capture::Frame& f) {
    ++frames;
    if (f.index + 1 >= FRAMES) capture::requestStop();
  });
  static char instance;
  int code = -1;
  {
    const InFolder in(work.path);
    code = WinMain(reinterpret_cast<HINSTANCE>(&instance), nullptr, commandLine.data(), SW_SHOWDEFAULT);
  }
  capture::endVideo();
  const std::string log = work.path + "/" + LOG_NAME;

  check(code == 0);
  check(capture::reportedError().empty());
  check(frames == FRAMES);
  const bool logWanted = std::strchr(commandLine.data(), 'f') != nullptr;
  check(fileExists(log) == logWanted);
  check(!fileExists(log + ".part"));
  if (logWanted) {
    std::ifstream file(log);
    std::string first, second;
    check(std::getline(file, first) && first == LOG_TITLE);
    check(std::getline(file, second) && second.rfind("%% Console: ", 0) == 0);
    ::unlink(log.c_str());
  }
  return 0;
}
