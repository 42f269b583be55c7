// ffmpeg (or another of the capture's programs, zstd) as a child process:
// found on PATH as execvp would, started with its
// arguments, fed the frames through a pipe on its standard input, waited
// for, and stopped. It runs in a process group of its own, so that Ctrl-C
// and SIGHUP reach only kvex-capture, which stops it in order, and the
// kernel kills it should kvex-capture die without stopping it. Its messages
// go to a log file, whose last lines say why it failed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FfmpegRun {
public:
  // What a pipe to ffmpeg holds (as much as the system lets us, else its
  // default): fewer turns between us and ffmpeg for each frame.
  static constexpr std::size_t PIPE_BYTES = std::size_t{1} << 20;

  // Started with these arguments after its name, its messages going to the
  // descriptor `log`; its standard input the pipe that feed() fills when
  // `fed`, else /dev/null. Throws "cannot run PROGRAM: ..." when it does not start.
  FfmpegRun(const std::vector<std::string>& args, int log, bool fed, const std::string& program = "ffmpeg");
  ~FfmpegRun();  // its input closed, and it stopped
  FfmpegRun(const FfmpegRun&) = delete;
  FfmpegRun& operator=(const FfmpegRun&) = delete;

  // Frames of a size whose pages the pipe may still hold after feed() has
  // returned: those bytes must stay as they are until this many more frames
  // have been fed, or the input has ended.
  static uint64_t framesHeld(std::size_t frameBytes) { return (PIPE_BYTES + frameBytes - 1) / frameBytes; }

  // The bytes into its standard input, a piece at a time so that a stop
  // signal is seen within one (it then returns at once); false when ffmpeg
  // reads no more.
  bool feed(const void* data, std::size_t size);
  // The end of its input: it finishes what it has.
  void endInput() noexcept;
  // Its exit status; -1 when it was ended by a signal or we were interrupted (it is then stopped).
  int wait();
  // Ends it (SIGTERM) and waits for it; nothing when it has ended.
  void stop() noexcept;

private:
  pid_t pid_ = -1;
  int input_ = -1;  // the pipe's end we write, -1 when not fed or ended
  bool splice_ = false;
};

// "ffmpeg failed:" and the last lines of its log file, for the message.
std::string ffmpegFailure(const std::string& log);
