#include "capture/ffmpeg_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "capture/stop_signals.h"

extern char** environ;

namespace {

// The program's full name as execvp finds it on PATH; empty when it is nowhere.
std::string findProgram(const std::string& name)
{
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/bin:/usr/bin";
  for (std::size_t start = 0;;) {
    const std::size_t end = folders.find(':', start);
    // An empty entry is the current folder.
    std::string candidate = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    candidate.append(candidate.empty() ? "./" : "/").append(name);
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

[[noreturn]] void cannotRun(const std::string& program, int error)
{
  throw std::runtime_error("cannot run " + program + ": " + std::strerror(error) +
                           (error == ENOENT ? " (install Debian's " + program + ": scripts/deps.sh capture)" : ""));
}

}  // namespace

FfmpegRun::FfmpegRun(const std::vector<std::string>& args, int log, bool fed, const std::string& program)
{
  int fds[2] = {-1, -1};
  if (fed) {
    if (pipe2(fds, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(PIPE_BYTES));
    input_ = fds[1];
    // framesHeld counts on a pipe of PIPE_BYTES at most; a larger one gets copies.
    const int capacity = fcntl(fds[1], F_GETPIPE_SZ);
    splice_ = capacity > 0 && static_cast<std::size_t>(capacity) <= PIPE_BYTES;
  }
  // The read end is the child's; the write end stays with this object, which the failure does not become.
  auto failed = [&](int error) {
    if (fds[0] >= 0) close(fds[0]);
    endInput();
    cannotRun(program, error);
  };

  const std::string path = findProgram(program);
  if (path.empty()) failed(ENOENT);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Everything the child needs is made here: between fork and exec it may
  // only make async-signal-safe calls. It reports a failure to start
  // through `report`, which the exec closes.
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  int report[2];
  if (null < 0 || pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    if (null >= 0) close(null);
    failed(error);
  }
  const int input = fds[0];
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    int error = 0;
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
    // We died before the line above took effect: nobody is left to stop it.
    if (error == 0 && getppid() != parent) _exit(127);
    if (error == 0 && (dup2(input >= 0 ? input : null, 0) < 0 || dup2(null, 1) < 0 || dup2(log, 2) < 0)) error = errno;
    if (error == 0) {
      execve(path.c_str(), argv.data(), environ);
      error = errno;
    }
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  const int forkError = errno;
  close(report[1]);
  close(null);
  if (pid_ < 0) {
    close(report[0]);
    failed(forkError);
  }
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    failed(error);
  }
  if (fds[0] >= 0) close(fds[0]);
}

FfmpegRun::~FfmpegRun()
{
  endInput();
  stop();
}

bool FfmpegRun::feed(const void* data, std::size_t size)
{
  auto* bytes = static_cast<char*>(const_cast<void*>(data));
  // The pages go into the pipe as they are (vmsplice), and ffmpeg copies
  // them out: one copy of each frame instead of two.
  while (size > 0 && !interrupted) {
    const std::size_t piece = std::min<std::size_t>(size, 1 << 20);
    iovec span{bytes, piece};
    const ssize_t n = splice_ ? vmsplice(input_, &span, 1, 0) : write(input_, bytes, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void FfmpegRun::endInput() noexcept
{
  if (input_ >= 0) close(input_);
  input_ = -1;
}

int FfmpegRun::wait()
{
  if (pid_ < 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    if (interrupted) {
      stop();
      return -1;
    }
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void FfmpegRun::stop() noexcept
{
  if (pid_ < 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::string ffmpegFailure(const std::string& log)
{
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  std::string text;
  for (std::size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i)
    text += "\n  ffmpeg: " + lines[i];
  return "ffmpeg failed:" + (text.empty() ? "\n  ffmpeg said nothing" : text);
}
