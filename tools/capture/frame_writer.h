// Hands the scaled frames to the output on a thread of its own, so that the
// demo draws and scales the next frames while the output writes one: the
// canvases go round, each filled on the demo's thread and written on this
// one. The stop signals reach the demo's thread only; after a failure or a
// stop signal the frames are only counted off.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/layout.h"
#include "capture/output.h"

class FrameWriter {
public:
  FrameWriter(Output& output, const Layout& layout);
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // The next canvas to fill, once the writer is done with it; null when a
  // stop signal came while it waited (an output that reads nothing more
  // holds no capture).
  uint32_t* canvas();
  // The canvas that canvas() gave is filled: it goes to the output.
  void submit();
  // Waits until every submitted frame is written; the first failure, empty when none.
  std::string drain();
  // The output has read every frame written so far (its pass has ended).
  void settle();
  std::string failure();

private:
  void run();

  Output& output_;
  int width_, height_;
  std::vector<std::vector<uint32_t>> canvases_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t held_ = 0;
  uint64_t filled_ = 0, written_ = 0, settled_ = 0;
  bool closing_ = false;
  std::string failure_;
  std::thread thread_;
};
