#include "capture/ffmpeg_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "capture/stop_signals.h"
#include "platform/error_cause.h"

extern char** environ;

namespace {

// How long a wait on ffmpeg lasts at most before the stop signals are looked at again.
constexpr int LOOK_MS = 100;
// How long ffmpeg has to end on SIGTERM before it is killed: what it writes
// goes with the working folder, so it need not finish its encoding.
constexpr auto GRACE = std::chrono::milliseconds(200);
// A line of ffmpeg's longer than this is kept cut (the message cuts it shorter still).
constexpr std::size_t LINE_BYTES = 1024;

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

void closeIfOpen(int& fd) noexcept
{
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

FfmpegRun::FfmpegRun(const std::vector<std::string>& args, bool fed, const std::string& program) : program_(program)
{
  int input[2] = {-1, -1}, messages[2] = {-1, -1}, report[2] = {-1, -1};
  // The ends that are the child's; ours stay with this object, which the failure does not become.
  auto failed = [&](int error) {
    closeIfOpen(input[0]);
    closeIfOpen(messages[1]);
    closeIfOpen(report[0]);
    closeIfOpen(report[1]);
    endInput();
    closeIfOpen(messages_);
    cannotRun(program, error);
  };
  if (fed) {
    if (pipe2(input, O_CLOEXEC) != 0) failed(errno);
    input_ = input[1];
    fcntl(input_, F_SETPIPE_SZ, static_cast<int>(PIPE_BYTES));
    // Never blocked: a full pipe is waited on with poll, which a stop signal ends.
    fcntl(input_, F_SETFL, fcntl(input_, F_GETFL) | O_NONBLOCK);
    // framesHeld counts on a pipe of PIPE_BYTES at most; a larger one gets copies.
    const int capacity = fcntl(input_, F_GETPIPE_SZ);
    splice_ = capacity > 0 && static_cast<std::size_t>(capacity) <= PIPE_BYTES;
  }
  if (pipe2(messages, O_CLOEXEC) != 0) failed(errno);
  messages_ = messages[0];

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
  if (null < 0 || pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    if (null >= 0) close(null);
    failed(error);
  }
  const int in = input[0] >= 0 ? input[0] : null, err = messages[1];
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    int error = 0;
    setpgid(0, 0);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) error = errno;
    // We died before the line above took effect: nobody is left to stop it.
    if (error == 0 && getppid() != parent) _exit(127);
    if (error == 0 && (dup2(in, 0) < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0)) error = errno;
    if (error == 0) {
      execve(path.c_str(), argv.data(), environ);
      error = errno;
    }
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  const int forkError = errno;
  if (pid_ > 0) setpgid(pid_, pid_);  // its group from now on, whichever of the two calls comes first
  closeIfOpen(report[1]);
  close(null);
  if (pid_ < 0) failed(forkError);
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  closeIfOpen(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    failed(error);
  }
  closeIfOpen(input[0]);
  closeIfOpen(messages[1]);

  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) {
    const int pipeError = errno;
    this->stop();
    failed(pipeError);
  }
  readerStop_ = stop[1];
  reader_ = threadWithoutStopSignals([this, fd = stop[0]] {
    readMessages(fd);
    close(fd);
  });
}

FfmpegRun::~FfmpegRun()
{
  endInput();
  stop();
  finishReading();
  closeIfOpen(readerStop_);
  closeIfOpen(messages_);
}

void FfmpegRun::readMessages(int stopFd)
{
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{messages_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const bool stopping = (fds[1].revents & POLLIN) != 0;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = read(messages_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(messagesMutex_);
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buffer[i];
        // ffmpeg ends its progress lines with a carriage return.
        if (c == '\n' || c == '\r') {
          if (!partial_.empty()) lines_.push_back(std::move(partial_));
          partial_.clear();
          if (lines_.size() > KEPT_LINES) lines_.pop_front();
        } else if (partial_.size() < LINE_BYTES) {
          partial_ += c;
        }
      }
      continue;
    }
    if (stopping) return;
  }
}

