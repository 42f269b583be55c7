// Pacing for a display whose renderer does not wait for the screen's refresh
// (a software renderer, a machine without a GPU driver): each frame is held
// until its turn comes at the refresh rate, so that the demo draws what the
// screen shows and no more. A renderer that says it waits is trusted until
// its frames come faster than the screen could show them.
#pragma once

#include <algorithm>

class FramePacer {
public:
  // The screen's refresh rate in Hz (60 where it is not known: 0 or less).
  FramePacer(double refreshHz, bool rendererWaits)
      : period_(1.0 / (refreshHz > 0 ? refreshHz : DEFAULT_REFRESH_HZ)), pacing_(!rendererWaits)
  {
  }

  // After a frame was presented at `now` (seconds on a steady clock): the
  // seconds to wait before the next frame starts, 0 for none.
  double afterPresent(double now)
  {
    if (!started_) {
      started_ = true;
      last_ = deadline_ = now;
      return 0;
    }
    if (!pacing_) {
      // Frames well inside one refresh, many in a row: the renderer does not wait after all.
      fastFrames_ = now - last_ < period_ / 2 ? fastFrames_ + 1 : 0;
      last_ = now;
      if (fastFrames_ < FAST_FRAMES_TO_PACE) return 0;
      pacing_ = true;
      deadline_ = now;
    }
    last_ = now;
    deadline_ += period_;
    // A frame that came late starts the count again from now, rather than
    // letting the next ones rush to catch up.
    if (deadline_ < now) deadline_ = now;
    return std::max(0.0, deadline_ - now);
  }

  bool pacing() const { return pacing_; }
  double period() const { return period_; }

  static constexpr double DEFAULT_REFRESH_HZ = 60;
  static constexpr int FAST_FRAMES_TO_PACE = 30;

private:
  double period_;
  bool pacing_;
  bool started_ = false;
  double last_ = 0;
  double deadline_ = 0;
  int fastFrames_ = 0;
};
