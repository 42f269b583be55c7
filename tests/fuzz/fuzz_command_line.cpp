// Fuzzes the command line: any bytes, any length, as the arguments of the
// program, through main()'s joining of the arguments and the whole of WinMain's
// start-up, a few frames of the main loop and the orderly shutdown, on the
// capture backends (no display, no sound device).
//
// NUL bytes split the input into arguments, as the arguments of a process
// arrive. Whatever the line, the demo must start, draw, stop on Escape and
// return 0 with no error, and write a whole log exactly when the line holds
// an f.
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
#include "platform/capture.h"
#include "platform/win32.h"
#include "platform/win32_core.h"
#include "shell/clock.h"

namespace {

constexpr uint64_t FRAMES = 2;
constexpr const char* LOG_NAME = "kvex2000.log";
constexpr const char* LOG_TITLE = "%% Logfile of KVEX 2000 by Tamrel";

// A working folder with the data folder in it, where the log goes. The demo
// runs in it; between runs the fuzzer is back in its own folder, where it
// reads its corpus by relative names.
struct WorkFolder {
  std::string path;
  WorkFolder()
  {
    const char* dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/kvex_fuzz_work_" + std::to_string(::getpid());
    check(::mkdir(path.c_str(), 0755) == 0);
    check(::symlink(KVEX_DATA_DIR, (path + "/data").c_str()) == 0);
  }
  ~WorkFolder()
  {
    ::unlink((path + "/data").c_str());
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const WorkFolder work;

  // argv[0] is the program; the input gives the rest.
  std::vector<std::string> words{"kvex2000"};
  words.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      words.emplace_back();
    else
      words.back() += static_cast<char>(data[i]);
  }
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  const std::string joined = win32::joinCommandLine(static_cast<int>(argv.size()), argv.data());
  std::vector<char> commandLine(joined.begin(), joined.end());
  commandLine.push_back('\0');

  tempo = 120;  // WinMain runs once per process in the demo; here once per input
  win32::resetState();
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
