/*
 * Runs the demo once per pass and carries the frames it shows to the output. WinMain returns only
 * when a pass is over; meanwhile shown() gets each frame, renders its sound, and scales its
 * picture into one of the writer's canvases unless the output takes the demo's frames itself. The
 * first failure stays in run_ and ends both the pass and the loop.
 */
#include "capture/passes.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "capture/frame_writer.h"
#include "capture/scaler.h"
#include "capture/stop_signals.h"
#include "effects/effects.h"
#include "platform/capture/capture.h"
#include "platform/win32.h"
#include "platform/win32_core.h"

namespace {

class Passes {
public:
  Passes(const CaptureOptions& options, const Layout& layout, Output& output, Progress& progress)
      : options_(options),
        output_(output),
        progress_(progress),
        scaler_(scalerFor(layout)),
        writer_(output, layout),
        limit_(frameLimit(options)),
        passes_(output.passes())
  {
  }

  PassesRun run()
  {
    uint64_t firstPassFrames = 0;
    for (pass_ = 0; pass_ < passes_; ++pass_) {
      runPass();
      // If the first pass showed 300 frames and the second 299, the capture fails here; a pass cut
      // short by a signal is not compared.
      if (pass_ > 0 && run_.failure.empty() && !interrupted && run_.frames != firstPassFrames) {
        run_.failure = "the passes showed different numbers of frames (" + std::to_string(firstPassFrames) + ", " +
                       std::to_string(run_.frames) + ")";
      }
      if (!run_.failure.empty() || interrupted) break;
      firstPassFrames = run_.frames;
      progress_.passDone(run_.frames);
      if (pass_ + 1 < passes_) {
        const auto began = Progress::Clock::now();
        try {
          output_.endPass();
        } catch (const std::exception& e) {
          run_.failure = e.what();
          break;
        }
        // Comes after endPass(), when the output has read all it was given: the canvases it held
        // are free for the next pass.
        writer_.settle();
        progress_.addWriting(Progress::Clock::now() - began);
      }
    }
    return run_;
  }

private:
  // The demo once, from its start: its frames to the writer until it ends or is stopped.
  void runPass()
  {
    // WinMain runs again in this process, on the Win32 subset as it found it at the start.
    if (pass_ > 0) win32::resetState();
    run_.frames = 0;
    progress_.beginPass(pass_, passes_);
    try {
      output_.beginPass(pass_);
    } catch (const std::exception& e) {
      run_.failure = e.what();
      return;
    }
    capture::beginAudio(options_.fps);
    capture::beginVideo(options_.fps, [this](const capture::Frame& f) { shown(f); });
    for (const auto& k : options_.keys) capture::scheduleKey(k.code, k.seconds);

    std::string commandLine = options_.switches;
    WinMain(nullptr, nullptr, commandLine.data(), SW_SHOWDEFAULT);

    capture::endAudio();
    capture::endVideo();
    // drain() runs even after a failure, so that the writer is idle before the run goes on; its
    // message counts only when none came earlier.
    if (const std::string failed = writer_.drain(); run_.failure.empty() && !failed.empty()) run_.failure = failed;
    progress_.demoEnded();
    if (run_.failure.empty() && !capture::reportedError().empty()) {
      run_.failure = "the demo stopped: " + capture::reportedError();
    }
    if (run_.failure.empty() && !interrupted && run_.frames == 0) run_.failure = "the demo showed no frame";
  }

  // Inside the demo's consoleUpdate, with the demo clock still at the frame's time.
  void shown(const capture::Frame& f)
  {
    if (interrupted || !run_.failure.empty()) {
      capture::requestStop();
      return;
    }
    try {
      samples_.clear();
      capture::renderAudioFrame(f.index, samples_);
      const auto began = Progress::Clock::now();
      if (f.width != FRAME_WIDTH || f.height != FRAME_HEIGHT) throw std::runtime_error("the frame changed its size");
      // With two passes, only pass_ 1 hands its sound on.
      if (pass_ + 1 == passes_) output_.sound(samples_);
      output_.demoFrame(f);
      if (!output_.takesDemoFrames()) {
        uint32_t* canvas = writer_.canvas();
        if (canvas == nullptr) {  // stopped while the output held every canvas
          capture::requestStop();
          return;
        }
        scaler_->scale(f, canvas);
        writer_.submit();
      }
      ++run_.frames;
      progress_.addWriting(Progress::Clock::now() - began);
      // The writer works behind on its own thread, so this may be an earlier frame's failure;
      // throwing stops the demo through the catch below.
      if (const std::string failed = writer_.failure(); !failed.empty()) throw std::runtime_error(failed);
    } catch (const std::exception& e) {
      run_.failure = e.what();
      capture::requestStop();
    }
    // Indexes start at 0: with a limit of 300, frame 299 asks for the stop.
    if (f.index + 1 >= limit_) capture::requestStop();
    progress_.shown(f.index);
  }

  const CaptureOptions& options_;
  Output& output_;
  Progress& progress_;
  std::unique_ptr<Scaler> scaler_;
  FrameWriter writer_;
  const uint64_t limit_;
  const int passes_;
  int pass_ = 0;
  std::vector<int16_t> samples_;
  PassesRun run_;
};

}  // namespace

PassesRun runPasses(const CaptureOptions& options, const Layout& layout, Output& output, Progress& progress)
{
  // The temporary is destroyed as this statement ends, which joins the writer's thread: no frame()
  // call is under way when the caller finishes or drops the output.
  return Passes(options, layout, output, progress).run();
}
