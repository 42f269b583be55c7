// What kvex-capture tells on stderr while it works and when it is done:
// "frame N of M" about once a second in each pass, with the video's time,
// the running effect and its time, the pass's speed against real time, how
// far the whole job is and the time it still takes (over itself on a
// terminal, a line each elsewhere); the end of each pass; the finishing; and
// the whole capture's speed, with and without the output's own time
// (scaling, encoding and writing files).
//
//   JobLeft / jobSecondsLeft   the estimate: the frames still to draw in this
//                              pass and in every pass to come, and the finishing
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_options.h"

// Where a job is, for its estimate. Each pass draws every frame of the
// video again; a pass's frames cost costs[pass] times the last pass's
// (encodingPassCosts), so the passes to come are reckoned from the speed of
// the running one. The finishing takes finishSeconds of its own.
struct JobLeft {
  std::vector<double> costs;  // one for each pass
  int pass = 0;
  uint64_t drawn = 0;      // frames drawn in this pass
  double framesLeft = 0;   // frames still to draw in this pass
  double passFrames = 0;   // frames in each pass: the first pass's, or drawn + framesLeft in it
  double passSeconds = 0;  // spent in this pass so far
  double finishSeconds = 0;
};

// The seconds the job still takes; infinite when there is no speed yet or no end.
double jobSecondsLeft(const JobLeft& job);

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
  // A video's encoding, beside the demo and after it (from any thread):
  // `work` more done, a frame of each pass counting its cost (encodingPassCosts).
  void addEncoded(double work);
  // After the demo, about once a second while the encoding goes on: the
  // share of its work done, and the time left at the speed since the demo ended.
  void encoding(uint64_t frames);
  // The encoding's line ended, on a terminal.
  void encodingEnded();
  // The last pass's frames, at the end of a capture that succeeded.
  void report(uint64_t frames) const;

private:
  std::string passText() const;

  const CaptureOptions& options_;
  bool tty_;
  bool loops_;
  std::string total_;  // " of M" when the frames to come are known
  std::vector<double> costs_;
  int pass_ = 0, passes_ = 1;
  uint64_t passFrames_ = 0;  // the first pass's frames, once it is done
  Clock::time_point start_ = Clock::now();
  Clock::duration writing_{};
  Clock::time_point lastReport_ = start_;
  Clock::time_point passStart_ = start_;
  double encodingCost_ = 0;  // a video's frame's work over all its passes; 0 for the other outputs
  mutable std::mutex encodedMutex_;
  double encoded_ = 0;
  double encodedAtDemoEnd_ = -1;
  bool encodingLine_ = false;
  Clock::time_point demoEnd_ = start_;
  double encodedDone() const;
};
