// ffmpeg (or another of the capture's programs, zstd) as a child process:
// found on PATH as execvp would, started with its
// arguments, fed the frames through a pipe on its standard input, waited
// for, and stopped. It runs in a process group of its own, so that Ctrl-C
// and SIGHUP reach only kvex-capture, which stops it in order, and the
// kernel kills it should kvex-capture die without stopping it. Its messages
// come back through a pipe and their last lines are kept in memory, so that
// they reach the user when it fails, even with the disk full.
//
// Nothing here waits without a way out: feeding and waiting look at the stop
// signals (stop_signals.h) at least ten times a second, whatever ffmpeg
// does, and stopping one that does not end on SIGTERM (stopped with SIGSTOP,
// or a program that ignores it) kills it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FfmpegRun {
public:
  // What a pipe to ffmpeg holds (as much as the system lets us, else its
  // default): fewer turns between us and ffmpeg for each frame.
  static constexpr std::size_t PIPE_BYTES = std::size_t{1} << 20;
  // The last lines of its messages kept for a failure.
  static constexpr std::size_t KEPT_LINES = 8;

  // Started with these arguments after its name; its standard input the
  // pipe that feed() fills when `fed`, else /dev/null. Throws "cannot run
  // PROGRAM: ..." when it does not start.
  FfmpegRun(const std::vector<std::string>& args, bool fed, const std::string& program = "ffmpeg");
  ~FfmpegRun();  // its input closed, and it stopped
  FfmpegRun(const FfmpegRun&) = delete;
  FfmpegRun& operator=(const FfmpegRun&) = delete;

  // Frames of a size whose pages the pipe may still hold after feed() has
  // returned: those bytes must stay as they are until this many more frames
  // have been fed, or the input has ended.
  static uint64_t framesHeld(std::size_t frameBytes) { return (PIPE_BYTES + frameBytes - 1) / frameBytes; }

  // The bytes into its standard input, without blocking, so that a stop
  // signal is seen while ffmpeg reads nothing (it then returns at once);
  // false when ffmpeg reads no more.
  bool feed(const void* data, std::size_t size);
  // The end of its input: it finishes what it has.
  void endInput() noexcept;
  // Waits for its end: true when it exited with status 0 and said nothing
  // (it is told to say errors only, -loglevel error). False when it failed,
  // or when a stop signal came first (it is then stopped).
  bool wait();
  // From any thread: feed() and wait() give up as on a stop signal (wait()
  // stops it), for a run whose work is no longer wanted.
  void cancel() noexcept { cancelled_ = true; }
  // Ends it (SIGTERM, then SIGKILL when it has not ended within a fifth of
  // a second) and waits for it; nothing when it has ended.
  void stop() noexcept;

  // "ffmpeg failed: exit status N" or "ffmpeg failed: killed by signal N
  // (NAME)", then a line for each of its last lines, quoted, or "ffmpeg
  // said nothing" (with the program's own name); for after wait() or stop().
  std::string failure() const;
  // For a run that has failed or reads no more: "interrupted" when a stop
  // signal came, else it is waited for and failure() is the message.
  [[noreturn]] void throwFailure();

private:
  void readMessages(int fd);
  void finishReading() noexcept;
  void ended(int status);

  std::atomic<bool> cancelled_{false};
  pid_t pid_ = -1;
  int input_ = -1;  // the pipe's end we write, -1 when not fed or ended
  bool splice_ = false;
  std::string program_;                   // its name, for failure()
  std::string end_ = "it did not start";  // how it ended, for failure()

  mutable std::mutex messagesMutex_;
  std::deque<std::string> lines_;  // its last lines, at most KEPT_LINES
  std::string partial_;            // the line it is writing
  std::thread reader_;
  int messages_ = -1;    // the read end of its stderr, -1 once closed
  int readerStop_ = -1;  // written to when the reader is to finish
};
