// --out FILE.mp4: H.264 from raw frames on a pipe into a silent video (in two
// passes over the frames when the encoding has two), the sound into a WAV
// beside it; at the end ffmpeg joins the two with AAC sound. All of them are
// in FILE.part (FILE.1.part, ... when that name is taken), with the pass
// statistics; the joined video is renamed to FILE. ffmpeg's messages are
// kept in memory (ffmpeg_run.h), not on the disk that may be full.
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "capture/encoding.h"
#include "capture/ffmpeg_run.h"
#include "capture/output.h"
#include "capture/stop_signals.h"
#include "capture/wav_writer.h"
#include "capture/working_folder.h"
#include "platform/capture/capture.h"
#include "platform/files.h"

namespace {

class VideoOutput final : public Output {
public:
  VideoOutput(const std::string& path, const CaptureOptions& options, const Layout& layout)
      : options_(options), layout_(layout), work_(path, WorkingFolder::Kind::file)
  {
    files_ = {"", work_.in(PASS_LOG), work_.add(VIDEO), work_.add(SOUND), work_.add(JOINED)};
    for (const std::string& name : passLogFiles(PASS_LOG)) work_.add(name);
    wav_ = std::make_unique<WavWriter>(files_.sound, capture::audioSampleRate());
  }

  int passes() const override { return encodingPasses(options_); }
  void beginPass(int pass) override
  {
    encoder_ = std::make_unique<FfmpegRun>(passArguments(options_, layout_, pass, files_), true);
  }
  void endPass() override { waitForEncoder(); }

  // The pipe holds the pages of the frames last handed to it, not copies.
  uint64_t framesHeld(std::size_t frameBytes) const override { return FfmpegRun::framesHeld(frameBytes); }

  void frame(const uint32_t* pixels, int width, int height) override
  {
    // The frame writer leaves the canvas alone until the pipe cannot hold any of it any more.
    if (!encoder_->feed(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)) {
      encoder_->throwFailure();
    }
  }
  void sound(const std::vector<int16_t>& samples) override { wav_->append(samples); }

  void finish() override
  {
    wav_->close();
    waitForEncoder();
    FfmpegRun join(joinArguments(options_, files_), false);
    if (!join.wait()) join.throwFailure();
    work_.renameFileToFinal(JOINED);
  }

private:
  static constexpr const char* VIDEO = "video.mp4";
  static constexpr const char* SOUND = "audio.wav";
  static constexpr const char* JOINED = "joined.mp4";
  static constexpr const char* PASS_LOG = "x264";

  // The end of the frames, and ffmpeg done with them.
  void waitForEncoder()
  {
    encoder_->endInput();
    if (!encoder_->wait()) encoder_->throwFailure();
  }

  CaptureOptions options_;
  Layout layout_;
  // First made, last gone: what follows writes into it, and is closed or stopped before it goes.
  WorkingFolder work_;
  EncodingFiles files_;
  std::unique_ptr<WavWriter> wav_;
  std::unique_ptr<FfmpegRun> encoder_;
};

}  // namespace

std::unique_ptr<Output> openVideoOutput(const std::string& path, const CaptureOptions& options, const Layout& layout)
{
  return std::make_unique<VideoOutput>(path, options, layout);
}
