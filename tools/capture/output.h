// Where a capture's frames and sound go, one of three as the words choose:
//   --out FILE    an MP4 made by ffmpeg as the frames come (video_output.cpp)
//   --raw DIR     the frames as --out hands them to ffmpeg, the sound, and
//                 encode.sh, --out's ffmpeg commands on them (raw_output.cpp)
//   --frames DIR  a PNG per frame and the sound (frames_output.cpp)
// Each makes everything in its working folder (working_folder.h) and gives
// it the final name in finish(); one dropped before it has finished gives
// up: what it runs stops, and it leaves nothing.
//
// The demo runs once per pass; the frames of each pass go to demoFrame() as
// the demo drew them (on the demo's thread), and but for an output that
// scales them itself to frame() (on the frame writer's thread), scaled to
// the layout; the sound of the last pass to sound().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_options.h"
#include "capture/layout.h"
#include "capture/progress.h"
#include "platform/capture/capture.h"

class Output {
public:
  virtual ~Output() = default;
  virtual int passes() const { return 1; }
  // Frames of a frame size whose pixels the output may still read after
  // frame() has returned (its pipe holds them): their canvases stay as they
  // are until this many more frames are written, or the pass has ended.
  virtual uint64_t framesHeld(std::size_t /*frameBytes*/) const { return 0; }
  virtual void beginPass(int /*pass, from 0*/) {}
  // After each pass but the last.
  virtual void endPass() {}
  virtual void frame(const uint32_t* pixels, int width, int height) = 0;
  // An output that scales the frames itself takes them from demoFrame() alone.
  virtual bool takesDemoFrames() const { return false; }
  virtual void demoFrame(const capture::Frame& /*frame*/) {}
  virtual void sound(const std::vector<int16_t>& samples) = 0;
  virtual void finish() = 0;
};

// The output the options name; throws with the reason when it cannot be made.
// The progress line hears of the video's encoding from the video output.
std::unique_ptr<Output> openOutput(const CaptureOptions& options, const Layout& layout, Progress& progress);

std::unique_ptr<Output> openVideoOutput(const std::string& path, const CaptureOptions& options, const Layout& layout,
                                        Progress& progress);
std::unique_ptr<Output> openRawOutput(const std::string& dir, const CaptureOptions& options, const Layout& layout);
std::unique_ptr<Output> openFramesOutput(const std::string& dir);