bool FfmpegRun::feed(const void* data, std::size_t size)
{
  auto* bytes = static_cast<char*>(const_cast<void*>(data));
  // The pages go into the pipe as they are (vmsplice), and ffmpeg copies
  // them out: one copy of each frame instead of two.
  while (size > 0 && !interrupted) {
    if (cancelled_) return false;
    const std::size_t piece = std::min<std::size_t>(size, 1 << 20);
    iovec span{bytes, piece};
    const ssize_t n = splice_ ? vmsplice(input_, &span, 1, SPLICE_F_NONBLOCK) : write(input_, bytes, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return false;
      // Full: until ffmpeg has read some, or a tenth of a second has passed.
      pollfd out{input_, POLLOUT, 0};
      if (poll(&out, 1, LOOK_MS) < 0 && errno != EINTR) return false;
      continue;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void FfmpegRun::endInput() noexcept { closeIfOpen(input_); }

bool FfmpegRun::wait()
{
  if (pid_ < 0) return false;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended(status);
      // Its last words read to their end, for failure().
      finishReading();
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
      // Told to say errors only: it said one. (ffmpeg 5.1 exits with 0 when it cannot write its file's end.)
      std::lock_guard<std::mutex> lock(messagesMutex_);
      if (!lines_.empty() || !partial_.empty()) {
        end_ = "exit status 0, after an error";
        return false;
      }
      return true;
    }
    if (r < 0 && errno != EINTR) {
      end_ = std::string("it could not be waited for: ") + std::strerror(errno);
      pid_ = -1;
      return false;
    }
    if (interrupted || cancelled_) {
      stop();
      end_ = "it was stopped";
      return false;
    }
    // A signal's handler ends the sleep early; at the latest it is looked at again then.
    poll(nullptr, 0, LOOK_MS / 5);
  }
}

void FfmpegRun::ended(int status)
{
  pid_ = -1;
  if (WIFEXITED(status)) {
    end_ = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    const char* name = strsignal(number);
    end_ = "killed by signal " + std::to_string(number) + (name != nullptr ? std::string(" (") + name + ")" : "");
  }
}

void FfmpegRun::stop() noexcept
{
  if (pid_ < 0) return;
  // The whole group, a fake ffmpeg's own children too; a stopped one continues to take the signal.
  if (kill(-pid_, SIGTERM) != 0) kill(pid_, SIGTERM);
  kill(-pid_, SIGCONT);
  const auto deadline = std::chrono::steady_clock::now() + GRACE;
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    poll(nullptr, 0, 10);
  }
  if (r == 0) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
  }
  const pid_t group = pid_;
  if (r == pid_) ended(status);
  pid_ = -1;
  // What is left of its group (the children of a script in ffmpeg's place)
  // goes too: the group's number is not given to another process while any
  // of it is left.
  kill(-group, SIGKILL);
}

void FfmpegRun::finishReading() noexcept
{
  if (!reader_.joinable()) return;
  // Its messages are read to their end; a process that kept them open (a
  // child of a program in ffmpeg's place) does not hold the reader.
  (void)!write(readerStop_, "", 1);
  reader_.join();
}

void FfmpegRun::throwFailure()
{
  if (interrupted) throw std::runtime_error("interrupted");
  endInput();
  wait();
  throw std::runtime_error(failure());
}

std::string FfmpegRun::failure() const
{
  std::string text = program_ + " failed: " + end_;
  std::lock_guard<std::mutex> lock(messagesMutex_);
  std::deque<std::string> lines = lines_;
  if (!partial_.empty()) lines.push_back(partial_);
  if (lines.size() > KEPT_LINES) lines.pop_front();
  for (const std::string& line : lines) text += "\n  " + program_ + ": " + inQuotes(line);
  return lines.empty() ? text + "\n  " + program_ + " said nothing" : text;
}
