// What kvex-capture tells on stderr while it works and when it is done:
// "frame N of M" about once a second in each pass, with the video's time,
// the running effect and its time, the speed against real time and the
// time left (over itself on a terminal, a line each elsewhere); the end of
// each pass; the finishing; and the whole capture's speed, with and without
// the output's own time (scaling, encoding and writing files).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "capture/capture_options.h"

class Progress {
public:
  using Clock = std::chrono::steady_clock;

  explicit Progress(const CaptureOptions& options);

  void beginPass(int pass, int passes);
  // Frame `index` of the pass has been shown: the line, when a second has passed since the last.
  void shown(uint64_t index);
  // The demo's run of the pass has ended: the line ended on a terminal.
  void demoEnded();
  // The pass went through, with this many frames.
  void passDone(uint64_t frames);
  void finishing(const std::string& name);
  void addWriting(Clock::duration spent) { writing_ += spent; }
  // The last pass's frames, at the end of a capture that succeeded.
  void report(uint64_t frames) const;

private:
  std::string passText() const;

  const CaptureOptions& options_;
  bool tty_;
  bool loops_;
  std::string total_;  // " of M" when the frames to come are known
  int pass_ = 0, passes_ = 1;
  Clock::time_point start_ = Clock::now();
  Clock::duration writing_{};
  Clock::time_point lastReport_ = start_;
  Clock::time_point passStart_ = start_;
};
